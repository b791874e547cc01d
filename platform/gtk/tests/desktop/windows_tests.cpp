// Views as real windows on a virtual desktop with a window manager: what the application does to
// them shows on the X server, and what the desktop does to them reaches the application.


#include <algorithm>

#include "canvas.h"
#include "gtk_fixture.h"
#include "screens.h"
#include "x11.h"

namespace gtk_desktop::testing {
namespace {

// The window most tests start from, at (60, 50) unless changed. It is returned by value, so a test
// can alter single settings before it opens the view.
ui::WindowConfig config_of(std::string title, double width = 320, double height = 200) {
    ui::WindowConfig config;
    config.title = std::move(title);
    config.size = {width, height};
    config.position = ui::Point{60, 50};
    return config;
}

// How often a view appears in one of the recorded lists. The record grows throughout a test, so
// callers compare with an exact number or with a count taken earlier.
int count_of(const std::vector<ui::ViewId>& ids, ui::ViewId id) {
    return static_cast<int>(std::count(ids.begin(), ids.end(), id));
}

// What the window manager says of a window's state (_NET_WM_STATE).
bool has_net_state(Display* x, Window window, const char* state) {
    // Atoms stand for the names on the server, and the property is a list of them, so the search
    // below compares numbers and not strings.
    Atom property = XInternAtom(x, "_NET_WM_STATE", False);
    Atom wanted = XInternAtom(x, state, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    // Reads up to 64 atoms. A window without the property gives no match, so the answer is then
    // false.
    if (XGetWindowProperty(x, window, property, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
        // Xlib hands out 32-bit property items as an array of longs, also where a long has 64
        // bits. Atom is an unsigned long, so the cast matches that layout.
        auto* atoms = reinterpret_cast<Atom*>(data);
        found = std::find(atoms, atoms + count, wanted) != atoms + count;
    }
    if (data != nullptr) XFree(data);
    return found;
}

// Asks the window manager to close a window, as its close button does.
void press_close_button(Display* x, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, "_NET_CLOSE_WINDOW", False);
    // Format 32 makes the message's data the five longs of data.l.
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2;  // a pager or the like: the user's own request
    // The message names the window but is sent to the root with the two substructure masks, which
    // is how a window manager comes to receive such requests.
    XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    // Xlib holds requests back in a buffer. Without the flush the message might stay there while
    // the test waits for its effect.
    XFlush(x);
}

TEST_F(GtkTest, AViewIsAWindowOfItsSizeAndTitle) {
    auto view = open_view(config_of("Alpha", 320, 200));
    ASSERT_NE(view, nullptr);
    auto& desktop = virtual_desktop();
    EXPECT_EQ(desktop.windows_named("Alpha").size(), 1u);
    // The configured size is that of the canvas; the window manager's title bar and borders come
    // on top of it.
    auto canvas = canvas_rect(view);
    EXPECT_EQ(canvas.width, 320);
    EXPECT_EQ(canvas.height, 200);

    auto metrics = view->metrics();
    EXPECT_EQ(metrics.device_pixel_ratio, 1);
    EXPECT_EQ(metrics.physical_size, (ui::Size{320, 200}));
    // The constraints are tight: the least width and the greatest height are both those of the
    // canvas, so the content has to fill it.
    EXPECT_EQ(metrics.physical_constraints.min_width, 320);
    EXPECT_EQ(metrics.physical_constraints.max_height, 200);
    ASSERT_TRUE(metrics.screen.has_value());
    auto screens = platform_->screens()->screens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(*metrics.screen, screens[0].id);

    // The view's frame is where its canvas is on the screen.
    auto frame = view->window()->frame();
    // A Frame holds left, top, right and bottom, not a width and a height.
    EXPECT_EQ(frame, (ui::Frame{double(canvas.x), double(canvas.y), double(canvas.x + 320), double(canvas.y + 200)}));

    view->window()->set_title("Beta");
    EXPECT_TRUE(run_until([&] { return desktop.windows_named("Beta").size() == 1; }));
}

TEST_F(GtkTest, AWindowMovesAndResizesWithItsFrameAndTellsOfIt) {
    auto view = open_view(config_of("Frames"));
    ASSERT_NE(view, nullptr);
    // Opening the window may already have been told as a change, so the test looks for growth over
    // this number.
    auto changes = count_of(heard_->window_changes, view->id());
    // The edges 200, 150, 600 and 450 make a canvas of 400 by 300 at (200, 150).
    view->window()->set_frame({200, 150, 600, 450}, std::nullopt);
    // The window manager carries out the move in its own time, so the place is polled and not read
    // once.
    EXPECT_TRUE(run_until([&] {
        auto canvas = canvas_rect(view);
        return canvas.x == 200 && canvas.y == 150 && canvas.width == 400 && canvas.height == 300;
    })) << canvas_rect(view).x << "," << canvas_rect(view).y << " " << canvas_rect(view).width << "x"
        << canvas_rect(view).height;
    // The metrics reach the view on their own path and may follow the X server's answer, hence the
    // second wait.
    EXPECT_TRUE(run_until([&] { return view->metrics().physical_size == ui::Size{400, 300}; }));
    EXPECT_GT(count_of(heard_->window_changes, view->id()), changes);
    EXPECT_EQ(view->window()->frame(), (ui::Frame{200, 150, 600, 450}));
}

TEST_F(GtkTest, MaximiseMinimiseAndFullScreenAreTheWindowManagers) {
    auto view = open_view(config_of("States"));
    ASSERT_NE(view, nullptr);
    auto window = view->window();
    Display* x = virtual_desktop().x_display();
    // The window manager keeps its state on the outer GtkWindow, so that id is asked about and not
    // the canvas.
    Window id = x_window_of(view);

    window->set_maximized(true);
    ASSERT_TRUE(run_until([&] { return window->is_maximized(); }));
    EXPECT_TRUE(has_net_state(x, id, "_NET_WM_STATE_MAXIMIZED_VERT"));
    // The screen is 1280 wide. Borders may take a little of that, so the test asks for clearly
    // more than the 320 it started from.
    EXPECT_TRUE(run_until([&] { return canvas_rect(view).width > 1000; }));
    window->set_maximized(false);
    ASSERT_TRUE(run_until([&] { return !window->is_maximized(); }));
    // Leaving the maximised state brings back the size the window had before.
    EXPECT_TRUE(run_until([&] { return canvas_rect(view).width == 320; }));

    window->set_minimized(true);
    ASSERT_TRUE(run_until([&] { return window->is_minimized(); }));
    EXPECT_TRUE(has_net_state(x, id, "_NET_WM_STATE_HIDDEN"));
    // A minimised window shows nothing: it counts as occluded.
    EXPECT_TRUE(run_until([&] { return window->is_occluded(); }));
    // Activating a minimised window restores it as well; no separate set_minimized(false) is
    // needed.
    window->activate();
    ASSERT_TRUE(run_until([&] { return !window->is_minimized() && !window->is_occluded(); }));

    auto screens = platform_->screens()->screens();
    ASSERT_FALSE(screens.empty());
    window->set_fullscreen(true, screens.front().id);
    ASSERT_TRUE(run_until([&] { return window->is_fullscreen(); }));
    EXPECT_TRUE(run_until([&] {
        auto canvas = canvas_rect(view);
        // All of the 1280 by 800 screen belongs to the canvas, with no title bar left above it.
        return canvas.x == 0 && canvas.y == 0 && canvas.width == 1280 && canvas.height == 800;
    }));
    window->set_fullscreen(false, std::nullopt);
    ASSERT_TRUE(run_until([&] { return !window->is_fullscreen(); }));
}

TEST_F(GtkTest, HideShowAndTheFocus) {
    auto first = open_view(config_of("First"));
    auto second = open_view(config_of("Second"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The focus is first put on the second window, so that activating the first is a real change
    // with a loss and a gain to hear.
    second->window()->activate();
    ASSERT_TRUE(run_until([&] { return desktop_->key_window() == second->id(); }));
    first->window()->activate();
    ASSERT_TRUE(run_until([&] { return desktop_->key_window() == first->id(); }));
    auto& focus = heard_->focus;
    EXPECT_NE(std::find(focus.begin(), focus.end(), ui::ViewFocusEvent{second->id(), ui::ViewFocusState::Unfocused}),
              focus.end());
    // The gain is the last event, so the other window's loss was told before it.
    EXPECT_EQ(focus.back(), (ui::ViewFocusEvent{first->id(), ui::ViewFocusState::Focused}));

    Display* x = virtual_desktop().x_display();
    Window id = x_window_of(first);
    first->window()->hide();
    EXPECT_TRUE(run_until([&] {
        XWindowAttributes attributes{};
        // The call returns zero when it fails, so a window that no longer existed would not pass
        // as hidden: it has to be there and not viewable.
        return XGetWindowAttributes(x, id, &attributes) != 0 && attributes.map_state != IsViewable;
    }));
    // Asked without a further wait: once the window is unmapped, it must already count as
    // occluded.
    EXPECT_TRUE(first->window()->is_occluded());
    first->window()->show();
    EXPECT_TRUE(run_until([&] {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(x, id, &attributes) != 0 && attributes.map_state == IsViewable;
    }));
}

TEST_F(GtkTest, TheCloseButtonAsksTheApplicationFirst) {
    // Another window stays open: closing the last one would ask the application to quit.
    auto other = open_view(config_of("Staying"));
    ASSERT_NE(other, nullptr);
    auto view = open_view(config_of("Closing"));
    ASSERT_NE(view, nullptr);
    Display* x = virtual_desktop().x_display();
    Window id = x_window_of(view);

    // The application will answer the next request as handled, which keeps the window.
    heard_->keep_windows = true;
    press_close_button(x, id);
    ASSERT_TRUE(run_until([&] { return count_of(heard_->close_requests, view->id()) == 1; }));
    // A removal would come on a later turn of the loop, so the loop runs for a while before the
    // test says there was none.
    run_for(200ms);
    EXPECT_EQ(count_of(heard_->removed, view->id()), 0);
    EXPECT_NE(platform_->view(view->id()), nullptr);

    // The same button again, now with the request left unhandled: the window goes.
    heard_->keep_windows = false;
    press_close_button(x, id);
    ASSERT_TRUE(run_until([&] { return count_of(heard_->removed, view->id()) == 1; }));
    EXPECT_EQ(platform_->view(view->id()), nullptr);
    // The X window may disappear after the application has heard of the removal, so it has a wait
    // of its own.
    EXPECT_TRUE(run_until([&] { return virtual_desktop().windows_named("Closing").empty(); }));
}

TEST_F(GtkTest, CloseRemovesTheViewOnALaterTurn) {
    auto view = open_view(config_of("Gone"));
    ASSERT_NE(view, nullptr);
    view->window()->close();
    // The loop has not run since close(), so the view must still be found. Code that closes a
    // window from one of its own callbacks can finish with the view in place.
    EXPECT_NE(platform_->view(view->id()), nullptr);
    ASSERT_TRUE(run_until([&] { return count_of(heard_->removed, view->id()) == 1; }));
    EXPECT_TRUE(run_until([&] { return virtual_desktop().windows_named("Gone").empty(); }));
    // The application's handle outlives the window and does nothing.
    view->window()->set_title("Still");
    view->window()->activate();
    // With the window gone there is no place to report, so the frame is the default one.
    EXPECT_EQ(view->window()->frame(), ui::Frame{});
}

// A prompt's window as the window code opens it: hidden and of a fixed size, then given its frame
// (centred on the screen, or resized about its centre) and activated.
TEST_F(GtkTest, AWindowOfAFixedSizeHasTheSizeItIsGiven) {
    auto config = config_of("Fixed", 400, 160);
    config.position = std::nullopt;
    config.resizable = false;
    config.visible = false;
    config.menu_bar = false;
    // The window is not visible yet, so open_view waits for the view to be added and not for it to
    // be mapped.
    auto view = open_view(config);
    ASSERT_NE(view, nullptr);
    // This is 400 by 160 in the middle of the 1280 by 800 screen: (1280 - 400) / 2 = 440 and (800
    // - 160) / 2 = 320.
    view->window()->set_frame({440, 320, 840, 480}, std::nullopt);
    view->window()->activate();
    EXPECT_TRUE(run_until([&] {
        auto canvas = canvas_rect(view);
        return canvas.width == 400 && canvas.height == 160 && view->metrics().physical_size == ui::Size{400, 160};
    })) << canvas_rect(view).width << "x" << canvas_rect(view).height;
    // The user cannot resize it; the program still can.
    auto frame = view->window()->frame();
    // The left and top edges stay and the other two are set anew, giving 300 by 120. A fixed size
    // must not keep out a size the program sets.
    view->window()->set_frame({frame.left, frame.top, frame.left + 300, frame.top + 120}, std::nullopt);
    EXPECT_TRUE(run_until([&] { return canvas_rect(view).width == 300 && canvas_rect(view).height == 120; }))
        << canvas_rect(view).width << "x" << canvas_rect(view).height;
}

// The view's frame is its canvas's place; the title bar above it stays on the screen.
TEST_F(GtkTest, AFrameAtTheTopOfTheScreenKeepsTheTitleBarOnIt) {
    auto view = open_view(config_of("Top"));
    ASSERT_NE(view, nullptr);
    // The area's top is where the title bar is expected to stop.
    auto area = platform_->screens()->screens().at(0).visible_area;
    // A canvas at the screen's top edge, one above it and one at the top of the work area: none of
    // them leaves room for a title bar.
    for (double top : {0.0, -50.0, area.origin.y}) {
        view->window()->set_frame({100, top, 420, top + 200}, std::nullopt);
        // Declared outside the lambda, so that the failure message can show the last extents read.
        GdkRectangle outer{};
        EXPECT_TRUE(run_until([&] {
            // These extents include the window manager's decorations, so outer.y is the top of the
            // title bar.
            gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(window_of(view).gtk_window())), &outer);
            auto canvas = canvas_rect(view);
            return canvas.x == 100 && canvas.width == 320 && canvas.height == 200 && outer.y == int(area.origin.y);
        })) << "top " << top << ": the title bar at " << outer.y << ", the canvas at " << canvas_rect(view).y;
        // The canvas lies below the title bar, and the frame says where it is.
        auto canvas = canvas_rect(view);
        EXPECT_GT(canvas.y, outer.y);
        EXPECT_TRUE(run_until([&] { return view->window()->frame().top == canvas.y; }));
        // The canvas is pushed down whole: the bottom edge moves with the top, and the height
        // stays 200.
        EXPECT_EQ(view->window()->frame(), (ui::Frame{100, double(canvas.y), 420, double(canvas.y + 200)}));
    }
    // Lower down, a frame is where it says.
    view->window()->set_frame({100, 300, 420, 500}, std::nullopt);
    // At 300 there is room for the title bar above the canvas, so the top edge is taken as given.
    EXPECT_TRUE(run_until([&] { return canvas_rect(view).y == 300; })) << canvas_rect(view).y;
}

TEST_F(GtkTest, SizeLimitsHoldTheCanvas) {
    auto view = open_view(config_of("Limits", 400, 300));
    ASSERT_NE(view, nullptr);
    auto* limits = view->window()->size_limits();
    ASSERT_NE(limits, nullptr);
    limits->set_minimum_size(ui::Size{350, 250});
    limits->set_maximum_size(ui::Size{500, 400});
    // This asks for 100 by 100, below the minimum in both directions, and ends at 350 by 250.
    view->window()->set_frame({60, 50, 160, 150}, std::nullopt);
    run_for(300ms);
    EXPECT_TRUE(run_until([&] { return canvas_rect(view).width == 350 && canvas_rect(view).height == 250; }))
        << canvas_rect(view).width << "x" << canvas_rect(view).height;
    // This asks for 1000 by 900 and is held to 500 by 400.
    view->window()->set_frame({60, 50, 1060, 950}, std::nullopt);
    EXPECT_TRUE(run_until([&] { return canvas_rect(view).width == 500 && canvas_rect(view).height == 400; }))
        << canvas_rect(view).width << "x" << canvas_rect(view).height;
    // No value lifts the maximum, so a width of 600, refused a moment ago, is now granted.
    limits->set_maximum_size(std::nullopt);
    view->window()->set_frame({60, 50, 660, 550}, std::nullopt);
    EXPECT_TRUE(run_until([&] { return canvas_rect(view).width == 600; }));
}

TEST_F(GtkTest, TheMenuBarSitsAboveTheCanvasWhichKeepsItsSize) {
    auto program = open_view(config_of("Program", 320, 200));
    auto prompt_config = config_of("Prompt", 300, 150);
    prompt_config.menu_bar = false;
    auto prompt = open_view(prompt_config);
    ASSERT_NE(program, nullptr);
    ASSERT_NE(prompt, nullptr);
    // The prompt was opened without a menu bar, so it is not among the program's windows.
    EXPECT_EQ(desktop_->program_windows(), std::vector<ui::ViewId>{program->id()});
    EXPECT_EQ(desktop_->view_of(window_of(program).gtk_window()), program->id());

    GtkWidget* bar = gtk_menu_bar_new();
    GtkWidget* item = gtk_menu_item_new_with_label("File");
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), item);
    desktop_->set_menu_bar_widget(program->id(), bar);
    EXPECT_TRUE(run_until([&] {
        auto canvas = canvas_rect(program);
        auto whole = virtual_desktop().window_rect(x_window_of(program));
        // The bar makes the whole window taller and moves the canvas down inside it. It must not
        // take its height from the canvas, which stays 320 by 200.
        return whole && canvas.width == 320 && canvas.height == 200 && whole->height > 200 && canvas.y > whole->y;
    }));
    // A prompt's window takes no menu bar.
    GtkWidget* refused = gtk_menu_bar_new();
    desktop_->set_menu_bar_widget(prompt->id(), refused);
    // A refusal gives no event to wait for. The window's height must still be the canvas's 150
    // afterwards.
    run_for(100ms);
    EXPECT_EQ(virtual_desktop().window_rect(x_window_of(prompt))->height, 150);
}

TEST_F(GtkTest, ScreensAreXRandRMonitorsWithTheWorkArea) {
    auto screens = platform_->screens()->screens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].frame, (ui::Rect{{0, 0}, {1280, 800}}));

    // Two monitors made by hand, as `xrandr --setmonitor` makes them, which GDK does not see.
    Display* x = virtual_desktop().x_display();
    Window root = DefaultRootWindow(x);
    const char* names[] = {"LEFT", "RIGHT"};
    for (int i = 0; i < 2; ++i) {
        XRRMonitorInfo* monitor = XRRAllocateMonitor(x, 0);
        // A monitor is named by an atom. The same atom serves as its screen id further down.
        monitor->name = XInternAtom(x, names[i], False);
        // The two monitors split the 1280 pixels of the screen into halves, at x 0 and x 640.
        monitor->x = i * 640;
        monitor->y = 0;
        monitor->width = 640;
        monitor->height = 800;
        monitor->mwidth = 170;
        monitor->mheight = 210;
        XRRSetMonitor(x, root, monitor);
        // The request has taken what it needs from the structure, which is freed on each round.
        XRRFreeMonitors(monitor);
    }
    XSync(x, False);
    // The monitors live on the X server, which outlasts this test, so they are taken away again
    // for the tests that follow.
    auto cleanup = [&] {
        for (const char* name : names) XRRDeleteMonitor(x, root, XInternAtom(x, name, False));
        XSync(x, False);
    };
    // At least two, since the screen's first monitor may still be listed beside the new ones.
    ASSERT_TRUE(run_until([&] { return platform_->screens()->screens().size() >= 2; }));
    screens = platform_->screens()->screens();
    std::vector<ui::Rect> frames;
    for (const auto& screen : screens) frames.push_back(screen.frame);
    // Searched for and not compared by index, because the order of the monitors is left open.
    EXPECT_NE(std::find(frames.begin(), frames.end(), ui::Rect{{0, 0}, {640, 800}}), frames.end());
    EXPECT_NE(std::find(frames.begin(), frames.end(), ui::Rect{{640, 0}, {640, 800}}), frames.end());
    // Openbox publishes a work area; with no panel it is the whole screen.
    for (const auto& screen : screens) {
        EXPECT_GE(screen.visible_area.size.width, 1);
        EXPECT_LE(screen.visible_area.size.width, screen.frame.size.width);
    }

    // Full screen on the right-hand monitor fills that monitor.
    auto view = open_view(config_of("Right"));
    ASSERT_NE(view, nullptr);
    ui::ScreenId right = XInternAtom(x, "RIGHT", False);
    view->window()->set_fullscreen(true, right);
    // The result is kept and then only expected, not asserted, so that a failure here still
    // reaches the cleanup.
    bool filled = run_until([&] {
        auto canvas = canvas_rect(view);
        return view->window()->is_fullscreen() && canvas.x == 640 && canvas.width == 640 && canvas.height == 800;
    });
    EXPECT_TRUE(filled) << canvas_rect(view).x << " " << canvas_rect(view).width;
    // The view's metrics name the new screen too, and they may come after the window has filled
    // it.
    EXPECT_TRUE(run_until([&] { return view->metrics().screen == right; }));
    cleanup();
}

TEST_F(GtkTest, TheTitleBarDoubleClickFollowsTheDesktopsSetting) {
    auto view = open_view(config_of("Double"));
    ASSERT_NE(view, nullptr);
    GtkSettings* settings = gtk_settings_get_default();
    gchar* before = nullptr;
    // g_object_get returns a copy of the string, which this test owns and frees at the end.
    g_object_get(settings, "gtk-titlebar-double-click", &before, nullptr);
    struct Case {
        const char* setting;
        ui::TitleBarAction action;
    };
    for (const auto& c : {Case{"minimize", ui::TitleBarAction::Minimize}, Case{"none", ui::TitleBarAction::Nothing},
                          Case{"toggle-maximize", ui::TitleBarAction::Maximize}}) {
        g_object_set(settings, "gtk-titlebar-double-click", c.setting, nullptr);
        // Asked right after the setting changes, without running the loop, so the answer has to
        // follow the present setting and not the one the window was opened under.
        EXPECT_EQ(view->window()->title_bar_double_click_action(), c.action) << c.setting;
    }
    // The settings object is shared by the whole process, so the old value is put back for later
    // tests.
    g_object_set(settings, "gtk-titlebar-double-click", before, nullptr);
    g_free(before);
}

TEST_F(GtkTest, ACoveredWindowIsOccluded) {
    auto below = open_view(config_of("Below", 300, 200));
    ASSERT_NE(below, nullptr);
    // The lower window must first be seen uncovered, or its occlusion below would prove nothing.
    ASSERT_TRUE(run_until([&] { return !below->window()->is_occluded(); }));
    auto cover = config_of("Cover", 500, 400);
    // The cover reaches from (20, 20) to (520, 420), while the canvas below spans (60, 50) to
    // (360, 250), so no part of that is left showing.
    cover.position = ui::Point{20, 20};
    auto above = open_view(cover);
    ASSERT_NE(above, nullptr);
    above->window()->activate();
    EXPECT_TRUE(run_until([&] { return below->window()->is_occluded(); }));
    // Hiding the cover is enough: the lower window is not touched, yet it must learn that it can
    // be seen again.
    above->window()->hide();
    EXPECT_TRUE(run_until([&] { return !below->window()->is_occluded(); }));
}

// GTK runs some dialogs in a loop of its own (a file chooser's error, say); the application's end
// ends that loop too, or the process would never get back to end.
TEST_F(GtkTest, QuittingEndsADialogThatGtkRunsInALoopOfItsOwn) {
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "File name too long");
    // Once the dialog shows, the application quits from inside the dialog's loop.
    g_signal_connect(dialog, "map", G_CALLBACK(+[](GtkWidget*, gpointer exit) {
                         // gtk_dialog_run maps the dialog before its loop starts, so quitting
                         // straight from the signal would come too early. An idle callback waits
                         // for that loop to turn, and it removes itself after one run.
                         g_idle_add(+[](gpointer exit) {
                             static_cast<ui::AppExit*>(exit)->quit();
                             return G_SOURCE_REMOVE;
                         }, exit);
                     }),
                     platform_->app_exit());
    // Only for a failure: a loop that never ends is answered after a long while instead.
    guint guard = g_timeout_add_seconds(30, +[](gpointer dialog) {
        // CANCEL differs from the response expected below, so an answer from this timer fails the
        // test and does not pass for a proper end.
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        return G_SOURCE_REMOVE;
    }, dialog);
    // DELETE_EVENT is the response of a dialog that was closed and not answered by one of its
    // buttons.
    EXPECT_EQ(gtk_dialog_run(GTK_DIALOG(dialog)), GTK_RESPONSE_DELETE_EVENT);
    // The timer holds a bare pointer to the dialog, so it has to go before the dialog is
    // destroyed.
    g_source_remove(guard);
    // gtk_dialog_run returns without destroying the dialog; that is left to the caller.
    gtk_widget_destroy(dialog);
    EXPECT_TRUE(desktop_->quitting());
}

}  // namespace
}  // namespace gtk_desktop::testing
