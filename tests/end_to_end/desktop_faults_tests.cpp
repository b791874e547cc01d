// Faults of the desktop itself, under the window process on the GTK embedder: the X server goes
// away while the app shows a window; the notification server goes away and comes back; the
// session has no session bus, or one that never answers. The app ends in order or goes on as a
// user would expect: a clear line in the log, no hang, no crash.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "end_to_end.h"
#include "virtual_desktop.h"

namespace end_to_end {
namespace {

using namespace std::chrono_literals;

class DesktopFaults : public OnDesktop {};

// Vessa plays off the desktop (it draws nothing there), so that it outlives the X server and
// hears how the app ends.
const std::map<std::string, std::string> vessa_off_the_desktop{{"DISPLAY", ""}, {"VESSA_EMBEDDER", ""}};

TEST_F(DesktopFaults, TheXServerGoesAndTheAppEndsInOrderNamingTheDisplay) {
    start("window", "the frame request was answered window=1", {}, vessa_off_the_desktop);
    ASSERT_TRUE(vessa_testing::wait_until([&] { return !desktop_->windows_of(app_->pid()).empty(); }, limit))
        << app_->err();
    const std::string display = desktop_->display_name();
    desktop_->kill("Xvfb");

    auto app = finish(*app_);
    EXPECT_EQ(app.status, 0) << app.err;
    EXPECT_EQ(count(app.err, "the connection to the X server is lost display=" + display), 1) << app.err;
    EXPECT_EQ(count(app.err, end_line("the X server of the display " + display + " is gone")), 1) << app.err;
    EXPECT_EQ(count(app.err, "the program's app ends"), 1) << app.err;
    // Vessa hears the app go; its play, which waited for the window to close, then fails.
    ASSERT_TRUE(vessa_->wait_for_err("the program's app went away session=1", limit)) << vessa_->err();
    vessa_->signal(SIGTERM);
    finish(*vessa_);
}

TEST_F(DesktopFaults, TheNotificationServerGoesAndComesBackAndPostsFailWithAReasonMeanwhile) {
    start("notifications-come-and-go", "the notification is posted post=1");
    ASSERT_TRUE(vessa_testing::wait_until([&] { return desktop_->notifications_displayed() == 1; }, limit));
    desktop_->kill("dunst");
    ASSERT_TRUE(vessa_->wait_for_err("the notification is not posted", limit)) << vessa_->err() << app_->err();
    desktop_->restart_notifications();
    both_end();
    const std::string& heard = vessa_->err();
    // Refused while it was gone, with the reason; never "denied", which is the user's word.
    EXPECT_GE(count(heard, "posted: Err(Failed(\"no notification server answers on the session bus\"))"), 1) << heard;
    EXPECT_EQ(count(heard, "posted: Err(Denied)"), 0) << heard;
    EXPECT_EQ(count(heard, "a program's app says hello"), 1) << heard;
    // The last post reached the server that came back.
    EXPECT_TRUE(vessa_testing::wait_until([&] { return desktop_->notifications_displayed() >= 1; }, limit));
}

// Without a session bus, or with one that never answers: the notification is refused with the
// reason, and the file dialog shows and is answered.
class WithoutASessionBus : public DesktopFaults {
protected:
    WithoutASessionBus() {
        desktop_options_.session_bus = false;
        desktop_options_.notifications = false;
    }

    void post_and_pick(const std::map<std::string, std::string>& more, const std::string& reason) {
        // Vessa keeps the test's own PATH.
        const char* path = std::getenv("PATH");
        start("notification-and-file-dialog", "the notification is not posted post=1", more,
              {{"PATH", path != nullptr ? path : ""}});
        ASSERT_TRUE(vessa_testing::wait_until([&] { return !desktop_->windows_named("Open File").empty(); }, limit))
            << app_->err();
        auto dialog = desktop_->windows_named("Open File").front();
        ASSERT_TRUE(vessa_testing::wait_until(
            [&] {
                desktop_->xdotool({"windowactivate", std::to_string(dialog)});
                return std::strtoull(desktop_->xdotool({"getactivewindow"}).c_str(), nullptr, 10) == dialog;
            },
            limit, 200ms));
        desktop_->xdotool({"key", "Escape"});
        both_end();
        const std::string& heard = vessa_->err();
        EXPECT_EQ(count(heard, "posted: Err(Failed(\"" + reason + "\"))"), 1) << heard;
        EXPECT_EQ(count(heard, "FileDialogClosed { dialog: 1, picked: Ok([]) }"), 1) << heard;
    }
};

TEST_F(WithoutASessionBus, NotificationsAnswerWithAReasonAndFileDialogsWork) {
    // No DBUS_SESSION_BUS_ADDRESS, and nothing in PATH to start a bus for the display (GLib would
    // start one with dbus-launch, as a session without a bus on X does where it is installed).
    auto nothing = desktop_->folder() / "no-programs";
    std::filesystem::create_directories(nothing);
    post_and_pick({{"PATH", nothing.string()}}, "there is no session bus");
}

TEST_F(WithoutASessionBus, ABusThatNeverAnswersHangsNothing) {
    // A socket that takes connections and never says a word.
    auto path = desktop_->folder() / "silent-bus";
    int silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    ASSERT_EQ(::listen(silent, 16), 0);
    post_and_pick({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path.string()}}, "the session bus does not answer");
    ::close(silent);
}

}  // namespace
}  // namespace end_to_end
