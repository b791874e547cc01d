// A Vessa that sends what no sound service sends. What cannot be read ends the window process in
// order with its reason and status 0, never a crash: garbage, a message without a byte, counts
// and lengths that no message holds, another protocol version, menus nested deeper than any
// menu is or opening out into more entries than any menu has, lists of empty texts that would take
// far more memory than their bytes (16 and 128 MiB). What can be read goes on: messages
// at the transport's size limits, numbers that name nothing (each request among them answered
// once), and a prompt number asked for twice (one dialog, the second request answered at once).

#include <signal.h>

#include <sstream>

#include "encoding.h"
#include "end_to_end.h"

namespace end_to_end {
namespace {

using Words = std::vector<std::string>;
using vessa_window_messages::describe;
using vessa_window_messages::WireError;

std::string unreadable(WireError error) { return "Vessa sent what this build cannot read: " + std::string(describe(error)); }

struct Hostility {
    const char* name;
    std::string scenario;
    std::string reason;
};

void PrintTo(const Hostility& hostility, std::ostream* out) { *out << hostility.name; }

class Unreadable : public EndToEnd, public ::testing::WithParamInterface<Hostility> {};

TEST_P(Unreadable, EndsTheWindowProcessInOrderWithItsReason) {
    const Hostility& hostility = GetParam();
    program_app("/nonexistent/Vessa.app");
    auto vessa = start_vessa({"--scenario", hostility.scenario});
    auto app = start_app({"--launched-by-vessa"}, {{"VESSA_LOG", "warn,vessa_window=debug,vessa_program_window=info"}});
    auto ended = finish(*app);
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_EQ(count(ended.err, "the program's app ends"), 1) << ended.err;
    EXPECT_EQ(count(ended.err, end_line(hostility.reason)), 1) << ended.err;
    // The window was open; it closed with the connection.
    EXPECT_EQ(count(ended.err, "a window was made for the view"), 1) << ended.err;
    auto served = finish(*vessa);
    EXPECT_EQ(served.status, 0) << served.err;
    EXPECT_EQ(count(served.err, "the program's app went away session=1"), 1) << served.err;
    EXPECT_TRUE(group_gone(app->pid()));
}

INSTANTIATE_TEST_SUITE_P(
    Messages, Unreadable,
    ::testing::Values(
        Hostility{"Garbage", "garbage", unreadable(WireError::BadVarint)},
        Hostility{"WithoutAByte", "empty-message", unreadable(WireError::UnexpectedEnd)},
        Hostility{"ACountOfTwoToTheSixtyFourEntries", "huge-count", unreadable(WireError::UnexpectedEnd)},
        Hostility{"ATitleOfTwoToTheSixtyTwoBytes", "huge-text", unreadable(WireError::UnexpectedEnd)},
        Hostility{"AnotherVersionOnceWindowsShow",
                  "another-version-later",
                  "Vessa speaks the window protocol 10 and this app 9: its app is written again at its next launch "
                  "through Vessa"},
        // The menu bar's submenus would be built one inside the other on the main thread's stack.
        Hostility{"AMenuBarOf65NestedSubmenus", "menu-bar-65-deep", unreadable(WireError::MenuTooDeep)},
        Hostility{"AMenuBarOf100000NestedSubmenus", "menu-bar-100000-deep", unreadable(WireError::MenuTooDeep)},
        Hostility{"AContextMenuOf100000NestedSubmenus", "context-menu-100000-deep", unreadable(WireError::MenuTooDeep)},
        // Repeated submenu ids put each level's submenus into every submenu of the level above.
        Hostility{"AMenuBarOpeningOutIntoTwoToTheFortyEntries", "menu-bar-doubling", unreadable(WireError::MenuTooLarge)},
        // An empty text is a byte on the wire and a string in memory: refused before it is made.
        Hostility{"SixteenMiBOfEmptyTexts", "empty-texts-16-mib", unreadable(WireError::OutgrowsItsBytes)},
        Hostility{"HundredAndTwentyEightMiBOfEmptyTexts", "empty-texts-128-mib", unreadable(WireError::OutgrowsItsBytes)}),
    [](const auto& info) { return std::string(info.param.name); });

// Sizes that no desktop window can have (65,536 points wide, NaN, infinite, negative, zero) for new
// windows, frames and size limits: each refused or made smaller, with a warning, before the desktop
// sees it; nothing of them reaches what the window reports, and the app ends in order.
TEST_F(EndToEnd, SizesThatNoWindowCanHaveAreRefusedOrMadeSmallerBeforeTheDesktopSeesThem) {
    program_app("/nonexistent/Vessa.app");
    auto vessa = start_vessa({"--scenario", "window-sizes"});
    auto app = start_app({"--launched-by-vessa"}, {{"VESSA_LOG", "warn,vessa_window=debug,vessa_program_window=info"}});
    auto ended = finish(*app);
    auto served = finish(*vessa);
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_EQ(served.status, 0) << served.err << ended.err;
    // Its frame in points; the first window meets no window whose device pixel ratio would bound it
    // further.
    EXPECT_EQ(count(served.err, "the window is open window=1 "), 1) << served.err;
    EXPECT_EQ(count(served.err, "size: Size { width: 32767.0, height: 400.0 } }\n"), 1) << served.err;
    EXPECT_EQ(count(served.err, "the window is refused"), 4) << served.err;
    // What the window reported holds no size of theirs.
    std::istringstream lines(served.err);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("heard session=1") == std::string::npos) continue;
        for (const char* unheld : {": nan", ": inf", ": -inf", ": 65536.0", ": 100000.0", ": 70000.0"}) {
            EXPECT_EQ(line.find(unheld), std::string::npos) << line;
        }
    }
    // Four new windows and two frames that name no size, and a size limit; a new window, a frame and a
    // size limit made smaller.
    EXPECT_EQ(count(ended.err, "Vessa asked for a size that no window can have"), 7) << ended.err;
    EXPECT_EQ(count(ended.err, "Vessa asked for a size larger than a window can have: it is made smaller"), 3) << ended.err;
    EXPECT_EQ(count(ended.err, end_line("the program ended")), 1) << ended.err;
}

class Hostile : public Served {
protected:
    void start(const std::string& scenario, const std::string& ready) {
        start_served(scenario, ready, {{"VESSA_LOG", "warn,vessa_window=debug,vessa_program_window=info,vessa_peer=info"}});
    }
    // The user opens a file: the play's sign to go on.
    void sign() { ask({"open", "path", "/tmp/sign.txt"}); }
};

TEST_F(Hostile, AMenuBarOf64NestedSubmenusShowsWhole) {
    start("menu-bar-64-deep", "the menu bar is set");
    auto bar = ask({"menu-bar"});
    EXPECT_EQ(std::count(bar.begin(), bar.end(), "submenu"), 64);
    EXPECT_NE(std::find(bar.begin(), bar.end(), "Deepest"), bar.end());
    sign();
    both_end();
    EXPECT_EQ(count(app_end_.err, end_line("the program ended")), 1) << app_end_.err;
}

// The play itself reads the window's title after each message through the user's channel, and
// fails when it is not the one the message set.
TEST_F(Hostile, MessagesAtTheTransportsSizeLimitsAreCarriedOut) {
    start("size-limits", "the frame request was answered");
    both_end();
    for (const char* size : {"bytes=65536", "bytes=65537", "bytes=8388608"}) {
        EXPECT_EQ(count(vessa_end_.err, std::string("the message is carried out ") + size), 1) << size << "\n" << vessa_end_.err;
    }
    EXPECT_EQ(count(app_end_.err, end_line("the program ended")), 1) << app_end_.err;
}

TEST_F(Hostile, NumbersThatNameNothingChangeNothingAndEachRequestIsAnsweredOnce) {
    start("wrong-ids", "the frame request was answered");
    // The file dialog whose parent never was shows without one; the user cancels it.
    Words dialogs;
    for (auto give_up = std::chrono::steady_clock::now() + limit; dialogs.empty() && std::chrono::steady_clock::now() < give_up;) {
        dialogs = ask({"file-dialogs"});
    }
    ASSERT_GE(dialogs.size(), 5u);
    EXPECT_EQ(dialogs[4], "none");
    ask({"answer-file-dialog", dialogs[1]});
    ASSERT_TRUE(vessa_->wait_for_err("the wrong numbers are sent", limit)) << vessa_->err();
    EXPECT_EQ(ask({"views"}).size(), 1u);
    sign();
    both_end();
    const std::string& served = vessa_end_.err;
    EXPECT_EQ(count(served, "message=ContextMenuClosed { menu: 77, chosen: None }"), 1) << served;
    EXPECT_EQ(count(served, "message=ContextMenuClosed { menu: 79, chosen: None }"), 1) << served;
    EXPECT_EQ(count(served, "message=FileDialogClosed { dialog: 78, picked: Ok([]) }"), 1) << served;
    EXPECT_EQ(count(served, "message=FileDialogClosed"), 1) << served;
    EXPECT_EQ(count(served, "heard session=1 message=Prompt {"), 0) << served;
    EXPECT_EQ(count(served, "message=WindowClosed { window: 1 }"), 1) << served;
    const std::string& log = app_end_.err;
    EXPECT_EQ(count(log, "a call on a window that is gone window=4242"), 1) << log;
    EXPECT_EQ(count(log, "a call on a dialog not shown prompt=4242"), 1) << log;
    EXPECT_EQ(count(log, end_line("the program ended")), 1) << log;
}

TEST_F(Hostile, APromptNumberAskedForTwiceGivesOneDialogAndTheSecondRequestIsDropped) {
    start("prompt-twice", "the prompt is asked for twice");
    // The program's window and one dialog, which still shows: nothing said it closed.
    EXPECT_EQ(ask({"views"}).size(), 2u);
    const std::string& heard = vessa_->err();
    EXPECT_EQ(count(heard, "message=Prompt { prompt: 1, report: Shown("), 1) << heard;
    EXPECT_EQ(count(heard, "message=Prompt { prompt: 1, report: Closed }"), 0) << heard;
    sign();
    both_end();
    EXPECT_EQ(count(app_end_.err, "a prompt's dialog is shown in the program's app"), 1) << app_end_.err;
    EXPECT_EQ(count(app_end_.err, "Vessa asked for a prompt that shows already prompt=1"), 1) << app_end_.err;
}

TEST_F(Hostile, AWindowNumberAskedForTwiceGivesOneWindowAndTheSecondRequestIsRefusedAtOnce) {
    start("window-twice", "the window is asked for twice");
    EXPECT_EQ(ask({"views"}).size(), 1u);
    const std::string& heard = vessa_->err();
    EXPECT_EQ(count(heard, "message=WindowOpened { window: 1,"), 1) << heard;
    EXPECT_EQ(count(heard, "message=WindowRefused { window: 1,"), 1) << heard;
    sign();
    both_end();
    EXPECT_EQ(count(vessa_end_.err, "message=WindowClosed { window: 1 }"), 1) << vessa_end_.err;
    EXPECT_EQ(count(app_end_.err, "a window was made for the view"), 1) << app_end_.err;
    EXPECT_EQ(count(app_end_.err, "Vessa asked for a window that is open already window=1"), 1) << app_end_.err;
}

}  // namespace
}  // namespace end_to_end
