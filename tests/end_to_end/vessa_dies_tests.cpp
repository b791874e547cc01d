// Vessa killed at each step of a session: the window process notices that its service is gone,
// ends in order with "Vessa is gone" and status 0, and leaves no process behind, whatever it was
// doing (waiting for the welcome, showing windows, holding a live resize for its picture, showing
// a file dialog and a prompt, holding notifications for the user's permission).

#include <signal.h>

#include "end_to_end.h"

namespace end_to_end {
namespace {

struct Death {
    const char* name;
    std::string scenario;
    // What the user does once Vessa says `ready` (nothing when empty); VIEW is the one view.
    std::string ready;
    std::vector<std::string> user_does;
    // Lines of the window process's log, each with how often it must appear.
    std::vector<std::pair<std::string, int>> app_log;
};

void PrintTo(const Death& death, std::ostream* out) { *out << death.name; }

class VessaDies : public EndToEnd, public ::testing::WithParamInterface<Death> {};

TEST_P(VessaDies, TheWindowProcessEndsInOrderWithVessaIsGone) {
    const Death& death = GetParam();
    program_app("/nonexistent/Vessa.app");
    auto vessa = start_vessa({"--scenario", death.scenario});
    auto app = start_app({"--launched-by-vessa"}, {{"VESSA_LOG", "warn,vessa_window=debug,vessa_program_window=info,vessa_peer=info"}});
    if (!death.user_does.empty()) {
        ASSERT_TRUE(vessa->wait_for_err(death.ready, limit)) << vessa->err() << app->err();
        auto user = headless::control::Client::connect(control_);
        ASSERT_TRUE(user) << user.error();
        auto words = death.user_does;
        for (auto& word : words) {
            if (word != "VIEW") continue;
            auto views = user->request({"views"});
            ASSERT_TRUE(views && views->ok && views->words.size() == 1);
            word = views->words[0];
        }
        // The app may end before it answers: Vessa dies while it carries this out.
        (void)user->request(words);
    }
    auto served = finish(*vessa);
    EXPECT_EQ(served.status, 128 + SIGKILL) << served.err;
    EXPECT_EQ(count(served.err, "Vessa dies"), 1) << served.err;

    auto ended = finish(*app);
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_EQ(count(ended.err, "the program's app ends"), 1) << ended.err;
    EXPECT_EQ(count(ended.err, end_line("Vessa is gone")), 1) << ended.err;
    for (const auto& [line, times] : death.app_log) EXPECT_EQ(count(ended.err, line), times) << line << "\n" << ended.err;
    // Nothing is sent to a Vessa that is gone: the windows that close after the end tell nobody.
    auto after_end = ended.err.substr(std::min(ended.err.size(), ended.err.find("the program's app ends")));
    EXPECT_EQ(count(after_end, "Vessa did not take a message"), 0) << ended.err;
    EXPECT_TRUE(group_gone(app->pid()));
}

INSTANTIATE_TEST_SUITE_P(
    AtEachStep, VessaDies,
    ::testing::Values(
        Death{"BeforeTheWelcome", "die-before-welcome", "", {}, {{"Vessa welcomed", 0}, {"saying hello to Vessa", 1}}},
        Death{"WithTwoWindowsOpen",
              "die-with-windows",
              "",
              {},
              {{"a window was made for the view", 2}}},
        // The main thread holds the resize for Vessa's picture; Vessa's death ends the wait at
        // once, not at the bound.
        Death{"DuringALiveResizeWait",
              "die-in-resize",
              "the window is ready to be resized",
              {"resize", "VIEW", "700", "450"},
              {{"the resize ended with the connection window=1 size=1400x900", 1}, {"the resize gave up", 0}}},
        Death{"WithAFileDialogAndAPromptOpen",
              "die-with-dialogs",
              "",
              {},
              {{"a prompt's dialog is shown in the program's app", 1}}},
        Death{"WhileNotificationsWaitForPermission", "die-with-notifications-queued", "", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace end_to_end
