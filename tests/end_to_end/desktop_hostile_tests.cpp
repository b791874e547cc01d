// A Vessa that attacks the window process on a real desktop (the GTK embedder on a virtual
// display). It names another client's windows as its layer contexts: the desktop's other windows
// stay where they are and keep their keys. It asks for windows of sizes that X cannot hold: they
// neither reach the desktop nor end the app. It closes a window under its open context menu: the
// menu is answered once, closed with nothing chosen, and the next menu and the end go cleanly. It
// asks for a file dialog in a folder that no dialog can show: the dialog starts in the user's
// home, and the app still ends when asked.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "end_to_end.h"
#include "virtual_desktop.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace end_to_end {
namespace {

using namespace std::chrono_literals;

// Another client of the desktop: a connection of the test's own, with one window.
struct OtherClient {
    Display* x = nullptr;
    Window window = 0;

    // A window of `title`; mapped (so that the window manager manages it) or left unmapped.
    OtherClient(const std::string& display, const std::string& title, bool mapped) {
        x = XOpenDisplay(display.c_str());
        window = XCreateSimpleWindow(x, DefaultRootWindow(x), 50, 50, 300, 200, 0, 0, 0x336699);
        XStoreName(x, window, title.c_str());
        XSelectInput(x, window, KeyPressMask);
        if (mapped) XMapWindow(x, window);
        XSync(x, False);
    }
    ~OtherClient() {
        if (x != nullptr) XCloseDisplay(x);
    }
    Window parent() const {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(x, window, &root, &parent, &children, &count);
        if (children != nullptr) XFree(children);
        return parent;
    }
    int map_state() const {
        XWindowAttributes attributes{};
        XGetWindowAttributes(x, window, &attributes);
        return attributes.map_state;
    }
    // The text of the key presses that reached the window so far.
    std::string typed() {
        while (XPending(x) > 0) {
            XEvent event;
            XNextEvent(x, &event);
            if (event.type != KeyPress) continue;
            char text[8] = {};
            KeySym key = 0;
            int length = XLookupString(&event.xkey, text, sizeof text, &key, nullptr);
            typed_.append(text, static_cast<std::size_t>(std::max(length, 0)));
        }
        return typed_;
    }

private:
    std::string typed_;
};

class HostileOnDesktop : public OnDesktop {
protected:
    // Another client's managed window and its unmapped window at the root, which the play names
    // as its windows' layers once the window manager has framed the first; `frame` is that frame.
    void start_taking_over() {
        managed_.emplace(desktop_->display_name(), "Notes to self", true);
        ASSERT_TRUE(vessa_testing::wait_until(
            [&] { return managed_->map_state() == IsViewable && managed_->parent() != DefaultRootWindow(managed_->x); },
            limit))
            << "the window manager never framed the window";
        unmapped_.emplace(desktop_->display_name(), "Spare", false);
        frame_ = managed_->parent();
        start("take-over-windows", "windows name other clients' windows as their layers",
              {{"VESSA_PEER_TAKE_OVER", std::to_string(managed_->window) + " " + std::to_string(unmapped_->window)}});
        XSync(managed_->x, False);
    }
    // The user closes both program windows, and the play ends.
    void close_both() {
        std::vector<std::uint64_t> windows;
        ASSERT_TRUE(
            vessa_testing::wait_until([&] { return (windows = desktop_->windows_of(app_->pid())).size() == 2; }, limit));
        for (auto window : windows) desktop_->close_window(window);
        both_end();
    }

    // The other client goes before the desktop does.
    void TearDown() override {
        managed_.reset();
        unmapped_.reset();
        OnDesktop::TearDown();
    }

    std::optional<OtherClient> managed_, unmapped_;
    Window frame_ = 0;
};

TEST_F(HostileOnDesktop, AnotherClientsWindowNamedAsLayersStaysWhereItIsAndKeepsItsKeys) {
    // Only their maker tells the other client's windows from Vessa's own.
    start_taking_over();
    if (HasFatalFailure()) return;
    auto& managed = *managed_;
    EXPECT_EQ(managed.parent(), frame_);
    EXPECT_EQ(managed.map_state(), IsViewable);
    EXPECT_EQ(unmapped_->parent(), DefaultRootWindow(unmapped_->x));
    EXPECT_EQ(unmapped_->map_state(), IsUnmapped);

    // The user types into the managed window: the keys reach its client.
    ASSERT_TRUE(vessa_testing::wait_until(
        [&] {
            desktop_->xdotool({"windowactivate", std::to_string(managed.window)});
            return std::strtoull(desktop_->xdotool({"getactivewindow"}).c_str(), nullptr, 10) == managed.window;
        },
        limit, 200ms));
    desktop_->xdotool({"type", "secret"});
    EXPECT_TRUE(vessa_testing::wait_until([&] { return managed.typed() == "secret"; }, limit)) << managed.typed();

    close_both();
    const std::string& log = app_->err();
    EXPECT_EQ(count(log, "a layer context that is not the service's own window is not shown"), 2) << log;
    EXPECT_EQ(count(log, "reason=\"the window is mapped\""), 1) << log;
    EXPECT_EQ(count(log, "reason=\"the window was made by process " + std::to_string(::getpid()) + ","), 1) << log;
    XSync(managed.x, False);
    EXPECT_EQ(managed.parent(), frame_);
}

// A server without the X Resource extension cannot tell who made a window: the window process says
// so once, and hosts only unmapped windows at the root that no window manager manages.
class HostileOnDesktopWithoutXResource : public HostileOnDesktop {
protected:
    HostileOnDesktopWithoutXResource() { desktop_options_.without_extensions = {"X-Resource"}; }
};

TEST_F(HostileOnDesktopWithoutXResource, SaysSoOnceAndLeavesManagedWindowsWhereTheyAre) {
    start_taking_over();
    if (HasFatalFailure()) return;
    EXPECT_EQ(managed_->parent(), frame_);
    EXPECT_EQ(managed_->map_state(), IsViewable);
    // Nothing tells the unmapped window from Vessa's own: it is hosted.
    EXPECT_TRUE(vessa_testing::wait_until([&] { return unmapped_->parent() != DefaultRootWindow(unmapped_->x); }, limit));

    close_both();
    const std::string& log = app_->err();
    EXPECT_EQ(count(log, "the X server does not tell which process made a window"), 1) << log;
    EXPECT_EQ(count(log, "a layer context that is not the service's own window is not shown"), 1) << log;
    EXPECT_EQ(count(log, "reason=\"the window is mapped\""), 1) << log;
}

// X holds a window's size in 16 bits: 65,536 would be none, and the server's refusal would end the
// app. Such sizes are made smaller, and those that name no size refused, before GTK sees them.
TEST_F(HostileOnDesktop, SizesThatXCannotHoldNeitherEndTheAppNorReachTheDesktop) {
    start("window-sizes", "windows of sizes that no desktop holds are asked for");
    both_end();
    const std::string& log = app_->err();
    EXPECT_EQ(count(log, "Vessa asked for a size that no window can have"), 7) << log;
    EXPECT_EQ(count(log, "Vessa asked for a size larger than a window can have: it is made smaller"), 3) << log;
    EXPECT_EQ(count(log, end_line("the program ended")), 1) << log;
}

TEST_F(HostileOnDesktop, AContextMenuWhoseWindowClosesIsAnsweredOnceAsClosedWithNothingChosen) {
    start("context-menu-window-closes", "a context menu shows as the program ends");
    both_end();
    const std::string& heard = vessa_->err();
    EXPECT_EQ(count(heard, "message=ContextMenuClosed { menu: 1, chosen: None }"), 1) << heard;
    EXPECT_EQ(count(heard, "message=ContextMenuClosed { menu: 1,"), 1) << heard;
    // Nothing of GTK's went wrong with the menu that the window took with it, the next menu or the
    // end with that one open.
    const std::string& log = app_->err();
    EXPECT_EQ(count(log, "CRITICAL"), 0) << log;
    EXPECT_EQ(count(log, "Gtk-WARNING"), 0) << log;
}

TEST_F(HostileOnDesktop, AFileDialogInAFolderNoDialogShowsStartsAtHomeAndTheAppStillEnds) {
    start("file-dialog-long-folder", "a file dialog of a folder that no dialog shows is asked for");
    ASSERT_TRUE(app_->wait_for_err("a file dialog's folder cannot be shown: it starts in the user's home", limit))
        << app_->err();
    ASSERT_TRUE(vessa_testing::wait_until([&] { return !desktop_->windows_named("Open File").empty(); }, limit))
        << app_->err();
    // The user ends the app while the dialog shows.
    app_->signal(SIGTERM);
    both_end();
    const std::string& log = app_->err();
    EXPECT_EQ(count(log, "the program's app ends"), 1) << log;
    EXPECT_EQ(count(log, "reason=\"File name too long\""), 1) << log;
}

}  // namespace
}  // namespace end_to_end
