// The welcomed connection on its own, sending to a port of the test's.

#include "connection.h"

#include <gtest/gtest.h>

#include "encoding.h"
#include "log.h"

#include "vessa_played_by_test.h"
#include "window_process_harness.h"

namespace vessa_window {
namespace {

namespace messages = vessa_window_messages;
namespace from_window = messages::from_window;
namespace to_window = messages::to_window;
using testing::VessaPlayedByTest;

class ConnectionTest : public testing::WindowProcessHarness {
protected:
    void SetUp() override {
        WindowProcessHarness::SetUp();
        vessa_ = std::make_unique<VessaPlayedByTest>(embedder_, "");
        auto [port, right] = vessa_->new_port();
        port_ = port;
        connection_ = Connection::welcomed("Notes", std::move(right), waits_);
    }
    void TearDown() override {
        connection_.reset();
        vessa_.reset();
        WindowProcessHarness::TearDown();
    }

    std::shared_ptr<ResizeWaits> waits_ = std::make_shared<ResizeWaits>();
    std::unique_ptr<VessaPlayedByTest> vessa_;
    int port_ = 0;
    std::shared_ptr<Connection> connection_;
};

TEST_F(ConnectionTest, NumbersKeysFromZeroAndSettlesThemWithTheReplyOrFalseAtTheEnd) {
    std::vector<std::optional<bool>> answers(3);
    for (int i = 0; i < 3; ++i) {
        embedder_.executor()
            .spawn([](std::shared_ptr<Connection> connection, uint64_t window, std::optional<bool>& answer) -> ui::Future<void> {
                answer = co_await connection->key(window, {});
            }(connection_, 10 + i, answers[i]))
            .detach();
    }
    for (uint64_t key = 0; key < 3; ++key) {
        auto heard = vessa_->next();
        EXPECT_EQ(heard.port, port_);
        EXPECT_EQ(heard.message(), messages::FromWindow(from_window::Key{.window = 10 + key, .key = key}));
    }
    connection_->received(to_window::KeyReplied{.key = 1, .handled = true});
    connection_->received(to_window::KeyReplied{.key = 0, .handled = false});
    connection_->received(to_window::KeyReplied{.key = 7, .handled = true});  // nobody waits: ignored
    ASSERT_TRUE(embedder_.run_until([&] { return answers[0] && answers[1]; }));
    EXPECT_EQ(answers[0], false);
    EXPECT_EQ(answers[1], true);
    EXPECT_FALSE(answers[2].has_value());

    connection_->end();
    ASSERT_TRUE(embedder_.run_until([&] { return answers[2].has_value(); }));
    EXPECT_EQ(answers[2], false);
    EXPECT_TRUE(connection_->ended().fired());
}

// A key that Vessa never took gets no reply: it is settled at once, as not handled, and a reply
// that Vessa might yet send for its number changes nothing.
TEST_F(ConnectionTest, SettlesAKeyThatVessaDidNotTakeAtOnceAsNotHandled) {
    auto gone = messages::ReceiveRight::create();
    auto right = gone->make_send();
    gone = messages::ReceiveRight::create();  // the first port dies with its receive right
    auto dead = Connection::welcomed("Notes", *std::move(right), waits_);
    std::optional<bool> answer;
    embedder_.executor()
        .spawn([](std::shared_ptr<Connection> connection, std::optional<bool>& answer) -> ui::Future<void> {
            answer = co_await connection->key(1, {});
        }(dead, answer))
        .detach();
    ASSERT_TRUE(embedder_.run_until([&] { return answer.has_value(); }));
    EXPECT_EQ(answer, false);
    EXPECT_NE(log().find("a key that Vessa did not take is not handled key=0"), std::string::npos) << log();
    EXPECT_FALSE(dead->ended().fired());
}

// One window per number: a second request for a number that is awaited or shown is refused at
// once, and the window that has the number keeps its layers and its calls.
TEST_F(ConnectionTest, RefusesAWindowNumberThatIsAwaitedOrShown) {
    EXPECT_TRUE(std::holds_alternative<to_window::OpenWindow>(
        connection_->received(to_window::OpenWindow{.window = 4, .layers = {.context_id = 77}})));
    EXPECT_TRUE(std::holds_alternative<work::Nothing>(
        connection_->received(to_window::OpenWindow{.window = 4, .layers = {.context_id = 88}})));
    auto refused = vessa_->next().message();
    ASSERT_TRUE(std::holds_alternative<from_window::WindowRefused>(refused)) << messages::debug_form(refused);
    EXPECT_EQ(std::get<from_window::WindowRefused>(refused).window, 4u);
    EXPECT_EQ(connection_->take_layers(4), 77u);

    auto [calls, receiver] = ui::unbounded<messages::ViewCall>();
    connection_->route(4, std::move(calls));
    EXPECT_TRUE(std::holds_alternative<work::Nothing>(
        connection_->received(to_window::OpenWindow{.window = 4, .layers = {.context_id = 99}})));
    EXPECT_TRUE(std::holds_alternative<from_window::WindowRefused>(vessa_->next().message()));
    EXPECT_EQ(connection_->take_layers(4), std::nullopt);
    EXPECT_NE(log().find("Vessa asked for a window that is open already window=4"), std::string::npos) << log();

    // Once the window is gone, its number may be used again.
    connection_->unroute(4);
    EXPECT_TRUE(std::holds_alternative<to_window::OpenWindow>(
        connection_->received(to_window::OpenWindow{.window = 4, .layers = {.context_id = 100}})));
    EXPECT_EQ(connection_->take_layers(4), 100u);
}

TEST_F(ConnectionTest, RoutesViewCallsToTheirWindowAndDropsThoseOfWindowsWithoutARoute) {
    auto [calls, receiver] = ui::unbounded<messages::ViewCall>();
    connection_->route(1, std::move(calls));
    messages::ViewCall call = messages::view_call::SetCursor{messages::Cursor::Text};
    EXPECT_TRUE(std::holds_alternative<work::Nothing>(connection_->received(to_window::View{1, call})));
    EXPECT_EQ(receiver.try_next(), call);

    connection_->unroute(1);
    connection_->received(to_window::View{1, call});
    EXPECT_FALSE(receiver.try_next().has_value());
    EXPECT_NE(log().find("a call on a window that is gone window=1 call=SetCursor(Text)"), std::string::npos) << log();
}

// A message with no wire form (here a picked path that is not UTF-8) is not sent, and the line says
// so; the next one goes.
TEST_F(ConnectionTest, AMessageThatCannotBeWrittenIsLoggedAsAFailure) {
    messages::DialogResult picked{std::vector<std::filesystem::path>{"/not \xff UTF-8"}};
    EXPECT_FALSE(connection_->send(from_window::FileDialogClosed{.dialog = 3, .picked = picked}));
    EXPECT_TRUE(connection_->send(from_window::Opened{{{"/c"}, {}}}));
    auto heard = vessa_->next();
    EXPECT_EQ(heard.port, port_);
    EXPECT_EQ(heard.message(), messages::FromWindow(from_window::Opened{{{"/c"}, {}}}));
    std::string line = "ERROR vessa_window::connection: a message for Vessa cannot be written error=" +
                       vessa::log::quote_if_needed(messages::describe(messages::WireError::NotEncodable)) +
                       " message=FileDialogClosed";
    EXPECT_NE(log().find(line), std::string::npos) << log();
}

TEST_F(ConnectionTest, KeepsAnnouncedLayersUntilTakenAndPassesOtherMessagesOn) {
    auto work = connection_->received(to_window::OpenWindow{.window = 4, .layers = {.context_id = 77}});
    EXPECT_TRUE(std::holds_alternative<to_window::OpenWindow>(work));
    EXPECT_EQ(connection_->take_layers(4), 77u);
    EXPECT_EQ(connection_->take_layers(4), std::nullopt);

    EXPECT_TRUE(std::holds_alternative<to_window::QuitAnswered>(connection_->received(to_window::QuitAnswered{})));
    EXPECT_TRUE(std::holds_alternative<work::Nothing>(connection_->received(messages::Welcome{"again"})));
    EXPECT_NE(log().find("Vessa answered a hello twice"), std::string::npos);
    EXPECT_TRUE(std::holds_alternative<to_window::ProgramEnded>(connection_->received(to_window::ProgramEnded{})));
    EXPECT_TRUE(connection_->ended().fired());
}

// Vessa must never hear an answer while this process still counts the request as awaited: the
// resize waits are settled before the message leaves.
TEST_F(ConnectionTest, SettlesAnAwaitedRequestBeforeItsAnswerLeaves) {
    waits_->shown(7, {1, 1});
    struct Answer {
        messages::ToWindow request;
        messages::FromWindow answer;
    };
    const Answer answers[] = {
        {to_window::OpenWindow{.window = 7}, from_window::WindowRefused{7, messages::view_error::Unsupported{}}},
        {to_window::ShowPrompt{.prompt = 7}, from_window::Prompt{7, messages::prompt_report::Closed{}}},
        {to_window::ShowContextMenu{.menu = 7}, from_window::ContextMenuClosed{7, std::nullopt}},
        {to_window::OpenFileDialog{.dialog = 7}, from_window::FileDialogClosed{7, std::vector<std::filesystem::path>{}}},
        {to_window::PostNotification{.post = 7}, from_window::NotificationPosted{7, {}}},
        {to_window::RequestNotificationPermission{.request = 7},
         from_window::NotificationPermissionAnswered{7, messages::SystemPermissionState::Allowed}},
    };
    for (const auto& [request, answer] : answers) {
        waits_->heard(request);
        ASSERT_FALSE(waits_->awaits(7));
        EXPECT_TRUE(connection_->send(answer));
        EXPECT_TRUE(waits_->awaits(7)) << messages::debug_form(answer);
        EXPECT_EQ(vessa_->next().message(), answer);
    }

    // Settled even when the message then cannot leave: the order is settle, then send.
    auto gone = messages::ReceiveRight::create();
    auto right = gone->make_send();
    gone = messages::ReceiveRight::create();  // the first port dies with its receive right
    auto dead = Connection::welcomed("Notes", *std::move(right), waits_);
    waits_->heard(to_window::OpenWindow{.window = 7});
    EXPECT_FALSE(dead->send(from_window::WindowRefused{7, messages::view_error::Unsupported{}}));
    EXPECT_TRUE(waits_->awaits(7));
    EXPECT_NE(log().find("Vessa did not take a message error=\"mach_msg send: 0x"), std::string::npos) << log();
}

}  // namespace
}  // namespace vessa_window
