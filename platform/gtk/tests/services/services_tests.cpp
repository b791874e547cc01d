// The services in the GTK platform, with an application and real windows on the virtual desktop,
// driven as a user drives them: the menu bar of program windows (not of prompts) chosen with the
// pointer and by a shortcut, context menus at a point, the urgency hint, the last program window
// closed through the window manager, and notifications clicked in dunst.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_services.h"
#include "canvas.h"
#include "context_menus.h"
#include "loop.h"
#include "menus.h"
#include "platform.h"
#include "service_desktop.h"
#include "windows.h"
#include "x11.h"
#include "ui/app.h"
#include "ui/shell.h"

namespace gtk_desktop {
namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;

// Feeds small menus, windows and notifications to a real GTK platform and checks what comes back,
// mostly by way of the X server, the window manager or dunst. The fixture builds a new executor,
// loop, platform and application for each test, while the virtual desktop is shared by the whole
// program. Effects arrive on later turns of the loop and land in the fixture's records, so a test
// acts, waits with `run_until`, and then reads. Widgets are found by walking the live GTK tree,
// and pointer clicks go to the screen position worked out from them.
ui::MenuEntry submenu(std::uint32_t id, std::string label, std::vector<ui::MenuEntry> children) {
    return {ui::MenuSubmenu{id, std::move(label), true, std::move(children)}};
}
// `id` is what the application's menu choice handler or a context menu's answer reports, so tests
// compare against it and not the label. Without `keys` the item has no shortcut.
ui::MenuEntry item(std::uint32_t id, std::string label, std::optional<ui::MenuShortcut> keys = std::nullopt) {
    ui::MenuItem item;
    item.id = id;
    item.label = std::move(label);
    item.shortcut = keys;
    return {item};
}
// Unlike `item`, choosing one of these does not reach the menu choice handler; the platform does
// the work itself.
ui::MenuEntry provided(std::uint32_t id, ui::ProvidedMenuItem what) { return {ui::MenuProvided{id, what, true}}; }

TEST(ApplicationNameTest, TheBundlesNameFromTheExecutablesPath) {
    struct Case {
        std::string executable;
        std::optional<std::string> name;
    };
    // A name is expected only when a folder ending in ".app" stands directly above
    // "Contents/MacOS". So "/tmp/My Notes.app/Contents/MacOS/run" gives "My Notes", space
    // included, while the same path without ".app", or with "Resources" for "MacOS", gives
    // nothing.
    std::vector<Case> cases = {
        {"/home/me/Applications/Notes.app/Contents/MacOS/notes", "Notes"},
        {"/tmp/My Notes.app/Contents/MacOS/run", "My Notes"},
        {"/usr/bin/notes", std::nullopt},
        {"/tmp/Notes/Contents/MacOS/notes", std::nullopt},
        {"/tmp/Notes.app/Contents/Resources/notes", std::nullopt},
        {"/Contents/MacOS/notes", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(bundle_name_of(c.executable), c.name) << c.executable;
}

// Asked to exit: records it and answers as told.
struct ExitAsked : ui::AppObserver {
    int asked = 0;
    // Cancel by default, so a quit that reaches the application leaves it running and the test can
    // go on checking.
    ui::AppExitResponse answer = ui::AppExitResponse::Cancel;
    std::optional<ui::Task<ui::AppExitResponse>> app_exit_requested(ui::App& app) override {
        ++asked;
        // The answer is passed as a parameter, not captured: a coroutine copies its parameters
        // into its own frame, while captures would live in the lambda, a temporary that is gone
        // once this statement ends.
        return app.spawn([](ui::AppExitResponse answer) -> ui::Future<ui::AppExitResponse> { co_return answer; }(answer));
    }
};

// Depth first, testing `root` before its descendants, so the outermost match in the first matching
// branch wins; null when nothing matches. The widget returned still belongs to its tree.
GtkWidget* find_widget(GtkWidget* root, const std::function<bool(GtkWidget*)>& wanted) {
    if (wanted(root)) return root;
    GtkWidget* found = nullptr;
    if (GTK_IS_CONTAINER(root)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(root));
        // A match ends the loop through its condition and not by a return, so that the list is
        // freed on both paths.
        for (GList* at = children; at != nullptr && found == nullptr; at = at->next) {
            found = find_widget(GTK_WIDGET(at->data), wanted);
        }
        // Frees the list alone; the widgets in it belong to the container.
        g_list_free(children);
    }
    // A menu item's submenu is no child of the item, but belongs to it; its items are made as the
    // user opens it.
    if (found == nullptr && GTK_IS_MENU_ITEM(root)) {
        // Must come before the submenu is read, or the search would meet a menu without its items.
        // A search therefore fills the submenus it passes through, which lets tests find and
        // activate items of a menu nobody has opened.
        fill_submenu(GTK_MENU_ITEM(root));
        if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(root))) found = find_widget(submenu, wanted);
    }
    return found;
}

// The menu item among `root`'s whose label reads `label`.
GtkWidget* menu_item(GtkWidget* root, const std::string& label) {
    // The inner search looks at an item's own children before its submenu, so "File" is matched by
    // its own label and not by one below it. The comparison is exact: "Save" does not match "Save
    // All".
    return find_widget(root, [&](GtkWidget* widget) {
        if (!GTK_IS_MENU_ITEM(widget)) return false;
        GtkWidget* text = find_widget(widget, [](GtkWidget* w) { return GTK_IS_LABEL(w); });
        return text != nullptr && label == gtk_label_get_text(GTK_LABEL(text));
    });
}

// The middle of a widget on the screen.
std::pair<int, int> on_screen(GtkWidget* widget) {
    // The widget must be realized, since its GDK window is asked for the origin; callers wait
    // until it is mapped.
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
    // A widget without a window of its own draws in its parent's, so the origin found is the
    // parent's and the allocation's offset is still to be added. With origin (100, 50) and an
    // allocation of 80x24 at (10, 20), the middle is (150, 82); a widget with its own window there
    // gives (140, 62).
    if (!gtk_widget_get_has_window(widget)) {
        x += allocation.x;
        y += allocation.y;
    }
    return {x + allocation.width / 2, y + allocation.height / 2};
}

// Waits for a one-shot answer; nothing when none came (or it was dropped).
template <typename T>
std::optional<T> wait_for(Loop& loop, ui::OneShotReceiver<T>& receiver, std::chrono::milliseconds limit = 5000ms) {
    // Two layers: the optional tells whether an answer has come, the expected inside it whether
    // that is a value or a dropped sender.
    std::optional<tl::expected<T, ui::Dropped>> taken;
    loop.run_until(
        [&] {
            // The receiver gives its answer once, so it is not asked again after the answer is
            // taken.
            if (!taken) {
                if (auto answer = receiver.try_take()) taken = std::move(*answer);
            }
            return taken.has_value();
        },
        limit);
    // A timeout and a dropped sender look the same to the caller. Where `T` is itself optional, as
    // for context menus, an empty outer result means no answer, and an empty inner one means an
    // answer of nothing chosen.
    if (!taken || !*taken) return std::nullopt;
    return std::move(**taken);
}

class PlatformServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first: starting the desktop sets the environment and initialises GTK, and the
        // default display read below exists only after that.
        desktop_ = &testing::service_desktop();
        executor_ = ui::Executor::create();
        loop_ = std::make_unique<Loop>(executor_);
        auto* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
        platform_ = std::make_shared<GtkPlatform>(executor_, display);
        platform_->desktop()->set_loop(loop_.get());
        app_ = ui::App::create(platform_);
        // The handlers and the observer only record, so a test can check both what arrived and
        // that nothing else did.
        app_->on_menu_choice([this](ui::App&, std::uint32_t id) { chosen_.push_back(id); });
        app_->on_notification_activated([this](ui::App&, const ui::Activation& a) { activations_.push_back(a); });
        exit_ = std::make_shared<ExitAsked>();
        app_->add_observer(exit_);
        platform_->desktop()->set_shell(std::make_unique<ui::Shell>(app_));
    }
    void TearDown() override {
        // The order matters: tasks are stopped first, then the shell and the application that it
        // was built on go, then the views, and the platform last.
        executor_->cancel_all();
        auto desktop = platform_->desktop();
        auto shell = desktop->take_shell();
        shell.reset();
        app_.reset();
        // Once more, for anything that letting go of the shell and the application may have
        // started.
        executor_->cancel_all();
        desktop->remove_all_views();
        // Done before the fixture's members are destroyed, so that the desktop is not left with a
        // pointer to a dead loop.
        desktop->set_loop(nullptr);
        platform_.reset();
        // The loop is detached by now, so the bare main context is pumped to let GTK and the X
        // server finish closing windows before the next test uses the same desktop.
        testing::pump_for(300ms);
    }

    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
        return loop_->run_until(done, limit);
    }
    // The condition never holds, so the whole time is spent. Used where there is no event to wait
    // for, or to give something unwanted the time to show up.
    void settle(std::chrono::milliseconds time = 200ms) {
        run_until([] { return false; }, time);
    }

    // A window of the program (or of a prompt), shown and mapped.
    ui::ViewId open_window(bool program = true, bool visible = true) {
        ui::WindowConfig config;
        config.title = program ? "Program window" : "Prompt";
        config.size = {400, 300};
        config.menu_bar = program;
        config.visible = visible;
        // The view is made on a later turn of the loop, so its arrival is seen by the count
        // growing; the newest view is then taken from the back of the list.
        std::size_t before = platform_->views().size();
        EXPECT_TRUE(platform_->request_view(config, ""));
        EXPECT_TRUE(run_until([&] { return platform_->views().size() > before; }));
        ui::ViewId id = platform_->views().back()->id();
        // A window that is not visible would never be mapped, and waiting for it would run into
        // the limit.
        if (visible) {
            EXPECT_TRUE(run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window(id))); }));
            settle();
        }
        return id;
    }
    GtkWindow* window(ui::ViewId id) { return platform_->desktop()->gtk_window(id); }
    // Null when the window has no bar. Tests look it up again after each `set_menu_bar`, as the
    // earlier widget may be gone.
    GtkWidget* bar(ui::ViewId id) {
        return find_widget(GTK_WIDGET(window(id)), [](GtkWidget* w) { return GTK_IS_MENU_BAR(w); });
    }
    // Sends a real pointer press and release through the X server. The widget has to be on the
    // screen already, and GTK handles the click only when the loop next runs.
    void click(GtkWidget* widget) {
        auto [x, y] = on_screen(widget);
        desktop_->xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
    }

    vessa_testing::VirtualDesktop* desktop_ = nullptr;
    std::shared_ptr<ui::Executor> executor_;
    std::unique_ptr<Loop> loop_;
    std::shared_ptr<GtkPlatform> platform_;
    std::shared_ptr<ui::App> app_;
    std::shared_ptr<ExitAsked> exit_;
    std::vector<std::uint32_t> chosen_;
    std::vector<ui::Activation> activations_;
};

// The ids stay the same whatever the label, so a test can change the text alone. The one modifier
// set on the shortcut is the one that `meta` in a key event matches.
std::vector<ui::MenuEntry> file_menu(const std::string& save = "Save") {
    return {submenu(1, "File",
                    {item(10, save, ui::MenuShortcut{'s', true, false, false, false}),
                     provided(11, ui::ProvidedMenuItem::Quit)})};
}

TEST_F(PlatformServicesTest, EveryProgramWindowShowsTheMenuBarAndNoPromptDoes) {
    ASSERT_NE(platform_->menu_bar(), nullptr);
    ui::ViewId first = open_window();
    EXPECT_EQ(bar(first), nullptr) << "no bar before the program sets one";
    platform_->menu_bar()->set_menu_bar(file_menu());
    // Opened after the bar is set, so that its missing bar comes from being a prompt and not from
    // being early. The two program windows cover both orders: one older than the menu, one newer.
    ui::ViewId prompt = open_window(false);
    ui::ViewId second = open_window();
    for (ui::ViewId view : {first, second}) {
        ASSERT_NE(bar(view), nullptr) << view;
        EXPECT_NE(menu_item(bar(view), "File"), nullptr);
        EXPECT_NE(menu_item(bar(view), "Save"), nullptr);
    }
    EXPECT_EQ(bar(prompt), nullptr);

    // Kept in step: a new menu replaces the bar of every program window; an empty one takes it away.
    platform_->menu_bar()->set_menu_bar(file_menu("Save All"));
    for (ui::ViewId view : {first, second}) {
        ASSERT_NE(bar(view), nullptr);
        EXPECT_EQ(menu_item(bar(view), "Save"), nullptr);
        EXPECT_NE(menu_item(bar(view), "Save All"), nullptr);
    }
    platform_->menu_bar()->set_menu_bar({});
    EXPECT_EQ(bar(first), nullptr);
    EXPECT_EQ(bar(second), nullptr);
}

TEST_F(PlatformServicesTest, AMenuItemChosenWithThePointerReachesTheApplication) {
    platform_->menu_bar()->set_menu_bar(file_menu());
    ui::ViewId view = open_window();
    GtkWidget* file = menu_item(bar(view), "File");
    ASSERT_NE(file, nullptr);
    click(file);
    GtkWidget* save = menu_item(file, "Save");
    ASSERT_NE(save, nullptr);
    // Finding the item has already filled the menu, so its existence proves nothing about the
    // click; being mapped shows that the menu really opened.
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(save); }));
    settle(100ms);
    click(save);
    ASSERT_TRUE(run_until([&] { return !chosen_.empty(); }));
    EXPECT_THAT(chosen_, ElementsAre(10u));
}

TEST_F(PlatformServicesTest, ShortcutsChooseTheProgramsItemsAndProvidedItemsDoTheirWork) {
    platform_->menu_bar()->set_menu_bar(file_menu());
    open_window();
    ui::KeyData key;
    key.logical = 's';
    key.modifiers.meta = true;  // Ctrl on this desktop
    EXPECT_TRUE(platform_->menu_bar()->perform_key_equivalent(key));
    key.modifiers.shift = true;
    // One modifier too many must not match. The single 10 expected below confirms that this second
    // key chose nothing.
    EXPECT_FALSE(platform_->menu_bar()->perform_key_equivalent(key));
    ASSERT_TRUE(run_until([&] { return !chosen_.empty(); }));
    EXPECT_THAT(chosen_, ElementsAre(10u));

    // Ctrl+Q is the provided quit: the application is asked, and stays when it says no.
    key.logical = 'q';
    key.modifiers.shift = false;
    EXPECT_TRUE(platform_->menu_bar()->perform_key_equivalent(key));
    ASSERT_TRUE(run_until([&] { return exit_->asked == 1; }));
    // Leaves time for the Cancel answer to be acted on; checking at once could pass before the
    // platform had read it.
    settle(100ms);
    EXPECT_FALSE(platform_->desktop()->quitting());
}

// Hears the editing actions aimed at a view's focused widget.
struct EditActions : ui::InputRouter {
    std::vector<std::pair<ui::ViewId, ui::ProvidedMenuItem>> heard;
    bool key(ui::ViewId, const ui::KeyData&) override { return false; }
    void pointer(const ui::PointerEvent&) override {}
    bool edit_action(ui::ViewId view, ui::ProvidedMenuItem item) override {
        // Kept with its view, so that a test can tell which window the action was aimed at.
        heard.emplace_back(view, item);
        return true;
    }
};

TEST_F(PlatformServicesTest, ProvidedItemsDoTheirStandardWorkOnTheirWindow) {
    auto router = std::make_shared<EditActions>();
    app_->set_input_router(router);
    platform_->menu_bar()->set_menu_bar({submenu(1, "Window",
                                                 {provided(2, ui::ProvidedMenuItem::Copy),
                                                  provided(3, ui::ProvidedMenuItem::Zoom),
                                                  provided(4, ui::ProvidedMenuItem::Minimize),
                                                  provided(5, ui::ProvidedMenuItem::Services)})});
    // A second window, so that Copy has a wrong view it could name.
    open_window();
    ui::ViewId view = open_window();
    GtkWidget* menu = bar(view);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu_item(menu, "Services"), nullptr) << "no services menu on this desktop";

    // Activated directly, without opening the menu; the search has filled it.
    gtk_menu_item_activate(GTK_MENU_ITEM(menu_item(menu, "Copy")));
    ASSERT_TRUE(run_until([&] { return !router->heard.empty(); }));
    EXPECT_EQ(router->heard.front(), std::make_pair(view, ui::ProvidedMenuItem::Copy));

    auto handle = platform_->desktop()->view(view)->window();
    gtk_menu_item_activate(GTK_MENU_ITEM(menu_item(menu, "Zoom")));
    EXPECT_TRUE(run_until([&] { return handle->is_maximized(); })) << "zoom maximises";
    // The same item toggles, so the first activation must have taken effect before this one, hence
    // the wait above.
    gtk_menu_item_activate(GTK_MENU_ITEM(menu_item(menu, "Zoom")));
    EXPECT_TRUE(run_until([&] { return !handle->is_maximized(); })) << "and zooms back";
    gtk_menu_item_activate(GTK_MENU_ITEM(menu_item(menu, "Minimize")));
    EXPECT_TRUE(run_until([&] { return handle->is_minimized(); }));
    EXPECT_TRUE(chosen_.empty()) << "provided items are the desktop's, not the program's choices";
}

TEST_F(PlatformServicesTest, AContextMenuOpensAtItsPointAndAnswersTheChoice) {
    ui::ViewId view = open_window();
    auto* menus = dynamic_cast<DesktopContextMenus*>(platform_->context_menus());
    ASSERT_NE(menus, nullptr);
    std::vector<ui::MenuEntry> entries = {item(5, "Cut here"), item(6, "Paste there")};
    auto answer = menus->open(view, {60, 40}, entries);
    ASSERT_TRUE(answer);
    ASSERT_NE(menus->showing(), nullptr);
    GtkWidget* menu = GTK_WIDGET(menus->showing());
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(menu); }));
    settle(100ms);

    // Its corner is at the point, in the canvas.
    GtkWidget* canvas = platform_->desktop()->view(view)->desktop_window().canvas()->widget();
    int canvas_x = 0, canvas_y = 0, menu_x = 0, menu_y = 0;
    gdk_window_get_origin(gtk_widget_get_window(canvas), &canvas_x, &canvas_y);
    gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(menu)), &menu_x, &menu_y);
    // With the canvas at (100, 80) and the menu asked for at (60, 40), the corner is expected at
    // (160, 120), give or take 2 pixels.
    EXPECT_NEAR(menu_x, canvas_x + 60, 2);
    EXPECT_NEAR(menu_y, canvas_y + 40, 2);

    click(menu_item(menu, "Paste there"));
    auto chosen = wait_for(*loop_, *answer);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, 6u);
    EXPECT_EQ(menus->showing(), nullptr);
}

TEST_F(PlatformServicesTest, AContextMenuDismissedOrReplacedAnswersNothingChosen) {
    ui::ViewId view = open_window();
    auto* menus = platform_->context_menus();
    std::vector<ui::MenuEntry> entries = {item(5, "Cut here")};
    EXPECT_FALSE(menus->open(view + 100, {10, 10}, entries)) << "no such view";

    auto first = menus->open(view, {10, 10}, entries);
    ASSERT_TRUE(first);
    auto second = menus->open(view, {20, 20}, entries);
    ASSERT_TRUE(second);
    // Taken without turning the loop: opening the second menu must settle the first one's answer
    // at once.
    auto taken = first->try_take();
    ASSERT_TRUE(taken && *taken);
    // The layers in turn: an answer came, its sender was not dropped, and it says that no item was
    // chosen.
    EXPECT_EQ(**taken, std::nullopt);

    GtkWidget* menu = GTK_WIDGET(dynamic_cast<DesktopContextMenus*>(menus)->showing());
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(menu); }));
    settle(100ms);
    desktop_->xdotool({"key", "Escape"});
    auto chosen = wait_for(*loop_, *second);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, std::nullopt);

    // An answer nobody awaits: the menu goes.
    { auto dropped = menus->open(view, {30, 30}, entries); }
    // The receiver died at the end of the block above, and the menu must be gone by then, with no
    // turn of the loop between.
    EXPECT_EQ(dynamic_cast<DesktopContextMenus*>(menus)->showing(), nullptr);
}

TEST_F(PlatformServicesTest, AttentionIsTheUrgencyHintUntilTheUserComes) {
    auto* control = platform_->app_control();
    ASSERT_NE(control, nullptr);
    // Not shown, so that the application stays inactive; an active one is refused a request with
    // id 0, as the last check shows.
    ui::ViewId view = open_window(true, false);
    ASSERT_FALSE(control->is_active());
    std::int64_t request = control->request_user_attention(ui::AttentionKind::Informational);
    EXPECT_NE(request, 0);
    EXPECT_TRUE(gtk_window_get_urgency_hint(window(view)));
    control->cancel_user_attention_request(request);
    EXPECT_FALSE(gtk_window_get_urgency_hint(window(view)));

    control->request_user_attention(ui::AttentionKind::Critical);
    ui::ViewId later = open_window(true, false);
    EXPECT_TRUE(gtk_window_get_urgency_hint(window(later))) << "a window that comes meanwhile asks too";
    // The user comes to the application: the request is settled.
    control->activate();
    ASSERT_TRUE(run_until([&] { return control->is_active(); }));
    EXPECT_FALSE(gtk_window_get_urgency_hint(window(view)));
    EXPECT_FALSE(gtk_window_get_urgency_hint(window(later)));
    EXPECT_EQ(control->request_user_attention(ui::AttentionKind::Critical), 0) << "an active application needs none";
}

TEST_F(PlatformServicesTest, ClosingTheLastProgramWindowAsksTheApplicationToQuit) {
    ui::ViewId first = open_window();
    ui::ViewId second = open_window();
    open_window(false);  // a prompt's window does not count
    for (ui::ViewId view : {first, second}) {
        // xdotool names windows by their X id. The window is activated with `--sync` so that it is
        // the active one before the close key is sent, which goes to whichever window has the
        // focus.
        auto id = gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window(view))));
        desktop_->xdotool({"windowactivate", "--sync", std::to_string(id)});
        desktop_->xdotool({"key", "--clearmodifiers", "alt+F4"});  // the window manager's close
        ASSERT_TRUE(run_until([&] { return !platform_->desktop()->view(view); })) << view;
        settle(100ms);
        // Expected 0 after the first window and 1 after the second, although the prompt is still
        // open. The answer is Cancel, so the application lives on and a third window can be
        // opened.
        EXPECT_EQ(exit_->asked, view == first ? 0 : 1);
    }
    // The service closing a window is no quit of the user's.
    ui::ViewId third = open_window();
    platform_->desktop()->view(third)->window()->close();
    ASSERT_TRUE(run_until([&] { return !platform_->desktop()->view(third); }));
    settle(100ms);
    // Still 1, though the third was again the last program window: a close made through the window
    // handle does not ask.
    EXPECT_EQ(exit_->asked, 1);
}

TEST_F(PlatformServicesTest, NotificationsClickedInTheNotificationServer) {
    auto* notifications = platform_->notifications();
    ASSERT_NE(notifications, nullptr);
    ASSERT_NE(notifications->permission(), nullptr);
    auto permission = notifications->permission()->read();
    auto state = wait_for(*loop_, permission);
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, ui::PermissionState::Granted) << "dunst serves the session";
    EXPECT_EQ(notifications->replies(), nullptr) << "dunst has no inline replies";
    EXPECT_EQ(notifications->scheduling(), nullptr);

    ui::Notification note;
    note.id = "lunch";
    note.title = "Lunch";
    note.body = "Soup & bread";
    note.actions = {{"later", "Later", std::nullopt}};
    auto posted = notifications->post(note);
    auto result = wait_for(*loop_, posted);
    // Both checks are needed: the first that an answer came, the second that posting succeeded.
    ASSERT_TRUE(result && *result);
    ASSERT_TRUE(run_until([&] { return desktop_->notifications_displayed() == 1; }));

    desktop_->choose_notification_action("Later");
    desktop_->dunstctl({"context"});
    ASSERT_TRUE(run_until([&] { return !activations_.empty(); }));
    // The action is chosen by its label "Later" but reported by its id "later", next to the
    // notification's own id.
    EXPECT_THAT(activations_, ElementsAre(ui::Activation{"lunch", "later", std::nullopt}));

    // The answer is dropped here; unlike a context menu, the notification still shows.
    notifications->post(note);
    ASSERT_TRUE(run_until([&] { return desktop_->notifications_displayed() == 1; }));
    desktop_->dunstctl({"action", "0"});
    ASSERT_TRUE(run_until([&] { return activations_.size() == 2; }));
    // The click on the notification itself carries no action id, which is how the application
    // tells it from a button.
    EXPECT_EQ(activations_[1], (ui::Activation{"lunch", std::nullopt, std::nullopt}));

    notifications->post(note);
    ASSERT_TRUE(run_until([&] { return desktop_->notifications_displayed() == 1; }));
    notifications->remove("lunch");
    EXPECT_TRUE(run_until([&] { return desktop_->notifications_displayed() == 0; }));
}

}  // namespace
}  // namespace gtk_desktop
