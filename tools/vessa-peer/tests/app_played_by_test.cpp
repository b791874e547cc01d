/*
 * Plays one program app with plain Mach messages. The constructor looks up the service's port and
 * sends the hello together with a send right to `own`, so that the service has somewhere to
 * answer. `welcomed` reads the answer through `next` and keeps the one port it carried in `vessa`;
 * until then `send` and `send_bytes` throw. Reading turns a timeout or an unreadable message into
 * an empty optional, while a failed send throws.
 */
#include "app_played_by_test.h"

#include <stdexcept>

#include "os/macos/mach_messages.h"

namespace vessa_peer::testing {

namespace messages = vessa_window_messages;

std::optional<messages::Received> receive_within(const messages::ReceiveRight& port, std::chrono::milliseconds limit) {
    messages::ReceiveBuffer buffer;
    kern_return_t kr = mach_msg(buffer.header(),
                                MACH_RCV_MSG | MACH_RCV_TIMEOUT | MACH_RCV_TRAILER_ELEMENTS(MACH_RCV_TRAILER_AUDIT), 0,
                                static_cast<mach_msg_size_t>(buffer.bytes().size()), port.name(),
                                static_cast<mach_msg_timeout_t>(limit.count()), MACH_PORT_NULL);
    // A limit that ran out and any other receive error look alike to the caller.
    if (kr != MACH_MSG_SUCCESS) return std::nullopt;
    auto read = buffer.read(9);
    if (!read) return std::nullopt;
    return *std::move(read);
}

messages::Hello hello_of(const std::string& program) {
    return messages::Hello{*messages::ProgramId::parse(program), messages::launch_reason::ProgramRunning{}, {}};
}

AppPlayedByTest::AppPlayedByTest(const std::string& bootstrap_name, messages::Hello hello)
    : own(*messages::ReceiveRight::create()) {
    auto right = own.make_send();
    auto vessa_port = messages::SendRight::look_up(bootstrap_name);
    if (!right || !vessa_port) throw std::runtime_error("no Vessa to say hello to");
    auto bytes = messages::encode(messages::FromWindow(std::move(hello)));
    std::vector<messages::SendRight> ports;
    ports.push_back(*std::move(right));
    if (!vessa_port->send(9, *bytes, std::move(ports))) throw std::runtime_error("Vessa did not take the hello");
}

std::optional<messages::ToWindow> AppPlayedByTest::next(std::vector<messages::SendRight>* ports) {
    auto received = receive_within(own);
    if (!received) return std::nullopt;
    auto* message = std::get_if<messages::Received::Message>(&received->kind);
    if (message == nullptr) return std::nullopt;
    auto decoded = messages::decode_to_window(message->bytes);
    if (!decoded) return std::nullopt;
    // Reached only once the bytes are decoded, so `ports` stays as it was when nothing could be
    // read.
    if (ports != nullptr) *ports = std::move(message->ports);
    return *std::move(decoded);
}

bool AppPlayedByTest::welcomed() {
    std::vector<messages::SendRight> ports;
    auto message = next(&ports);
    if (!message || !std::holds_alternative<messages::Welcome>(*message) || ports.size() != 1) return false;
    vessa = std::move(ports.front());
    return true;
}

void AppPlayedByTest::send(const messages::FromWindow& message, std::vector<messages::SendRight> ports) {
    auto bytes = messages::encode(message);
    if (!vessa || !bytes || !vessa->send(9, *bytes, std::move(ports))) throw std::runtime_error("Vessa did not take it");
}

// Sends the bytes as they are and under any id, so that a test can deliver what `send` cannot:
// that one encodes a real message and uses the id 9.
void AppPlayedByTest::send_bytes(std::vector<std::uint8_t> bytes, mach_msg_id_t id) {
    if (!vessa || !vessa->send(id, bytes, {})) throw std::runtime_error("Vessa did not take it");
}

}  // namespace vessa_peer::testing
