// The program's services: what Vessa (vessa-peer) asks for is shown on the desktop, the test acts
// as the user through the control channel, and Vessa hears the answers.

#include <fmt/format.h>

#include <csignal>
#include <thread>

#include "end_to_end.h"
#include "headless/control.h"

namespace end_to_end {
namespace {

using Words = std::vector<std::string>;

// Each test starts a scenario, waits for a line in Vessa's log that marks its next step, acts as
// the user with ask, and lets both processes end. The logs kept in vessa_end_ and app_end_ are
// then searched as a whole, which is what makes exact counts and checks that something was never
// said meaningful.
class Services : public Served {
protected:
    // Starts vessa-peer playing `scenario` and Notes.app as Vessa launches it, with `settings` for
    // the desktop; waits until Vessa says `ready`.
    void start(const std::string& scenario, const std::string& ready, const std::string& settings = "") {
        std::map<std::string, std::string> more;
        // With empty settings the variable is left out of the map altogether, rather than being
        // passed on as an empty value.
        if (!settings.empty()) more[headless::control::settings_variable] = settings;
        start_served(scenario, ready, more);
        // The `ready` line comes from Vessa's log, so it does not show that the app has handled
        // its welcome; the app's own log is awaited as well.
        ASSERT_TRUE(app_->wait_for_err("Vessa welcomed the program's app", limit)) << app_->err();
    }

    // Asks again until the answer satisfies `holds`; the last answer.
    Words until(const Words& words, const std::function<bool(const Words&)>& holds) {
        // The answer is judged before the clock, so at least one request is made. Past the limit
        // the last answer comes back without a recorded failure, so a caller that depends on the
        // condition has to check the words it gets.
        auto give_up = std::chrono::steady_clock::now() + limit;
        while (true) {
            auto answer = ask(words);
            if (holds(answer) || std::chrono::steady_clock::now() >= give_up) return answer;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

};

// --- File dialogs ---

struct Dialog {
    // Kept as text because it goes straight back to the desktop as the first argument of
    // answer-file-dialog.
    std::string number;
    std::string kind;
    // The view that the dialog belongs to, or "none" when it stands on its own.
    std::string parent;
};

// The dialogs of a `file-dialogs` answer: each begins with "dialog NUMBER KIND parent VIEW".
std::vector<Dialog> dialogs_of(const Words& words) {
    std::vector<Dialog> dialogs;
    // The bound keeps words[i + 4] inside the answer, so a header cut short at the end is passed
    // over. With "dialog 1 open-file parent none" at i = 0, the entry is taken, i becomes 4, and
    // the loop's own step moves on to 5. Words that begin no header are skipped one at a time.
    for (std::size_t i = 0; i + 4 < words.size(); ++i) {
        if (words[i] == "dialog" && words[i + 3] == "parent") {
            dialogs.push_back({words[i + 1], words[i + 2], words[i + 4]});
            i += 4;
        }
    }
    return dialogs;
}

// The play numbers its dialogs in order through the whole test: 1 to 4 are answered, 5 to 8
// cancelled, 9 to 12 withdrawn by Vessa, and 13 is given something that is not a file.
TEST_F(Services, FileDialogsOfEveryKindAreAnsweredCancelledAndWithdrawn) {
    start("file-dialogs", "the dialogs' window is open");
    auto views = ask({"views"});
    ASSERT_EQ(views.size(), 1u);
    const std::string view = views[0];
    // Dialogs reach the desktop in their own time, so this polls until exactly four are listed.
    // The size is asserted after each call, because a timeout would hand back some other number
    // and the indexing below needs four.
    auto four = [&] { return dialogs_of(until({"file-dialogs"}, [](const Words& w) { return dialogs_of(w).size() == 4; })); };

    // The user picks in each: the first and third belong to the window, the last names a window
    // that is gone and so stands on its own.
    auto shown = four();
    ASSERT_EQ(shown.size(), 4u);
    const std::vector<std::string> kinds{"open-file", "open-files", "open-folder", "save-file"};
    const std::vector<std::string> parents{view, "none", view, "none"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(shown[i].kind, kinds[i]);
        EXPECT_EQ(shown[i].parent, parents[i]) << kinds[i];
    }
    ask({"answer-file-dialog", shown[0].number, "path", "/tmp/Shopping list.txt"});
    // The paths are deliberately out of alphabetical order: the answer expected below lists c, a,
    // b again, so sorting them anywhere on the way would fail the test.
    ask({"answer-file-dialog", shown[1].number, "path", "/tmp/c.txt", "path", "/tmp/a.txt", "path", "/tmp/b.txt"});
    ask({"answer-file-dialog", shown[2].number, "path", "/tmp/photos"});
    ask({"answer-file-dialog", shown[3].number, "path", "/tmp/saved.txt"});
    ASSERT_TRUE(vessa_->wait_for_err("the file dialog is answered dialog=4", limit)) << vessa_->err();

    // The user cancels each.
    shown = four();
    ASSERT_EQ(shown.size(), 4u);
    // An answer with no path after the number is a cancel. Vessa hears it as Ok with an empty
    // list, not as an error.
    for (const auto& dialog : shown) ask({"answer-file-dialog", dialog.number});
    ASSERT_TRUE(vessa_->wait_for_err("the file dialog is answered dialog=8", limit)) << vessa_->err();

    // Vessa withdraws four while they show: they leave the screen, and only the last dialog of
    // the play is left for the user.
    auto last = dialogs_of(until({"file-dialogs"}, [](const Words& w) {
        // The count alone would not do, as a group of four that is only partly shown or withdrawn
        // could also leave one dialog on the screen. The kind and the missing parent are checked
        // along with it.
        auto dialogs = dialogs_of(w);
        return dialogs.size() == 1 && dialogs[0].kind == "open-file" && dialogs[0].parent == "none";
    }));
    ASSERT_EQ(last.size(), 1u);
    // A pick that is a web address has no file path, so it must come back as a failure and not as
    // an empty pick, which would look like a cancel.
    ask({"answer-file-dialog", last[0].number, "url", "https://vessa.dev/not-a-file"});
    both_end();

    const std::string& served = vessa_end_.err;
    for (const char* answer : {
             R"(FileDialogClosed { dialog: 1, picked: Ok(["/tmp/Shopping list.txt"]) })",
             R"(FileDialogClosed { dialog: 2, picked: Ok(["/tmp/c.txt", "/tmp/a.txt", "/tmp/b.txt"]) })",
             R"(FileDialogClosed { dialog: 3, picked: Ok(["/tmp/photos"]) })",
             R"(FileDialogClosed { dialog: 4, picked: Ok(["/tmp/saved.txt"]) })",
             R"(FileDialogClosed { dialog: 5, picked: Ok([]) })",
             R"(FileDialogClosed { dialog: 6, picked: Ok([]) })",
             R"(FileDialogClosed { dialog: 7, picked: Ok([]) })",
             R"(FileDialogClosed { dialog: 8, picked: Ok([]) })",
             R"(FileDialogClosed { dialog: 13, picked: Err(Failed("the system gave a pick without a path")) })",
         }) {
        EXPECT_EQ(count(served, answer), 1) << answer << "\n" << served;
    }
    // A withdrawn dialog gets no answer at all: Vessa logs the withdrawal once and no
    // FileDialogClosed follows for that number.
    for (int withdrawn = 9; withdrawn <= 12; ++withdrawn) {
        EXPECT_EQ(count(served, fmt::format("the file dialog is withdrawn dialog={}", withdrawn)), 1) << served;
        EXPECT_EQ(count(served, fmt::format("FileDialogClosed {{ dialog: {},", withdrawn)), 0) << served;
    }
    // Eight answers for dialogs 1 to 8 and one for dialog 13 make nine, so no dialog was answered
    // twice and no unknown number was answered.
    EXPECT_EQ(count(served, "FileDialogClosed"), 9) << served;
}

// No user acts here: with the desktop's file dialogs switched off, the first two groups of four
// are refused one after another, which brings the play as far as dialog 8.
TEST_F(Services, WithoutFileDialogsEveryDialogFailsAtOnce) {
    program_app("/nonexistent/Vessa.app");
    vessa_ = start_vessa({"--scenario", "file-dialogs"});
    app_ = start_app({"--launched-by-vessa"}, {{headless::control::settings_variable, "service file-dialogs off"}});
    // The play would wait for dialogs to withdraw; Vessa is stopped instead, and the app goes with it.
    ASSERT_TRUE(vessa_->wait_for_err("the file dialog is answered dialog=8", limit)) << vessa_->err();
    vessa_->signal(SIGTERM);
    // The log is read only after Vessa has finished, so the counts below cover everything it
    // wrote.
    finish(*vessa_);
    EXPECT_EQ(finish(*app_).status, 0);
    for (int dialog = 1; dialog <= 8; ++dialog) {
        EXPECT_EQ(count(vessa_->err(),
                        fmt::format(R"(FileDialogClosed {{ dialog: {}, picked: Err(Failed("the system shows no file dialogs")) }})",
                                    dialog)),
                  1)
            << vessa_->err();
    }
}

// --- Quitting ---

TEST_F(Services, TheUserQuitsTheProgramSaysNoThenYes) {
    // The play refuses the first quit and allows the second. Waiting for its line about letting
    // the app go ensures that the second quit is not sent while the program would still refuse.
    start("quit-cancelled-then-allowed", "the program keeps its app when the user quits");
    ask({"quit"});
    ASSERT_TRUE(vessa_->wait_for_err("the program lets its app go when the user quits", limit)) << vessa_->err();
    // The refusal reaches the desktop on its own time, hence the polling. Its last word, "false",
    // is the answer that keeps the app running, and quit-called confirms that the app did not quit
    // by another way.
    auto answers = until({"answers"}, [](const Words& w) { return !w.empty(); });
    EXPECT_EQ(answers, (Words{"exit", "0", "false"}));
    EXPECT_EQ(ask({"quit-called"}), Words{"false"});

    ask({"quit"});
    both_end();
    EXPECT_EQ(count(vessa_end_.err, "message=QuitRequested"), 2) << vessa_end_.err;
    EXPECT_EQ(count(vessa_end_.err, "the program's app went away"), 1) << vessa_end_.err;
}

// --- Notifications ---

TEST_F(Services, ANotificationIsPostedClickedAndAnsweredWithAReply) {
    start("notifications", "message=NotificationPermission { state: NotAsked }");
    // The first post asks the user.
    until({"permission-prompts"}, [](const Words& w) { return w == Words{"1"}; });
    ask({"answer-permission", "grant"});
    // After the count "2", each action takes three words: its id, its label and the hint for a
    // typed reply. The action "ok" has "none" there because it takes no text, while "reply" has
    // "Say something".
    auto shown = until({"notifications"}, [](const Words& w) { return !w.empty(); });
    EXPECT_EQ(shown, (Words{"notification", "lunch", "Lunch", "at noon, in the garden", "silent", "false", "image", "none",
                            "actions", "2", "ok", "On my way", "none", "reply", "Reply", "Say something"}));
    ask({"click-notification", "lunch"});
    ask({"click-notification", "lunch", "action", "reply", "reply", "See you there"});
    both_end();

    const std::string& served = vessa_end_.err;
    // find gives the first match, so this compares the first Allowed message with the first post's
    // result: the post may succeed only after the user has granted permission.
    auto asked = served.find("message=NotificationPermission { state: Allowed }");
    auto posted = served.find("NotificationPosted { post: 1, posted: Ok(()) }");
    ASSERT_NE(asked, std::string::npos) << served;
    ASSERT_NE(posted, std::string::npos) << served;
    EXPECT_LT(asked, posted);
    auto clicked = served.find("the notification is clicked id=lunch action=none reply=none");
    auto replied = served.find("the notification is clicked id=lunch action=reply reply=typed");
    ASSERT_NE(clicked, std::string::npos) << served;
    ASSERT_NE(replied, std::string::npos) << served;
    EXPECT_LT(clicked, replied);
    EXPECT_EQ(count(served, "NotificationPosted { post: 2, posted: Ok(()) }"), 1) << served;
    EXPECT_EQ(count(served, "message=NotificationPermission { state: Allowed }"), 2) << served;
    EXPECT_EQ(count(served, "NotificationPermissionAnswered { request: 7, state: Allowed }"), 1) << served;
    // What the user typed is nobody's log's business.
    EXPECT_EQ(count(served + app_end_.err, "See you there"), 0);
    EXPECT_EQ(count(app_end_.err, "macOS's permission for the program's notifications state=granted"), 2) << app_end_.err;
}

// --- Menus ---

TEST_F(Services, MenuChoicesByItemAndShortcutAndContextMenusOnRightClicks) {
    start("menus", "the menu bar is set");
    auto views = ask({"views"});
    ASSERT_EQ(views.size(), 1u);
    const std::string view = views[0];
    // The menu bar reads "none" until the app sets one, so the first other answer is the whole bar
    // to compare.
    auto bar = until({"menu-bar"}, [](const Words& w) { return w != Words{"none"}; });
    // A submenu runs until its own "end", so the first "end" after "Find…" closes Find and leaves
    // copy inside Edit. Bold's shortcut 98+meta matches the key sent below as 98 with the
    // character b and meta held.
    const Words expected{"submenu", "1", "Notes", "true", "provided", "2", "about", "true", "separator", "3",
                         "provided", "4", "quit", "true", "end", "submenu", "10", "Edit", "true", "item", "11", "Bold",
                         "true", "checkbox", "1", "98+meta", "none", "submenu", "12", "Find", "true", "item", "13",
                         "Find…", "true", "plain", "0", "102+meta", "none", "end", "provided", "14", "copy", "true", "end"};
    EXPECT_EQ(bar, expected);

    // By item, then by its shortcut: the command key held, then B, which the program leaves.
    ask({"choose-menu-item", "13"});
    ASSERT_TRUE(vessa_->wait_for_err("the menu item is chosen id=13", limit)) << vessa_->err();
    ask({"key", view, "down", "458979", "8589934854"});
    ask({"key", view, "down", "458757", "98", "character", "b", "modifiers", "meta"});
    ask({"key", view, "up", "458757", "98", "modifiers", "meta"});
    ask({"key", view, "up", "458979", "8589934854"});
    ASSERT_TRUE(vessa_->wait_for_err("the menu item is chosen id=11", limit)) << vessa_->err();

    // A right click asks for a context menu where it happened; the user chooses, then dismisses.
    ask({"pointer", view, "down", "mouse", "120", "80", "device", "1", "buttons", "2"});
    // The menu is read while the button is still down, since the press alone asks for it. The
    // answer starts with the view and the position of the click.
    auto menu = until({"context-menu"}, [](const Words& w) { return w != Words{"none"}; });
    ASSERT_GE(menu.size(), 3u);
    EXPECT_EQ(Words(menu.begin(), menu.begin() + 3), (Words{view, "120", "80"}));
    ask({"choose-context-menu-item", "21"});
    ask({"pointer", view, "up", "mouse", "120", "80", "device", "1"});
    // The first menu must be closed before the next click, or the wait for anything but "none"
    // could be met by the old menu. The second click is at another position, so a stale menu would
    // also fail the comparison.
    ASSERT_TRUE(vessa_->wait_for_err("the context menu is closed menu=1 chosen=21", limit)) << vessa_->err();
    ask({"pointer", view, "down", "mouse", "30", "40", "device", "1", "buttons", "2"});
    menu = until({"context-menu"}, [](const Words& w) { return w != Words{"none"}; });
    ASSERT_GE(menu.size(), 3u);
    EXPECT_EQ(Words(menu.begin(), menu.begin() + 3), (Words{view, "30", "40"}));
    ask({"pointer", view, "up", "mouse", "30", "40", "device", "1"});
    ask({"dismiss-context-menu"});  // the program then ends
    both_end();

    const std::string& served = vessa_end_.err;
    EXPECT_EQ(count(served, "message=MenuBarChosen(13)"), 1) << served;
    EXPECT_EQ(count(served, "message=MenuBarChosen(11)"), 1) << served;
    // The two ways out differ only in the choice: picking item 21 closes menu 1 with Some(21), and
    // dismissing menu 2 still reports a close, with None.
    EXPECT_EQ(count(served, "ContextMenuClosed { menu: 1, chosen: Some(21) }"), 1) << served;
    EXPECT_EQ(count(served, "ContextMenuClosed { menu: 2, chosen: None }"), 1) << served;
}

}  // namespace
}  // namespace end_to_end
