// The window process against Vessa played by the test over the real transport.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "encoding.h"
#include "headless/desktop.h"
#include "log.h"
#include "vessa_played_by_test.h"
#include "window_process_harness.h"

namespace vessa_window {
namespace {

namespace messages = vessa_window_messages;
namespace from_window = messages::from_window;
namespace to_window = messages::to_window;
using testing::Heard;
using testing::VessaPlayedByTest;

class WindowProcess : public testing::WindowProcessHarness {
protected:
    // The hello, from a window process that Vessa launched.
    Heard hello(VessaPlayedByTest& vessa) {
        start(Launcher::Vessa);
        Heard hello = vessa.next();
        EXPECT_EQ(hello.port, 0);
        return hello;
    }

    // Welcomes the window process on a new port of the test's; returns that port's number.
    int welcome(VessaPlayedByTest& vessa, Heard& hello) {
        auto [port, right] = vessa.new_port();
        std::vector<messages::SendRight> rights;
        rights.push_back(std::move(right));
        VessaPlayedByTest::send(hello.ports.at(0), messages::Welcome{"Notes"}, std::move(rights));
        return port;
    }

    // The next message other than a report of the notification permission, which the welcome
    // and the app's coming to the front send on their own.
    static Heard next_but_permission(VessaPlayedByTest& vessa) {
        while (true) {
            Heard next = vessa.next();
            if (next.no_senders || !std::holds_alternative<from_window::NotificationPermission>(next.message())) return next;
        }
    }
};

TEST_F(WindowProcess, SaysHelloWithItsOwnPortAndIsWelcomed) {
    VessaPlayedByTest vessa(embedder_, bootstrap_name());
    Heard heard = hello(vessa);
    EXPECT_EQ(heard.id, 9);
    // Hello, "a.b", ProgramRunning, no files, no links.
    EXPECT_EQ(heard.bytes, (std::vector<uint8_t>{0x00, 0x03, 'a', '.', 'b', 0x00, 0x00, 0x00}));
    ASSERT_EQ(heard.ports.size(), 1u);

    welcome(vessa, heard);
    // The connection's steps are logged under the connection's own target.
    ASSERT_TRUE(embedder_.run_until([&] {
        return log().find("vessa_window::connection: Vessa welcomed the program's app name=Notes") != std::string::npos;
    }));
    EXPECT_NE(log().find("vessa_window::connection: saying hello to Vessa hello=Hello { program: ProgramId(\"a.b\")"),
              std::string::npos)
        << log();

    // The own port carries Vessa's messages from now on.
    VessaPlayedByTest::send(heard.ports.at(0), to_window::ProgramEnded{});
    ASSERT_TRUE(vessa.until_quit());
    EXPECT_NE(log().find(end_line("the program ended")), std::string::npos);
}

TEST_F(WindowProcess, KeepsTheLastRightOfTheWelcomeAndReleasesTheOthers) {
    VessaPlayedByTest vessa(embedder_, bootstrap_name());
    Heard heard = hello(vessa);
    std::vector<messages::SendRight> rights;
    std::vector<int> ports;
    for (int i = 0; i < 3; ++i) {
        auto [port, right] = vessa.new_port(/*notify_when_no_senders=*/i < 2);
        ports.push_back(port);
        rights.push_back(std::move(right));
    }
    VessaPlayedByTest::send(heard.ports.at(0), messages::Welcome{"Notes"}, std::move(rights));

    // The first two ports lose their only senders; a window request is answered on the third.
    VessaPlayedByTest::send(heard.ports.at(0), to_window::OpenWindow{.window = 5});
    std::vector<int> released;
    while (true) {
        Heard next = next_but_permission(vessa);
        if (next.no_senders) {
            released.push_back(next.port);
            continue;
        }
        EXPECT_EQ(next.port, ports[2]);
        auto answer = next.message();
        ASSERT_TRUE(std::holds_alternative<from_window::WindowOpened>(answer)) << messages::debug_form(answer);
        EXPECT_EQ(std::get<from_window::WindowOpened>(answer).window, 5u);
        break;
    }
    // What comes meanwhile (the welcome's permission report, the canvas taking the focus) is no release.
    embedder_.run_until([&] {
        auto gone = std::count_if(vessa.heard().begin(), vessa.heard().end(), [](const Heard& h) { return h.no_senders; });
        return static_cast<std::size_t>(gone) + released.size() >= 2;
    });
    for (auto& more : vessa.heard()) {
        if (more.no_senders) released.push_back(more.port);
    }
    std::sort(released.begin(), released.end());
    EXPECT_EQ(released, (std::vector<int>{ports[0], ports[1]}));
}

// Another user reference of the same send right.
messages::SendRight copy_of(const messages::SendRight& right) {
    EXPECT_EQ(mach_port_mod_refs(mach_task_self(), right.name(), MACH_PORT_RIGHT_SEND, 1), KERN_SUCCESS);
    return messages::SendRight::adopt(right.name());
}

struct Ending {
    const char* name;
    // What Vessa does after the hello.
    std::function<void(VessaPlayedByTest&, Heard&)> act;
    std::string reason;
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

class WindowProcessEndings : public WindowProcess, public ::testing::WithParamInterface<Ending> {};

TEST_P(WindowProcessEndings, EndTheProcessWithTheirReason) {
    VessaPlayedByTest vessa(embedder_, bootstrap_name());
    Heard heard = hello(vessa);
    GetParam().act(vessa, heard);
    ASSERT_TRUE(vessa.until_quit()) << log();
    EXPECT_NE(log().find(end_line(GetParam().reason)), std::string::npos) << log();
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, WindowProcessEndings,
    ::testing::Values(
        Ending{"WelcomeWithoutPort",
               [](VessaPlayedByTest&, Heard& hello) { VessaPlayedByTest::send(hello.ports.at(0), messages::Welcome{"Notes"}); },
               "Vessa's welcome brought no port"},
        // A null right is no port, and the app's own right handed back would keep it from ever
        // noticing Vessa's end: neither is taken.
        Ending{"WelcomeWithANullPort",
               [](VessaPlayedByTest&, Heard& hello) {
                   std::vector<messages::SendRight> rights;
                   rights.push_back(messages::SendRight::adopt(MACH_PORT_NULL));
                   VessaPlayedByTest::send(hello.ports.at(0), messages::Welcome{"Notes"}, std::move(rights));
               },
               "Vessa's welcome brought no port"},
        Ending{"WelcomeHandingTheAppItsOwnPort",
               [](VessaPlayedByTest&, Heard& hello) {
                   std::vector<messages::SendRight> rights;
                   rights.push_back(copy_of(hello.ports.at(0)));
                   VessaPlayedByTest::send(hello.ports.at(0), messages::Welcome{"Notes"}, std::move(rights));
               },
               "Vessa's welcome brought no port"},
        Ending{"Refusal",
               [](VessaPlayedByTest&, Heard& hello) {
                   VessaPlayedByTest::send(hello.ports.at(0), to_window::Refused{"the program is not installed"});
               },
               "Vessa refused it: the program is not installed"},
        Ending{"AnotherProtocolVersion",
               [](VessaPlayedByTest&, Heard& hello) {
                   VessaPlayedByTest::send(hello.ports.at(0), messages::Welcome{"Notes"}, {}, 8);
               },
               "Vessa speaks the window protocol 8 and this app 9: its app is written again at its next launch "
               "through Vessa"},
        Ending{"UndecodableMessage",
               [](VessaPlayedByTest&, Heard& hello) { VessaPlayedByTest::send_bytes(hello.ports.at(0), {0x63}); },
               "Vessa sent what this build cannot read: " +
                   std::string(messages::describe(messages::WireError::UnknownCase))},
        Ending{"VessaLetsGoOfItsRights", [](VessaPlayedByTest&, Heard& hello) { hello.ports.clear(); },
               "Vessa is gone"},
        Ending{"ProgramEndedAfterTheWelcome",
               [](VessaPlayedByTest& vessa, Heard& hello) {
                   auto [port, right] = vessa.new_port();
                   std::vector<messages::SendRight> rights;
                   rights.push_back(std::move(right));
                   VessaPlayedByTest::send(hello.ports.at(0), messages::Welcome{"Notes"}, std::move(rights));
                   VessaPlayedByTest::send(hello.ports.at(0), to_window::ProgramEnded{});
               },
               "the program ended"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowProcess, MessagesBeforeTheWelcomeAreDroppedWithAWarning) {
    VessaPlayedByTest vessa(embedder_, bootstrap_name());
    Heard heard = hello(vessa);
    VessaPlayedByTest::send(heard.ports.at(0), to_window::OpenWindow{.window = 3});
    VessaPlayedByTest::send(heard.ports.at(0), to_window::ProgramEnded{});
    ASSERT_TRUE(embedder_.run_until([&] {
        return log().find("vessa_window::connection: Vessa spoke before it welcomed the program's app message=OpenWindow") !=
               std::string::npos;
    }));
    int port = welcome(vessa, heard);
    // Nothing answers the dropped request: the first message after the welcome is this answer.
    VessaPlayedByTest::send(heard.ports.at(0), to_window::OpenWindow{.window = 4});
    Heard next = next_but_permission(vessa);
    EXPECT_EQ(next.port, port);
    auto answer = next.message();
    ASSERT_TRUE(std::holds_alternative<from_window::WindowOpened>(answer)) << messages::debug_form(answer);
    EXPECT_EQ(std::get<from_window::WindowOpened>(answer).window, 4u);
    EXPECT_FALSE(embedder_.quitting());
}

// The user's quit is the program's to answer; when the program ends first, the quit goes ahead.
TEST_F(WindowProcess, AQuitThatWaitsWhenTheProgramEndsGoesAhead) {
    VessaPlayedByTest vessa(embedder_, bootstrap_name());
    Heard heard = hello(vessa);
    int port = welcome(vessa, heard);
    ASSERT_TRUE(embedder_.run_until([&] { return log().find("Vessa welcomed") != std::string::npos; }));

    embedder_.desktop().quit();
    Heard asked = vessa.next();
    while (!std::holds_alternative<from_window::QuitRequested>(asked.message())) asked = vessa.next();
    EXPECT_EQ(asked.port, port);
    embedder_.run_until_idle();
    EXPECT_TRUE(embedder_.desktop().answers().empty());

    VessaPlayedByTest::send(heard.ports.at(0), to_window::ProgramEnded{});
    ASSERT_TRUE(embedder_.run_until([&] { return !embedder_.desktop().answers().empty(); })) << log();
    auto answers = embedder_.desktop().answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].question, "exit");
    EXPECT_TRUE(answers[0].handled);
    EXPECT_NE(log().find(end_line("the program ended")), std::string::npos) << log();
}

// A quit that the program allows ends the app as every other end does: logged with its reason.
// One it refuses changes nothing.
TEST_F(WindowProcess, AQuitThatTheProgramAllowsEndsTheAppWithItsReason) {
    VessaPlayedByTest vessa(embedder_, bootstrap_name());
    Heard heard = hello(vessa);
    welcome(vessa, heard);
    ASSERT_TRUE(embedder_.run_until([&] { return log().find("Vessa welcomed") != std::string::npos; }));

    for (auto response : {messages::AppExitResponse::Cancel, messages::AppExitResponse::Exit}) {
        embedder_.desktop().quit();
        Heard asked = vessa.next();
        while (!std::holds_alternative<from_window::QuitRequested>(asked.message())) asked = vessa.next();
        auto answered = embedder_.desktop().answers().size();
        VessaPlayedByTest::send(heard.ports.at(0), to_window::QuitAnswered{response});
        ASSERT_TRUE(embedder_.run_until([&] { return embedder_.desktop().answers().size() > answered; })) << log();
        EXPECT_EQ(embedder_.desktop().answers().back().handled, response == messages::AppExitResponse::Exit);
        if (response == messages::AppExitResponse::Cancel) {
            EXPECT_EQ(log().find("the program's app ends"), std::string::npos) << log();
        }
    }
    EXPECT_NE(log().find(end_line("the user quit the app and the program allowed it")), std::string::npos) << log();
    EXPECT_TRUE(embedder_.quitting());
}

// The Welcome's port is its last real right: a null right and the app's own right handed back are
// passed over, and the own right is let go, so that the app still notices when Vessa lets go of
// its port.
TEST_F(WindowProcess, ANullRightAndItsOwnRightAreNotTheWelcomesPort) {
    VessaPlayedByTest vessa(embedder_, bootstrap_name());
    Heard heard = hello(vessa);
    auto [port, right] = vessa.new_port();
    std::vector<messages::SendRight> rights;
    rights.push_back(std::move(right));
    rights.push_back(copy_of(heard.ports.at(0)));
    rights.push_back(messages::SendRight::adopt(MACH_PORT_NULL));
    VessaPlayedByTest::send(heard.ports.at(0), messages::Welcome{"Notes"}, std::move(rights));
    VessaPlayedByTest::send(heard.ports.at(0), to_window::OpenWindow{.window = 2});
    Heard next = next_but_permission(vessa);
    EXPECT_EQ(next.port, port);
    auto answer = next.message();
    ASSERT_TRUE(std::holds_alternative<from_window::WindowOpened>(answer)) << messages::debug_form(answer);
    EXPECT_EQ(std::get<from_window::WindowOpened>(answer).window, 2u);

    heard.ports.clear();
    ASSERT_TRUE(vessa.until_quit()) << log();
    EXPECT_NE(log().find(end_line("Vessa is gone")), std::string::npos) << log();
}

// A path with no wire form (one that is not UTF-8) is left out of what was opened, with an error
// logged; the other files of the same request go.
TEST_F(WindowProcess, AnOpenedPathThatIsNotUtf8IsLeftOutWithAnError) {
    VessaPlayedByTest vessa(embedder_, bootstrap_name());
    Heard heard = hello(vessa);
    int port = welcome(vessa, heard);
    ASSERT_TRUE(embedder_.run_until([&] { return log().find("Vessa welcomed") != std::string::npos; }));

    embedder_.desktop().open({.files = {ui::Pick::of_path("/not \xff UTF-8"), ui::Pick::of_path("/b")}});
    embedder_.desktop().open({.files = {ui::Pick::of_path("/c")}});
    Heard next = next_but_permission(vessa);
    EXPECT_EQ(next.port, port);
    EXPECT_EQ(next.message(), messages::FromWindow(from_window::Opened{{{"/b"}, {}}}));
    EXPECT_EQ(next_but_permission(vessa).message(), messages::FromWindow(from_window::Opened{{{"/c"}, {}}}));
    std::string line = "ERROR vessa_window::window_process: a file to open has a path that is not UTF-8: it is "
                       "left out path=" + vessa::log::quote_if_needed("/not \xff UTF-8");
    EXPECT_NE(log().find(line), std::string::npos) << log();
}

// The hello carries what was opened before it; a path there that is not UTF-8 would make the whole
// hello unwritable, and without a hello Vessa never hears of the app: the connection is lost.
TEST_F(WindowProcess, AnOpenedPathThatIsNotUtf8BeforeTheHelloLeavesTheHelloWhole) {
    VessaPlayedByTest vessa(embedder_, bootstrap_name());
    // Heard by the application on its first turn, before the connection thread finds Vessa.
    embedder_.desktop().open({.files = {ui::Pick::of_path("/a"), ui::Pick::of_path("/not \xff UTF-8")},
                              .links = {"https://l"}});
    Heard heard = hello(vessa);
    messages::Hello expected{*messages::ProgramId::parse("a.b"), messages::launch_reason::ProgramRunning{},
                             {{"/a"}, {"https://l"}}};
    EXPECT_EQ(heard.message(), messages::FromWindow(expected));
    ASSERT_EQ(heard.ports.size(), 1u);

    int port = welcome(vessa, heard);
    ASSERT_TRUE(embedder_.run_until([&] { return log().find("Vessa welcomed") != std::string::npos; }));
    embedder_.desktop().open({.files = {ui::Pick::of_path("/c")}});
    Heard next = next_but_permission(vessa);
    EXPECT_EQ(next.port, port);
    EXPECT_EQ(next.message(), messages::FromWindow(from_window::Opened{{{"/c"}, {}}}));
    EXPECT_NE(log().find("a file to open has a path that is not UTF-8: it is left out"), std::string::npos) << log();
    EXPECT_EQ(log().find("Vessa is gone"), std::string::npos) << log();
}

// A user launch with no Vessa: Vessa's app is started (here a script that notes each start), and
// what the user opens or clicks meanwhile travels in the hello, at the welcome, or at once.
TEST_F(WindowProcess, UserLaunchStartsVessaOnceAndCarriesWhatTheUserOpened) {
    std::string starts = folder_ + "/starts";
    std::string started = folder_ + "/started";
    ASSERT_EQ(mkfifo(started.c_str(), 0600), 0);
    std::string app = folder_ + "/vessa";
    std::ofstream(app) << "#!/bin/sh\necho \"$@\" >> '" << starts << "'\necho started > '" << started << "'\n";
    std::filesystem::permissions(app, std::filesystem::perms::owner_all);
    start(Launcher::User, app);

    auto& desktop = embedder_.desktop();
    desktop.open({.files = {ui::Pick::of_path("/a"), ui::Pick::of_url("https://u")}, .links = {"https://l"}});
    desktop.click_notification({.id = "n1", .action = "reply", .reply = "typed"});
    desktop.click_notification({.id = "n2"});
    embedder_.run_until_idle();

    // Vessa appears only once its app has started, that is after the first look-up failed; the
    // look-ups repeat until it does.
    std::ifstream(started).ignore();
    VessaPlayedByTest vessa(embedder_, bootstrap_name());
    Heard heard = next_but_permission(vessa);
    messages::Hello expected{*messages::ProgramId::parse("a.b"),
                             messages::launch_reason::NotificationActivated{{"n1", "reply", "typed"}},
                             {{"/a"}, {"https://l"}}};
    EXPECT_EQ(heard.message(), messages::FromWindow(expected));

    desktop.open({.files = {ui::Pick::of_path("/b")}});
    desktop.open({.files = {ui::Pick::of_url("https://only-a-url")}});
    embedder_.run_until_idle();
    int port = welcome(vessa, heard);
    EXPECT_EQ(next_but_permission(vessa).message(), messages::FromWindow(from_window::NotificationActivated{{"n2", {}, {}}}));
    Heard opened = next_but_permission(vessa);
    EXPECT_EQ(opened.port, port);
    EXPECT_EQ(opened.message(), messages::FromWindow(from_window::Opened{{{"/b"}, {}}}));

    desktop.open({.files = {ui::Pick::of_path("/c")}});
    EXPECT_EQ(next_but_permission(vessa).message(), messages::FromWindow(from_window::Opened{{{"/c"}, {}}}));
    desktop.open({.files = {ui::Pick::of_url("https://only-a-url")}});
    EXPECT_EQ(next_but_permission(vessa).message(), messages::FromWindow(from_window::Opened{{{}, {}}}));

    std::ifstream in(starts);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "--launcher-closed\n");
    std::string info = "no Vessa answers: starting one, hidden vessa=" + app;
    EXPECT_NE(log().find(info), std::string::npos) << log();
    EXPECT_EQ(log().find(info), log().rfind(info));
}

}  // namespace
}  // namespace vessa_window
