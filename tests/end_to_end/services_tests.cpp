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

class Services : public EndToEnd {
protected:
    // Starts vessa-peer playing `scenario` and Notes.app as Vessa launches it, with `settings` for
    // the desktop; waits until Vessa says `ready`.
    void start(const std::string& scenario, const std::string& ready, const std::string& settings = "") {
        program_app("/nonexistent/Vessa.app");
        vessa_ = start_vessa({"--scenario", scenario});
        std::map<std::string, std::string> more;
        if (!settings.empty()) more[headless::control::settings_variable] = settings;
        app_ = start_app({"--launched-by-vessa"}, more);
        ASSERT_TRUE(vessa_->wait_for_err(ready, limit)) << vessa_->err() << app_->err();
        ASSERT_TRUE(app_->wait_for_err("Vessa welcomed the program's app", limit)) << app_->err();
        auto user = headless::control::Client::connect(control_);
        ASSERT_TRUE(user) << user.error();
        user_.emplace(*std::move(user));
    }

    Words ask(const Words& words) {
        auto answer = user_->request(words);
        EXPECT_TRUE(answer) << answer.error();
        EXPECT_TRUE(answer && answer->ok) << headless::control::line_of(words) << ": "
                                          << (answer && !answer->words.empty() ? answer->words[0] : "");
        return answer ? answer->words : Words{};
    }

    // Asks again until the answer satisfies `holds`; the last answer.
    Words until(const Words& words, const std::function<bool(const Words&)>& holds) {
        auto give_up = std::chrono::steady_clock::now() + limit;
        while (true) {
            auto answer = ask(words);
            if (holds(answer) || std::chrono::steady_clock::now() >= give_up) return answer;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Both processes end by themselves, with status 0.
    void both_end() {
        app_end_ = finish(*app_);
        vessa_end_ = finish(*vessa_);
        EXPECT_EQ(app_end_.status, 0) << app_end_.err;
        EXPECT_EQ(vessa_end_.status, 0) << vessa_end_.err << app_end_.err;
    }

    std::unique_ptr<vessa_testing::Running> vessa_;
    std::unique_ptr<vessa_testing::Running> app_;
    std::optional<headless::control::Client> user_;
    vessa_testing::Finished app_end_;
    vessa_testing::Finished vessa_end_;
};

// --- File dialogs ---

struct Dialog {
    std::string number;
    std::string kind;
    std::string parent;
};

// The dialogs of a `file-dialogs` answer: each begins with "dialog NUMBER KIND parent VIEW".
std::vector<Dialog> dialogs_of(const Words& words) {
    std::vector<Dialog> dialogs;
    for (std::size_t i = 0; i + 4 < words.size(); ++i) {
        if (words[i] == "dialog" && words[i + 3] == "parent") {
            dialogs.push_back({words[i + 1], words[i + 2], words[i + 4]});
            i += 4;
        }
    }
    return dialogs;
}

TEST_F(Services, FileDialogsOfEveryKindAreAnsweredCancelledAndWithdrawn) {
    start("file-dialogs", "the dialogs' window is open");
    auto views = ask({"views"});
    ASSERT_EQ(views.size(), 1u);
    const std::string view = views[0];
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
    ask({"answer-file-dialog", shown[1].number, "path", "/tmp/c.txt", "path", "/tmp/a.txt", "path", "/tmp/b.txt"});
    ask({"answer-file-dialog", shown[2].number, "path", "/tmp/photos"});
    ask({"answer-file-dialog", shown[3].number, "path", "/tmp/saved.txt"});
    ASSERT_TRUE(vessa_->wait_for_err("the file dialog is answered dialog=4", limit)) << vessa_->err();

    // The user cancels each.
    shown = four();
    ASSERT_EQ(shown.size(), 4u);
    for (const auto& dialog : shown) ask({"answer-file-dialog", dialog.number});
    ASSERT_TRUE(vessa_->wait_for_err("the file dialog is answered dialog=8", limit)) << vessa_->err();

    // Vessa withdraws four while they show: they leave the screen, and only the last dialog of
    // the play is left for the user.
    auto last = dialogs_of(until({"file-dialogs"}, [](const Words& w) {
        auto dialogs = dialogs_of(w);
        return dialogs.size() == 1 && dialogs[0].kind == "open-file" && dialogs[0].parent == "none";
    }));
    ASSERT_EQ(last.size(), 1u);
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
    for (int withdrawn = 9; withdrawn <= 12; ++withdrawn) {
        EXPECT_EQ(count(served, fmt::format("the file dialog is withdrawn dialog={}", withdrawn)), 1) << served;
        EXPECT_EQ(count(served, fmt::format("FileDialogClosed {{ dialog: {},", withdrawn)), 0) << served;
    }
    EXPECT_EQ(count(served, "FileDialogClosed"), 9) << served;
}

TEST_F(Services, WithoutFileDialogsEveryDialogFailsAtOnce) {
    program_app("/nonexistent/Vessa.app");
    vessa_ = start_vessa({"--scenario", "file-dialogs"});
    app_ = start_app({"--launched-by-vessa"}, {{headless::control::settings_variable, "service file-dialogs off"}});
    // The play would wait for dialogs to withdraw; Vessa is stopped instead, and the app goes with it.
    ASSERT_TRUE(vessa_->wait_for_err("the file dialog is answered dialog=8", limit)) << vessa_->err();
    vessa_->signal(SIGTERM);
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
    start("quit-cancelled-then-allowed", "the program keeps its app when the user quits");
    ask({"quit"});
    ASSERT_TRUE(vessa_->wait_for_err("the program lets its app go when the user quits", limit)) << vessa_->err();
    auto answers = until({"answers"}, [](const Words& w) { return !w.empty(); });
    EXPECT_EQ(answers, (Words{"exit", "0", "false"}));
    EXPECT_EQ(ask({"quit-called"}), Words{"false"});

    ask({"quit"});
    both_end();
    EXPECT_EQ(count(vessa_end_.err, "message=QuitRequested"), 2) << vessa_end_.err;
    EXPECT_EQ(count(vessa_end_.err, "the program's app went away"), 1) << vessa_end_.err;
}

}  // namespace
}  // namespace end_to_end
