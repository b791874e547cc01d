// The program's services on a real desktop: Notes.app on the GTK desktop of a virtual display,
// vessa-peer playing a scenario, and the test acting as the user with the pointer and the keys
// (xdotool) and with the notification server's own control (dunstctl). What shows is checked on
// the screen; what the user did is checked in what Vessa heard.

#include <fmt/format.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "end_to_end.h"
#include "virtual_desktop.h"

namespace end_to_end {
namespace {

using namespace std::chrono_literals;
using vessa_testing::ScreenRect;

class DesktopServices : public OnDesktop {
protected:
    // The app's window titled `title`, once it shows: where its inside is on the screen.
    ScreenRect window(const std::string& title) {
        std::optional<ScreenRect> rect;
        vessa_testing::wait_until(
            [&] {
                auto windows = desktop_->windows_named(title);
                if (!windows.empty()) rect = desktop_->window_rect(windows.front());
                return rect.has_value() && rect->width > 0;
            },
            10s);
        EXPECT_TRUE(rect) << "no window " << title << "\n" << app_->err();
        return rect.value_or(ScreenRect{});
    }

    // A menu that came on the screen since `before` (and is not at `not_at`).
    std::optional<ScreenRect> new_popup(const std::map<std::uint64_t, ScreenRect>& before,
                                        std::optional<ScreenRect> not_at = std::nullopt) const {
        std::optional<ScreenRect> found;
        vessa_testing::wait_until(
            [&] {
                for (const auto& [window, rect] : desktop_->popups()) {
                    if (before.contains(window) || rect == not_at || rect.width <= 1) continue;
                    found = rect;
                }
                return found.has_value();
            },
            5s);
        return found;
    }

    // Gives the keyboard to a window, as the user does by clicking it; whether it has it.
    bool focus(std::uint64_t window) {
        return vessa_testing::wait_until(
            [&] {
                desktop_->xdotool({"windowactivate", std::to_string(window)});
                std::this_thread::sleep_for(100ms);
                auto active = desktop_->xdotool({"getactivewindow"});
                return std::strtoull(active.c_str(), nullptr, 10) == window;
            },
            5s, 200ms);
    }

    void click(int x, int y, int button = 1) {
        desktop_->xdotool({"mousemove", std::to_string(x), std::to_string(y)});
        std::this_thread::sleep_for(100ms);
        desktop_->xdotool({"click", std::to_string(button)});
    }

    // A picture of a rectangle of the screen holds more than one colour: something is drawn there.
    bool drawn(const ScreenRect& rect) {
        auto shot = desktop_->screenshot().crop({rect.x, rect.y, rect.width, rect.height});
        return shot.count(shot.at(0, 0), 8) < shot.width() * shot.height();
    }

};

TEST_F(DesktopServices, AMenuIsChosenAndContextMenusOpenWhereTheUserClicked) {
    start("menus", "the menu bar is set");
    auto main = window("Shopping list");

    // The menu bar at the top of the window: the user opens the app's menu, goes on to Edit with
    // the keys and clicks its first item, Bold.
    std::this_thread::sleep_for(300ms);
    auto before = desktop_->popups();
    click(main.x + 15, main.y + 10);
    auto notes_menu = new_popup(before);
    ASSERT_TRUE(notes_menu) << "the app's menu did not open\n" << app_->err();
    EXPECT_TRUE(drawn(*notes_menu));
    EXPECT_NEAR(notes_menu->x, main.x, 3) << "under the menu's title";
    desktop_->xdotool({"key", "Right"});
    auto edit_menu = new_popup(before, notes_menu);
    ASSERT_TRUE(edit_menu);
    EXPECT_GT(edit_menu->x, notes_menu->x);
    std::this_thread::sleep_for(200ms);
    click(edit_menu->x + 30, edit_menu->y + 14);
    ASSERT_TRUE(vessa_->wait_for_err("the menu item is chosen id=11", limit)) << vessa_->err() << app_->err();

    // The play wants two choices: Bold again, by the shortcut that its item shows, Ctrl+B (the
    // program's command key is Ctrl here). The press chooses the item and types nothing into the
    // window's text field.
    std::this_thread::sleep_for(300ms);
    // A click into the window gives its field the keyboard.
    click(main.x + 200, main.y + 200);
    desktop_->xdotool({"key", "--clearmodifiers", "ctrl+b"});
    ASSERT_TRUE(vessa_testing::wait_until([&] { return count(vessa_->err(), "the menu item is chosen id=11") == 2; }, 10s))
        << vessa_->err() << app_->err();
    ASSERT_TRUE(vessa_->wait_for_err("the field holds", limit)) << vessa_->err();
    EXPECT_EQ(count(vessa_->err(), "the field holds text=\"\" "), 1) << vessa_->err();

    // A right click: the menu opens at the pointer; the user takes its first item.
    int x = main.x + 200, y = main.y + 160;
    before = desktop_->popups();
    click(x, y, 3);
    ASSERT_TRUE(vessa_->wait_for_err("the context menu is asked for menu=1", limit)) << vessa_->err();
    auto context = new_popup(before);
    ASSERT_TRUE(context) << app_->err();
    EXPECT_NEAR(context->x, x, 3);
    EXPECT_NEAR(context->y, y, 3);
    EXPECT_TRUE(drawn(*context));
    click(context->x + 30, context->y + 14);
    ASSERT_TRUE(vessa_->wait_for_err("the context menu is closed menu=1 chosen=20", limit)) << vessa_->err();

    // Another, dismissed with Escape.
    before = desktop_->popups();
    click(x + 20, y + 20, 3);
    ASSERT_TRUE(vessa_->wait_for_err("the context menu is asked for menu=2", limit)) << vessa_->err();
    ASSERT_TRUE(new_popup(before));
    desktop_->xdotool({"key", "Escape"});
    ASSERT_TRUE(vessa_->wait_for_err("the context menu is closed menu=2 chosen=none", limit)) << vessa_->err();
    EXPECT_EQ(finish(*app_).status, 0);
    EXPECT_EQ(finish(*vessa_).status, 0);
}

TEST_F(DesktopServices, ANotificationIsClickedInTheNotificationServer) {
    start("notifications", "the notification is posted post=1");
    ASSERT_TRUE(vessa_testing::wait_until([&] { return desktop_->notifications_displayed() == 1; }, 10s));
    // The user picks its reply action, which this server shows as a plain action, from the
    // server's own menu of actions.
    desktop_->choose_notification_action("Reply");
    desktop_->dunstctl({"context"});
    ASSERT_TRUE(vessa_->wait_for_err("the notification is clicked id=lunch action=reply reply=none", limit))
        << vessa_->err() << app_->err();
    EXPECT_EQ(count(vessa_->err(), "the notification is clicked"), 1) << vessa_->err();
    // The play would wait for a click on the notification itself, which this server took away
    // with the action.
    vessa_->signal(SIGTERM);
    EXPECT_EQ(finish(*app_).status, 0);
}

TEST_F(DesktopServices, FilesArePickedInTheDesktopsChooser) {
    std::filesystem::path folder = folder_.path() / "documents";
    std::filesystem::create_directories(folder / "photos");
    std::ofstream(folder / "Shopping list.txt") << "milk";
    std::ofstream(folder / "c.txt") << "c";
    start("file-dialogs", "the dialogs' window is open");
    window("Shopping list");

    // The four dialogs of the play's first round show at once. The user picks in each through the
    // location field (Ctrl+L and a pasted path) or the name field, and Return; the two of the
    // program's window are modal to it (the newest first), the other two stand on their own.
    struct Pick {
        const char* title;
        std::filesystem::path path;
        bool location;
    };
    const std::vector<Pick> picks = {
        {"Save File", folder / "saved.txt", false},
        {"Open Files", folder / "c.txt", true},
        {"Open Folder", folder / "photos", true},
        {"Open File", folder / "Shopping list.txt", true},
    };
    auto all_shown = [&] {
        for (const auto& pick : picks) {
            if (desktop_->windows_named(pick.title).empty()) return false;
        }
        return true;
    };
    // The user brings each dialog to the front in turn and acts in it; it goes away.
    auto answer_each = [&](const std::function<void(const Pick&)>& act) {
        ASSERT_TRUE(vessa_testing::wait_until(all_shown, 10s)) << app_->err();
        std::this_thread::sleep_for(500ms);
        for (const auto& pick : picks) {
            auto shown = desktop_->windows_named(pick.title);
            ASSERT_FALSE(shown.empty()) << pick.title;
            ASSERT_TRUE(focus(shown.front())) << pick.title;
            std::this_thread::sleep_for(200ms);
            act(pick);
            // That window goes; the play's next round may show another of the same title at once.
            ASSERT_TRUE(vessa_testing::wait_until(
                [&] {
                    auto now = desktop_->windows_named(pick.title);
                    return std::find(now.begin(), now.end(), shown.front()) == now.end();
                },
                5s))
                << pick.title;
        }
    };
    answer_each([&](const Pick& pick) {
        desktop_->set_clipboard(pick.path.string());
        if (pick.location) {
            // Held as a person holds it: GTK's chooser hands the keys' release to its location
            // entry, which it shows on the press, and that must be realized by then.
            desktop_->xdotool({"keydown", "--clearmodifiers", "ctrl+l"});
            std::this_thread::sleep_for(1s);
            desktop_->xdotool({"keyup", "ctrl+l"});
        }
        std::this_thread::sleep_for(200ms);
        desktop_->xdotool({"key", "--clearmodifiers", "ctrl+a", "ctrl+v"});
        std::this_thread::sleep_for(300ms);
        desktop_->xdotool({"key", "Return"});
    });
    if (HasFatalFailure()) return;
    ASSERT_TRUE(vessa_->wait_for_err("the file dialog is answered dialog=4", limit)) << vessa_->err() << app_->err();
    const std::string served = vessa_->err();
    for (const auto& answer : {
             fmt::format(R"(FileDialogClosed {{ dialog: 1, picked: Ok(["{}"]) }})", (folder / "Shopping list.txt").string()),
             fmt::format(R"(FileDialogClosed {{ dialog: 2, picked: Ok(["{}"]) }})", (folder / "c.txt").string()),
             fmt::format(R"(FileDialogClosed {{ dialog: 3, picked: Ok(["{}"]) }})", (folder / "photos").string()),
             fmt::format(R"(FileDialogClosed {{ dialog: 4, picked: Ok(["{}"]) }})", (folder / "saved.txt").string()),
         }) {
        EXPECT_EQ(count(served, answer), 1) << answer << "\n" << served;
    }

    // The second round: the user cancels each with Escape.
    answer_each([&](const Pick&) { desktop_->xdotool({"key", "Escape"}); });
    if (HasFatalFailure()) return;
    ASSERT_TRUE(vessa_->wait_for_err("the file dialog is answered dialog=8", limit)) << vessa_->err();
    for (int dialog = 5; dialog <= 8; ++dialog) {
        EXPECT_EQ(count(vessa_->err(), fmt::format("FileDialogClosed {{ dialog: {}, picked: Ok([]) }}", dialog)), 1);
    }
    // The play's last round counts the dialogs on the headless desktop, which this is not.
    vessa_->signal(SIGTERM);
    auto app = finish(*app_);
    EXPECT_EQ(app.status, 0) << app.err;
}

TEST_F(DesktopServices, APromptIsAnsweredInAWindowOfItsOwn) {
    start("confirmation-at-once", "the prompt is shown prompt=1");
    window("Shopping list");
    auto main_windows = desktop_->windows_named("Shopping list");
    // The prompt's window, of its own, bearing the program's name.
    std::vector<std::uint64_t> prompt;
    ASSERT_TRUE(vessa_testing::wait_until([&] { return !(prompt = desktop_->windows_named("Notes")).empty(); }, 5s))
        << app_->err();
    ASSERT_TRUE(focus(prompt.front()));
    // Return chooses the default button.
    desktop_->xdotool({"key", "Return"});
    ASSERT_TRUE(vessa_->wait_for_err("the prompt is answered prompt=1 choice=Confirm", limit)) << vessa_->err()
                                                                                               << app_->err();
    EXPECT_TRUE(vessa_testing::wait_until([&] { return desktop_->windows_named("Notes").empty(); }, 5s))
        << "the prompt's window stays";
    // The user closes the program's window through the window manager; the program then ends.
    ASSERT_TRUE(focus(main_windows.front()));
    desktop_->xdotool({"key", "--clearmodifiers", "alt+F4"});
    EXPECT_EQ(finish(*app_).status, 0);
    auto served = finish(*vessa_);
    EXPECT_EQ(served.status, 0) << served.err;
}

}  // namespace
}  // namespace end_to_end
