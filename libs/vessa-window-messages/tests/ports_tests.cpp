// The transport between two real processes: rights, payloads of every size, ids, the end of
// senders, full queues and dead receivers.

#include "os/macos/ports.h"

#include <servers/bootstrap.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "two_processes.h"

namespace vessa_window_messages {
namespace {

using testing_support::exit_status;
using testing_support::Signal;
using testing_support::spawn;

constexpr mach_msg_id_t protocol = 9;

std::vector<std::uint8_t> pattern(std::size_t size, unsigned seed = 3) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return bytes;
}

std::span<const std::uint8_t> text(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// A new port of this process, registered under `name`.
ReceiveRight registered(const char* name) {
    ReceiveRight port = ReceiveRight::create().value();
    SendRight send = port.make_send().value();
    EXPECT_EQ(bootstrap_register(bootstrap_port, name, send.name()), KERN_SUCCESS);
    return port;
}

// A port that reports when its last sender goes, and its only send right.
std::pair<ReceiveRight, SendRight> watched() {
    ReceiveRight port = ReceiveRight::create().value();
    SendRight send = port.make_send().value();
    EXPECT_TRUE(port.notify_when_no_senders().has_value());
    return {std::move(port), std::move(send)};
}

bool is_no_senders(const tl::expected<Received, SystemError>& received) {
    return received && std::holds_alternative<Received::NoSenders>(received->kind);
}

Received::Message message_of(tl::expected<Received, SystemError> received) {
    EXPECT_TRUE(received.has_value()) << received.error().text;
    if (!received) return {};
    auto* message = std::get_if<Received::Message>(&received->kind);
    EXPECT_NE(message, nullptr) << "kind " << received->kind.index();
    return message ? std::move(*message) : Received::Message{};
}

class Transport : public testing_support::PrivateNamespace {};

TEST_F(Transport, MessageWithPortsAndOutOfLinePayloadArrivesWhole) {
    auto [replies, reply_right] = watched();
    ReceiveRight second = ReceiveRight::create().value();
    Signal ready;
    pid_t child = spawn([&] {
        ReceiveRight port = registered("child");
        ready.notify();
        Received::Message request = message_of(port.receive(protocol));
        if (request.bytes != pattern(300'000) || request.ports.size() != 2) return 1;
        // Both rights work from here.
        if (!request.ports[0].send(protocol, text("first"), {})) return 2;
        if (!request.ports[1].send(protocol, pattern(70'000, 5), {})) return 3;
        return 0;
    });
    ASSERT_TRUE(ready.wait());
    SendRight to_child = SendRight::look_up("child").value();
    std::vector<SendRight> ports;
    ports.push_back(std::move(reply_right));
    ports.push_back(second.make_send().value());
    std::vector<std::uint8_t> payload = pattern(300'000);
    ASSERT_TRUE(to_child.send(protocol, payload, std::move(ports)).has_value());
    EXPECT_EQ(payload, pattern(300'000));  // the caller's bytes are left as they were

    Received::Message first = message_of(replies.receive(protocol));
    EXPECT_EQ(first.bytes, std::vector<std::uint8_t>(text("first").begin(), text("first").end()));
    // It carried no right: no kernel vouched for who sent it.
    EXPECT_EQ(kernel_pid(first.audit_token), std::nullopt);
    EXPECT_EQ(message_of(second.receive(protocol)).bytes, pattern(70'000, 5));
    EXPECT_EQ(exit_status(child), 0);
    // The right that travelled to the child died with it, the last one to the reply port.
    EXPECT_TRUE(is_no_senders(replies.receive(protocol)));
}

// A receiver killed without a word: every later send fails, as to a destroyed port, whether or
// not it carries a right; none reports a message taken that nobody will read.
TEST_F(Transport, EverySendToAReceiverKilledFails) {
    Signal ready;
    pid_t child = spawn([&] {
        ReceiveRight port = registered("doomed");
        ready.notify();
        while (true) ::pause();
        return 0;
    });
    ASSERT_TRUE(ready.wait());
    SendRight to_child = SendRight::look_up("doomed").value();
    ASSERT_TRUE(to_child.send(protocol, text("alive"), {}).has_value());
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ReceiveRight other = ReceiveRight::create().value();
    int taken = 0;
    for (int i = 0; i < 2000; ++i) {
        std::vector<SendRight> ports;
        if (i % 2 == 1) ports.push_back(other.make_send().value());
        auto sent = to_child.send(protocol, text("dead"), std::move(ports));
        if (sent) {
            ++taken;
        } else {
            EXPECT_EQ(sent.error().code, MACH_SEND_INVALID_DEST) << sent.error().text;
        }
    }
    EXPECT_EQ(taken, 0);
}

TEST_F(Transport, MessageLargerThanTheFirstBufferIsReadOnTheSecondAttempt) {
    ReceiveRight port = registered("big");
    pid_t child = spawn([&] {
        ReceiveRight many = ReceiveRight::create().value();
        SendRight to_parent = SendRight::look_up("big").value();
        std::vector<SendRight> ports;
        for (int i = 0; i < 100; ++i) ports.push_back(many.make_send().value());
        // 65,536 bytes inline and 100 descriptors: 66,764 bytes and the trailer.
        if (!to_parent.send(protocol, pattern(65'536), std::move(ports))) return 1;
        Received::Message echo = message_of(many.receive(protocol));
        return echo.bytes.size() == 16 ? 0 : 2;
    });
    Received::Message message = message_of(port.receive(protocol));
    EXPECT_EQ(message.bytes, pattern(65'536));
    ASSERT_EQ(message.ports.size(), 100u);
    EXPECT_TRUE(message.ports[99].send(protocol, text("through the last"), {}).has_value());
    EXPECT_EQ(exit_status(child), 0);
}

TEST_F(Transport, OtherIdComesBackWithItsIdAndReleasesItsRights) {
    ReceiveRight port = registered("ids");
    Signal ready;
    pid_t child = spawn([&] {
        auto [watch, right] = watched();
        SendRight to_parent = SendRight::look_up("ids").value();
        std::vector<SendRight> ports;
        ports.push_back(std::move(right));
        if (!to_parent.send(8, text("from version 8"), std::move(ports))) return 1;
        // The parent lets go of the message, and with it of the only right to this port.
        return is_no_senders(watch.receive(protocol)) ? 0 : 2;
    });
    {
        auto received = port.receive(protocol);
        ASSERT_TRUE(received.has_value());
        auto* other = std::get_if<Received::OtherId>(&received->kind);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->id, 8);
        EXPECT_EQ(other->ports.size(), 1u);
        EXPECT_EQ(kernel_pid(other->audit_token), child);
        EXPECT_EQ(other->audit_token[1], ::getuid());
        EXPECT_EQ(other->audit_token[2], ::getgid());
    }
    EXPECT_EQ(exit_status(child), 0);
}

TEST_F(Transport, NoSendersWhenTheLastSendRightIsReleasedOrItsHolderDies) {
    for (bool dies : {false, true}) {
        SCOPED_TRACE(dies ? "holder dies" : "holder releases");
        auto [port, right] = watched();
        Signal holding, released;
        const char* name = dies ? "holder-dies" : "holder-releases";
        pid_t child = spawn([&] {
            ReceiveRight inbox = registered(name);
            holding.notify();
            Received::Message message = message_of(inbox.receive(protocol));
            if (message.ports.size() != 1) return 1;
            if (dies) ::_exit(0);  // with the right in hand
            message.ports.clear();
            released.wait();  // alive until the parent has seen the end
            return 0;
        });
        ASSERT_TRUE(holding.wait());
        std::vector<SendRight> ports;
        ports.push_back(std::move(right));
        ASSERT_TRUE(SendRight::look_up(name).value().send(protocol, {}, std::move(ports)).has_value());
        EXPECT_TRUE(is_no_senders(port.receive(protocol)));
        released.notify();
        EXPECT_EQ(exit_status(child), 0);
    }
}

TEST_F(Transport, FullQueueFailsAtOnceAndTheRightsComeBack) {
    ReceiveRight queue = registered("full");
    Signal filled;
    pid_t child = spawn([&] {
        SendRight to_parent = SendRight::look_up("full").value();
        std::vector<std::uint8_t> chunk = pattern(65'536);
        int sent = 0;
        while (true) {
            auto [watch, right] = watched();
            std::vector<SendRight> ports;
            ports.push_back(std::move(right));
            auto result = to_parent.send(protocol, chunk, std::move(ports));
            if (result) {
                ++sent;
                continue;
            }
            if (result.error().text != "mach_msg send: 0x10000004") return 1;
            // The right came back with the message and went with it.
            if (!is_no_senders(watch.receive(protocol))) return 2;
            break;
        }
        // An out-of-line payload comes back too, and the caller's bytes stay as they are.
        std::vector<std::uint8_t> large = pattern(1 << 20);
        auto result = to_parent.send(protocol, large, {});
        if (result || result.error().code != MACH_SEND_TIMED_OUT || large != pattern(1 << 20)) return 3;
        filled.notify();
        return sent > 0 ? 0 : 4;
    });
    ASSERT_TRUE(filled.wait());
    EXPECT_EQ(exit_status(child), 0);
    // Every message that did go is there, with its right.
    Received::Message first = message_of(queue.receive(protocol));
    EXPECT_EQ(first.bytes, pattern(65'536));
    EXPECT_EQ(first.ports.size(), 1u);
}

TEST_F(Transport, SendingToADeadReceiverFailsAndReleasesTheRights) {
    Signal ready, end;
    pid_t child = spawn([&] {
        ReceiveRight port = registered("short-lived");
        ready.notify();
        end.wait();
        return 0;
    });
    ASSERT_TRUE(ready.wait());
    SendRight to_child = SendRight::look_up("short-lived").value();
    end.notify();
    EXPECT_EQ(exit_status(child), 0);

    auto [watch, right] = watched();
    std::vector<SendRight> ports;
    ports.push_back(std::move(right));
    auto result = to_child.send(protocol, text("anyone?"), std::move(ports));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text, "mach_msg send: 0x10000003");
    EXPECT_TRUE(is_no_senders(watch.receive(protocol)));
}

TEST_F(Transport, LookUpFailures) {
    auto missing = SendRight::look_up("dev.vessa.app.windows.nobody");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().text, "bootstrap_look_up: 0x44e");

    auto with_nul = SendRight::look_up(std::string_view("dev.vessa\0x", 11));
    ASSERT_FALSE(with_nul.has_value());
    EXPECT_EQ(with_nul.error(), (SystemError{"a NUL in a name", 0}));
}

TEST(Rights, MoveAssignmentReleasesWhatWasHeld) {
    auto [watch, right] = watched();
    ReceiveRight other = ReceiveRight::create().value();
    SendRight holder = std::move(right);
    holder = other.make_send().value();  // the only right to `watch` goes here
    EXPECT_TRUE(is_no_senders(watch.receive(protocol)));

    ReceiveRight port = ReceiveRight::create().value();
    SendRight to_port = port.make_send().value();
    port = ReceiveRight::create().value();  // destroys the first port
    EXPECT_EQ(to_port.send(protocol, {}, {}).error().code, MACH_SEND_INVALID_DEST);
}

}  // namespace
}  // namespace vessa_window_messages
