// Every way the connection ends, each with its exact reason, and the window process's status 0.

#include <signal.h>

#include "encoding.h"
#include "end_to_end.h"

namespace end_to_end {
namespace {

struct Ending {
    const char* name;
    std::vector<std::string> vessa;  // vessa-peer's arguments
    std::string reason;
    bool killed_once_welcomed = false;
    int signal_to_app_once_welcomed = 0;  // a logout's SIGTERM, a terminal's SIGINT
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

class Endings : public EndToEnd, public ::testing::WithParamInterface<Ending> {};

TEST_P(Endings, EndTheWindowProcessWithTheirReasonAndStatusZero) {
    const Ending& ending = GetParam();
    program_app("/nonexistent/Vessa.app");
    auto vessa = start_vessa(ending.vessa);
    auto app = start_app({"--launched-by-vessa"});
    if (ending.killed_once_welcomed || ending.signal_to_app_once_welcomed != 0) {
        ASSERT_TRUE(app->wait_for_err("Vessa welcomed the program's app name=Notes", limit)) << app->err();
        if (ending.killed_once_welcomed) vessa->signal(SIGKILL);
        if (ending.signal_to_app_once_welcomed != 0) app->signal(ending.signal_to_app_once_welcomed);
    }
    auto ended = finish(*app);
    EXPECT_EQ(ended.status, 0);
    EXPECT_EQ(count(ended.err, end_line(ending.reason)), 1) << ended.err;

    auto served = finish(*vessa);
    EXPECT_EQ(served.status, ending.killed_once_welcomed ? 128 + SIGKILL : 0) << served.err;
    EXPECT_EQ(count(served.err, "a program's app says hello session=1"), 1) << served.err;
    if (ending.signal_to_app_once_welcomed != 0) {
        EXPECT_EQ(count(served.err, "the program's app went away session=1"), 1) << served.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, Endings,
    ::testing::Values(
        Ending{"ProgramEnded", {"--scenario", "end-at-once"}, "the program ended"},
        Ending{"Refusal",
               {"--refuse", "this Vessa does not know the program", "--exit-when-idle"},
               "Vessa refused it: this Vessa does not know the program"},
        Ending{"WelcomeWithoutPort", {"--scenario", "welcome-without-port"}, "Vessa's welcome brought no port"},
        Ending{"AnotherProtocolVersion",
               {"--scenario", "another-version"},
               "Vessa speaks the window protocol 8 and this app 9: its app is written again at its next launch "
               "through Vessa"},
        Ending{"UndecodableMessage",
               {"--scenario", "unreadable"},
               "Vessa sent what this build cannot read: " +
                   std::string(vessa_window_messages::describe(vessa_window_messages::WireError::UnknownCase))},
        Ending{"VessaKilledMidSession", {"--scenario", "hold"}, "Vessa is gone", true},
        // Ended in order, as every other ending: the connection closes, the status is 0.
        Ending{"SigtermToTheApp", {"--scenario", "hold"}, "SIGTERM asked it to end", false, SIGTERM},
        Ending{"SigintToTheApp", {"--scenario", "hold"}, "SIGINT asked it to end", false, SIGINT}),
    [](const auto& info) { return std::string(info.param.name); });

// A session that names a display that does not open. Left to choose, the window process says so,
// naming the display, and serves on the headless desktop; told to use GTK, it ends with status 1
// and says why.
class DisplayThatDoesNotOpen : public EndToEnd {
protected:
    // A display number that no X server of this machine has.
    const std::string display_ = ":64999";
};

TEST_F(DisplayThatDoesNotOpen, WithTheEmbedderUnsetTheAppWarnsAndRunsHeadless) {
    program_app("/nonexistent/Vessa.app");
    auto vessa = start_vessa({"--scenario", "end-at-once"});
    auto app = start_app({"--launched-by-vessa"}, {{"DISPLAY", display_}});
    auto ended = finish(*app);
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_EQ(count(ended.err,
                    "the display does not open, so the program's app runs on the headless desktop display=\"" +
                        display_ + "\""),
              1)
        << ended.err;
    EXPECT_EQ(count(ended.err, end_line("the program ended")), 1) << ended.err;
    EXPECT_EQ(finish(*vessa).status, 0);
}

TEST_F(DisplayThatDoesNotOpen, WithGtkAskedForTheAppEndsWithStatusOneNamingTheDisplay) {
    program_app("/nonexistent/Vessa.app");
    auto app = start_app({"--launched-by-vessa"}, {{"DISPLAY", display_}, {"VESSA_EMBEDDER", "gtk"}});
    auto ended = finish(*app);
    EXPECT_EQ(ended.status, 1) << ended.err;
    auto at = ended.err.find("the program's app has no desktop error=");
    ASSERT_NE(at, std::string::npos) << ended.err;
    std::string line = ended.err.substr(at, ended.err.find('\n', at) - at);
    EXPECT_NE(line.find("GTK cannot open the display"), std::string::npos) << line;
    EXPECT_NE(line.find(display_), std::string::npos) << line;
    EXPECT_EQ(count(ended.err, "Gtk-CRITICAL"), 0) << ended.err;
}

}  // namespace
}  // namespace end_to_end
