/*
 * Runs real virtual desktops and checks them from the outside: through the X connection they hand
 * out, the programs they start and the process ids they report. Each test starts its own desktop
 * or desktops, chooses the pieces that run, and ends them by leaving the scope. Test windows come
 * from colour_window() on the desktop's own connection, so this process is both their client and
 * the one that looks for them. Framing, painting and notifications happen in other processes at
 * their own pace, so such results are polled with wait_until() before they are compared.
 */
#include "virtual_desktop.h"

#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) would break its templates.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

namespace vessa_testing {
namespace {

using namespace std::chrono_literals;

// A plain window of one colour that the test maps on the desktop, with its pid and title set as
// a toolkit sets them.
Window colour_window(Display* display, Colour colour, int x, int y, int width, int height, const std::string& title) {
    // One byte per channel with red highest, the layout of a 24-bit screen: {18, 52, 86} gives 18
    // * 65536 + 52 * 256 + 86 = 1193046, or 0x123456.
    unsigned long pixel = (static_cast<unsigned long>(colour.red) << 16) | (static_cast<unsigned long>(colour.green) << 8) |
                          colour.blue;
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                                        static_cast<unsigned>(height), 0, 0, pixel);
    XStoreName(display, window, title.c_str());
    // Has to be a long, not a pid_t: Xlib reads items of format 32 as longs, which are 8 bytes on
    // 64-bit Linux.
    long pid = ::getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    // Where the test put it, also with a window manager.
    XSizeHints hints{};
    // Set before the window is mapped, because a window manager reads the hints when it handles
    // the map request.
    hints.flags = USPosition | PPosition;
    hints.x = x;
    hints.y = y;
    XSetWMNormalHints(display, window, &hints);
    XMapWindow(display, window);
    // After this the server has the requests, but a window manager may not have framed or shown
    // the window yet; callers that need it visible must wait.
    XSync(display, False);
    return window;
}

// Signal 0 only asks whether the process exists. A refusal such as EPERM still means that it does;
// ESRCH alone means it is gone. A zombie counts as alive, so the desktop must also have reaped its
// children for this to turn false.
bool alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

// The pids and the folder are copied out of the inner scope, whose end destroys the desktop; the
// checks after it then look at what the destructor left behind.
TEST(VirtualDesktop, RunsEveryPieceAndEndsEachByItsPid) {
    std::vector<pid_t> pids;
    std::filesystem::path folder;
    {
        auto desktop = VirtualDesktop::start();
        pids = desktop->pids();
        ASSERT_EQ(pids.size(), 4u) << "Xvfb, openbox, dbus-daemon and dunst";
        for (pid_t pid : pids) EXPECT_TRUE(alive(pid)) << pid;
        ASSERT_EQ(desktop->display_name().front(), ':');
        folder = desktop->folder();

        auto environment = desktop->environment({{"EXTRA", "1"}});
        EXPECT_EQ(environment["DISPLAY"], desktop->display_name());
        EXPECT_EQ(environment["DBUS_SESSION_BUS_ADDRESS"], desktop->bus_address());
        EXPECT_EQ(environment["NO_AT_BRIDGE"], "1");
        EXPECT_EQ(environment["GDK_BACKEND"], "x11");
        EXPECT_EQ(environment["EXTRA"], "1");
        EXPECT_EQ(environment["WAYLAND_DISPLAY"], "") << "removed";

        // A program on the desktop sees it: its display, its bus and the notification server there.
        auto seen = desktop->run("sh", {"-c", "echo $DISPLAY; dbus-send --session --print-reply --dest=org.freedesktop.DBus "
                                              "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "
                                              "string:org.freedesktop.Notifications"});
        ASSERT_EQ(seen.status, 0) << seen.err;
        // The shell's echo comes first, so the text up to the first newline is the display; the
        // reply of the bus follows it.
        EXPECT_EQ(seen.out.substr(0, seen.out.find('\n')), desktop->display_name());
        EXPECT_NE(seen.out.find("boolean true"), std::string::npos) << seen.out;
    }
    // (Not its display's socket: a desktop of a test running beside this one may take the number.)
    for (pid_t pid : pids) EXPECT_FALSE(alive(pid)) << pid;
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(VirtualDesktop, TwoDesktopsHaveDisplaysOfTheirOwn) {
    // With no window manager and no bus, Xvfb is the one process left, and dunst is not started
    // either, since it needs the bus.
    auto first = VirtualDesktop::start({.window_manager = false, .session_bus = false});
    auto second = VirtualDesktop::start({.window_manager = false, .session_bus = false});
    EXPECT_NE(first->display_name(), second->display_name());
    EXPECT_EQ(first->pids().size(), 1u);
    EXPECT_TRUE(first->bus_address().empty());
}

TEST(VirtualDesktop, ScreenshotsShowEachColourAtTheWindowsPlace) {
    auto desktop = VirtualDesktop::start({.width = 640, .height = 480, .notifications = false});
    Display* x = desktop->x_display();
    struct Case {
        Colour colour;
        int x, y, width, height;
    };
    // Each channel on its own, mixed ones, and the extremes: the masks of the server's pixels
    // must come apart into the right channels (not pure white, which the frames show too).
    const Case cases[] = {
        {{255, 0, 0}, 20, 40, 100, 60},   {{0, 255, 0}, 140, 40, 100, 60},  {{0, 0, 255}, 260, 40, 100, 60},
        {{18, 52, 86}, 20, 160, 100, 60}, {{254, 1, 128}, 140, 160, 100, 60}, {{253, 255, 254}, 260, 160, 100, 60},
    };
    std::vector<Window> windows;
    // The title is the colour's hex text, different for each case, so windows_named() below has
    // exactly one window to find.
    for (const auto& c : cases) windows.push_back(colour_window(x, c.colour, c.x, c.y, c.width, c.height, c.colour.hex()));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.colour.hex());
        std::optional<ScreenRect> rect;
        // Framing and painting come some time after the map request. The wait ends when all 100 *
        // 60 = 6000 pixels of the colour are in the picture, and `rect` keeps the place measured
        // in that same round.
        ASSERT_TRUE(wait_until(
            [&] {
                rect = desktop->window_rect(windows[i]);
                return rect && desktop->screenshot(windows[i]).count(c.colour) == c.width * c.height;
            },
            10s));
        EXPECT_EQ(rect->width, c.width);
        EXPECT_EQ(rect->height, c.height);
        auto screen = desktop->screenshot();
        EXPECT_EQ(screen.width(), 640);
        EXPECT_EQ(screen.height(), 480);
        auto bounds = screen.bounds_of(c.colour);
        ASSERT_TRUE(bounds);
        // The colour's bounds on the whole screen equal the window's rectangle only if the colour
        // shows nowhere else, hence the unusual colours, and if window_rect() gives the place on
        // the screen rather than inside the frame.
        EXPECT_EQ(*bounds, (PictureRect{rect->x, rect->y, rect->width, rect->height}));
        EXPECT_EQ(desktop->windows_named(c.colour.hex()), std::vector<std::uint64_t>{windows[i]});
    }
    auto mine = desktop->windows_of(::getpid());
    EXPECT_EQ(mine.size(), std::size(cases));
    EXPECT_TRUE(desktop->windows_of(::getpid() + 100000).empty());
    XDestroyWindow(x, windows[0]);
    // Makes sure the server has destroyed the window before it is asked about.
    XSync(x, False);
    EXPECT_FALSE(desktop->window_rect(windows[0])) << "a window that is gone has no place";
    EXPECT_THROW((void)desktop->screenshot(windows[0]), std::runtime_error);
}

TEST(VirtualDesktop, ClosesAWindowAsItsCloseButtonDoes) {
    auto desktop = VirtualDesktop::start({.session_bus = false});
    Display* x = desktop->x_display();
    Window taking = colour_window(x, {1, 2, 3}, 10, 10, 50, 50, "takes WM_DELETE_WINDOW");
    Atom delete_window = XInternAtom(x, "WM_DELETE_WINDOW", False);
    // Announces that this window takes the close request; close_window() reads this list and
    // refuses windows without the entry, as the next one shows.
    XSetWMProtocols(x, taking, &delete_window, 1);
    Window other = colour_window(x, {4, 5, 6}, 100, 10, 50, 50, "takes nothing");
    XSync(x, False);
    EXPECT_FALSE(desktop->close_window(other)) << "a window that does not take the request";
    EXPECT_FALSE(desktop->close_window(0x7ffffff)) << "no such window";
    ASSERT_TRUE(desktop->close_window(taking));
    // The request comes to the window's own client, this test.
    XEvent event{};
    // Takes just a ClientMessage for this window from the queue and does not block when there is
    // none, so the limit of wait_until() holds.
    ASSERT_TRUE(wait_until([&] { return XCheckTypedWindowEvent(x, taking, ClientMessage, &event) == True; }, 5s));
    EXPECT_EQ(event.xclient.message_type, XInternAtom(x, "WM_PROTOCOLS", False));
    EXPECT_EQ(static_cast<Atom>(event.xclient.data.l[0]), delete_window);
}

TEST(VirtualDesktop, DrivesThePointerAndTheClipboard) {
    auto desktop = VirtualDesktop::start({.session_bus = false});
    desktop->xdotool({"mousemove", "123", "45"});
    auto location = desktop->xdotool({"getmouselocation", "--shell"});
    // The newline is part of the match, so that a position such as 1234 does not pass for 123.
    EXPECT_NE(location.find("X=123\n"), std::string::npos) << location;
    EXPECT_NE(location.find("Y=45\n"), std::string::npos) << location;

    // The second round shows that a new text replaces the first, whose xclip still owned the
    // clipboard until then.
    for (const std::string text : {"/tmp/a file.txt", "second"}) {
        desktop->set_clipboard(text);
        auto pasted = desktop->run("xclip", {"-o", "-selection", "clipboard"});
        ASSERT_EQ(pasted.status, 0) << pasted.err;
        EXPECT_EQ(pasted.out, text);
    }
    EXPECT_THROW(desktop->xdotool({"no-such-command"}), std::runtime_error);
}

// What the keyboard's map gives `keycode`, as a toolkit reads it: unshifted first; nothing when
// it types nothing.
std::vector<KeySym> keysyms_of(Display* x, int keycode) {
    int per = 0;
    KeySym* map = XGetKeyboardMapping(x, static_cast<KeyCode>(keycode), 1, &per);
    std::vector<KeySym> keysyms;
    for (int i = 0; i < per; ++i) {
        // Empty columns are skipped, so a key that types nothing gives an empty list instead of a
        // list of zeros.
        if (map[i] != NoSymbol) keysyms.push_back(map[i]);
    }
    XFree(map);
    return keysyms;
}

TEST(VirtualDesktop, MapsASpareKeyAndGivesItBack) {
    auto desktop = VirtualDesktop::start({.window_manager = false, .session_bus = false});
    Display* x = desktop->x_display();
    int spare = desktop->map_spare_key("dead_acute");
    ASSERT_NE(spare, 0);
    ASSERT_FALSE(keysyms_of(x, spare).empty());
    EXPECT_EQ(keysyms_of(x, spare).front(), XStringToKeysym("dead_acute"));
    // Another one takes another keycode: the first is no longer spare.
    int second = desktop->map_spare_key("dead_grave");
    ASSERT_NE(second, 0);
    EXPECT_NE(second, spare);
    ASSERT_FALSE(keysyms_of(x, second).empty());
    EXPECT_EQ(keysyms_of(x, second).front(), XStringToKeysym("dead_grave"));
    // Both keys are freed before the last check: the search for a spare key starts at the highest
    // keycode, so it comes to the first one again.
    desktop->unmap_key(second);
    desktop->unmap_key(spare);
    EXPECT_TRUE(keysyms_of(x, spare).empty());
    EXPECT_TRUE(keysyms_of(x, second).empty());
    // Given back, it is the spare one again.
    EXPECT_EQ(desktop->map_spare_key("dead_acute"), spare);
}

TEST(VirtualDesktop, ANotificationsNamedActionIsChosenThroughItsContextMenu) {
    auto desktop = VirtualDesktop::start({.window_manager = false});
    // dunstify waits for the notification's end and prints the action invoked.
    auto sender = desktop->start_program("dunstify", {"--action=open,Open", "--action=reply,Reply", "Lunch", "At noon?"});
    ASSERT_TRUE(wait_until([&] { return desktop->notifications_displayed() == 1; }, 10s));
    // Must come before the menu is opened, because the menu script reads the wanted label as soon
    // as it runs.
    desktop->choose_notification_action("Reply");
    desktop->dunstctl({"context"});
    auto finished = sender->wait(10s);
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->out, "reply\n") << finished->err;
}

}  // namespace
}  // namespace vessa_testing
