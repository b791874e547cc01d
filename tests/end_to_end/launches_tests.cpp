// Who launched the program's app, what its hello says, and what the user opened on the way.

#include <servers/bootstrap.h>
#include <signal.h>

#include "end_to_end.h"
#include "from_window.h"
#include "log.h"
#include "os/macos/ports.h"

namespace end_to_end {
namespace {

namespace messages = vessa_window_messages;

std::string hello_line(messages::LaunchReason launched_for, messages::OpenRequest opened = {}) {
    messages::FromWindow hello =
        messages::Hello{*messages::ProgramId::parse("dev.vessa.notes"), std::move(launched_for), std::move(opened)};
    return "a program's app says hello session=1 hello=" + messages::debug_form(hello) + "\n";
}

TEST_F(EndToEnd, LaunchedByVessaWithNoVessaTheAppEndsAtOnceWithTheLookUpError) {
    auto never_written = folder_.path() / "vessa.log";
    program_app(vessa_app("serve").string());
    auto app = start_app({"--launched-by-vessa"}, {{"VESSA_PEER_LOG", never_written.string()}});
    auto ended = finish(*app);
    EXPECT_EQ(ended.status, 0);
    std::string reason = "no Vessa: " + messages::SystemError::of_call("bootstrap_look_up", BOOTSTRAP_UNKNOWN_SERVICE).text;
    EXPECT_EQ(count(ended.err, end_line(reason)), 1) << ended.err;
    EXPECT_EQ(count(ended.err, "launcher=Vessa"), 1) << ended.err;
    // Vessa launched the app, so it is not started again.
    EXPECT_EQ(count(ended.err, "starting one"), 0) << ended.err;
    EXPECT_FALSE(std::filesystem::exists(never_written));
}

TEST_F(EndToEnd, AUserLaunchWhoseSystemAppCannotStartEndsWithTheStartError) {
    std::string missing = (folder_.path() / "no such vessa").string();
    program_app(missing);
    auto ended = finish(*start_app());
    EXPECT_EQ(ended.status, 0);
    EXPECT_EQ(count(ended.err, end_line("no Vessa: could not start " + missing + ": No such file or directory")), 1)
        << ended.err;
}

class UserLaunches : public EndToEnd, public ::testing::WithParamInterface<bool> {};

// The system's app is Vessa.app (settings in its bundle) or the bare vessa-peer (settings in the
// environment that the window process passes on).
TEST_P(UserLaunches, StartTheSystemAppOnceHiddenAndAreWelcomed) {
    bool bundle = GetParam();
    std::string vessa = bundle ? vessa_app("end-at-once").string() : vessa_testing::build_path("bin/vessa-peer");
    std::map<std::string, std::string> settings;
    if (!bundle) settings = {{"VESSA_DATA_FOLDER", data_folder_}, {"VESSA_PEER_SCENARIO", "end-at-once"}};
    auto launch = launch_as_user(vessa, settings);

    EXPECT_EQ(launch.app.status, 0);
    const auto& log = launch.app.err;
    EXPECT_EQ(count(log, "launcher=User"), 1) << log;
    EXPECT_EQ(count(log, "no Vessa answers: starting one, hidden vessa=" + vessa::log::quote_if_needed(vessa) + "\n"), 1)
        << log;
    EXPECT_EQ(count(log, "Vessa welcomed the program's app name=Notes"), 1) << log;
    EXPECT_EQ(count(log, end_line("the program ended")), 1) << log;

    const auto& served = launch.vessa_log;
    EXPECT_EQ(count(served, "Vessa starts"), 1) << served;
    EXPECT_EQ(count(served, "arguments=--launcher-closed scenario=end-at-once"), 1) << served;
    EXPECT_EQ(count(served, hello_line(messages::launch_reason::UserOpened{})), 1) << served;
    EXPECT_EQ(count(served, "the program's app went away session=1"), 1) << served;
    EXPECT_EQ(count(served, "Vessa ends"), 1) << served;
}

INSTANTIATE_TEST_SUITE_P(SystemApp, UserLaunches, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Bundle" : "PlainExecutable"; });

// A Ctrl-C in the terminal of a user-launched app goes to the app's process group. The Vessa that
// the app started (a plain executable) is not part of it: it keeps serving the other program apps,
// and ends only once the last one is gone.
TEST_F(EndToEnd, ACtrlCToAUserLaunchedAppLeavesTheVessaItStartedServing) {
    program_app(vessa_testing::build_path("bin/vessa-peer"));
    FifoLog vessa_log(folder_.path() / "vessa.log");
    std::map<std::string, std::string> settings{{"VESSA_DATA_FOLDER", data_folder_},
                                                {"VESSA_PEER_SCENARIO", "serve"},
                                                {"VESSA_PEER_LOG", vessa_log.path().string()}};
    auto first = start_app({}, settings);
    ASSERT_TRUE(first->wait_for_err("Vessa welcomed the program's app", limit)) << first->err();
    // The control channel is the first app's.
    settings["VESSA_HEADLESS_CONTROL"] = "";
    auto second = start_app({}, settings);
    ASSERT_TRUE(second->wait_for_err("Vessa welcomed the program's app", limit)) << second->err();

    first->signal_group(SIGINT);
    auto interrupted = finish(*first);
    EXPECT_EQ(interrupted.status, 0);
    EXPECT_EQ(count(interrupted.err, end_line("SIGINT asked it to end")), 1) << interrupted.err;

    // Vessa still serves: a new app finds it and is welcomed, and the earlier one is still served.
    auto third = start_app({}, settings);
    ASSERT_TRUE(third->wait_for_err("Vessa welcomed the program's app", limit)) << third->err();
    for (auto* app : {second.get(), third.get()}) {
        app->signal(SIGTERM);
        auto stopped = finish(*app);
        EXPECT_EQ(stopped.status, 0);
        EXPECT_EQ(count(stopped.err, "starting one"), 0) << stopped.err;
        EXPECT_EQ(count(stopped.err, end_line("SIGTERM asked it to end")), 1) << stopped.err;
    }

    // It ends once its last app is gone, never told to stop.
    std::string served = vessa_log.read_until_closed();
    EXPECT_EQ(count(served, "Vessa starts"), 1) << served;
    EXPECT_EQ(count(served, "Vessa is asked to stop"), 0) << served;
    for (int session : {1, 2, 3}) {
        EXPECT_EQ(count(served, "the program's app went away session=" + std::to_string(session) + "\n"), 1) << served;
    }
    EXPECT_EQ(count(served, "Vessa ends"), 1) << served;
}

TEST_F(EndToEnd, VessaLaunchesAProgramAppThatSaysTheProgramRuns) {
    program_app("/nonexistent/Vessa.app");
    auto vessa = start_vessa({"--scenario", "end-at-once", "--launch", notes_.string()}, false);
    // The app's log goes where Vessa's goes.
    auto served = finish(*vessa);
    EXPECT_EQ(served.status, 0) << served.err;
    EXPECT_EQ(count(served.err, "launcher=Vessa"), 1) << served.err;
    EXPECT_EQ(count(served.err, hello_line(messages::launch_reason::ProgramRunning{})), 1) << served.err;
    EXPECT_EQ(count(served.err, end_line("the program ended")), 1) << served.err;
    EXPECT_EQ(count(served.err, "a program's app that Vessa launched ended pid="), 1) << served.err;
    EXPECT_NE(served.err.find(" status=0\n"), std::string::npos) << served.err;
}

TEST_F(EndToEnd, ANotificationClickedBeforeTheAppFoundVessaIsWhyItWasLaunched) {
    auto launch = launch_as_user(vessa_app("notification-click"));
    EXPECT_EQ(launch.app.status, 0);
    EXPECT_EQ(count(launch.app.err, end_line("the program ended")), 1) << launch.app.err;
    auto clicked = messages::launch_reason::NotificationActivated{{"welcome", std::nullopt, std::nullopt}};
    EXPECT_EQ(count(launch.vessa_log, hello_line(clicked)), 1) << launch.vessa_log;
    // The clicks after the first come right after the welcome, oldest first.
    EXPECT_EQ(count(launch.vessa_log, "the clicks from before the welcome came in order"), 1) << launch.vessa_log;
    EXPECT_EQ(count(launch.vessa_log, "typed early"), 0) << launch.vessa_log;
    EXPECT_EQ(count(launch.vessa_log, "Vessa ends"), 1) << launch.vessa_log;
}

// Before the hello they travel in it, between hello and welcome right after the welcome, later at
// once; the scenario checks the order, the log shows it.
TEST_F(EndToEnd, FilesOpenedBeforeTheHelloBeforeTheWelcomeAndAfterIt) {
    auto launch = launch_as_user(vessa_app("opened-files"));
    EXPECT_EQ(launch.app.status, 0);
    EXPECT_EQ(count(launch.app.err, end_line("the program ended")), 1) << launch.app.err;

    const auto& served = launch.vessa_log;
    EXPECT_EQ(count(served, "the scenario failed"), 0) << served;
    EXPECT_EQ(count(served, "Vessa ends scenario=opened-files"), 1) << served;
    messages::OpenRequest before{{data_folder_ + "/before hello.txt"}, {"https://vessa.dev/before"}};
    EXPECT_EQ(count(served, hello_line(messages::launch_reason::UserOpened{}, before)), 1) << served;
    auto opened = [&](const std::string& file) {
        return served.find("heard session=1 message=" +
                           messages::debug_form(messages::FromWindow(messages::from_window::Opened{{{file}, {}}})));
    };
    auto between = opened(data_folder_ + "/before welcome.txt");
    auto after = opened(data_folder_ + "/after welcome.txt");
    ASSERT_NE(between, std::string::npos) << served;
    ASSERT_NE(after, std::string::npos) << served;
    EXPECT_LT(served.find("sending session=1 message=Welcome"), between);
    EXPECT_LT(between, after);
}

}  // namespace
}  // namespace end_to_end
