/*
 * Plays Vessa's end of the Mach connection for tests. Each port has a listener thread that turns
 * what it receives into Heard values and sends them through a channel; a task on the embedder's
 * executor moves them into heard_, from which next takes them in order of arrival. The listener
 * threads thus never touch heard_, and nothing gets there unless the embedder's loop runs, which
 * next sees to. Listeners are stopped and joined on destruction.
 */
#include "vessa_played_by_test.h"

#include <servers/bootstrap.h>

#include <stdexcept>

namespace vessa_window::testing {
namespace {

namespace messages = vessa_window_messages;

// A message of this id tells a listener to stop.
constexpr mach_msg_id_t stop_id = 0x5709;

}  // namespace

// Decoding waits until a test asks for the message, so a Heard with other bytes can still be
// examined without throwing.
messages::FromWindow Heard::message() const {
    auto decoded = messages::decode_from_window(bytes);
    if (!decoded) throw std::runtime_error("the window process sent what does not decode");
    return *std::move(decoded);
}

// The collector is started before the first listener. Port 0 is the one registered under the
// bootstrap name; with an empty name it is still listened to but not registered.
VessaPlayedByTest::VessaPlayedByTest(headless::Embedder& embedder, const std::string& bootstrap_name)
    : embedder_(embedder) {
    auto [sender, receiver] = ui::unbounded<Heard>();
    sender_ = std::move(sender);
    collector_ = embedder_.executor().spawn(collect(std::move(receiver)));
    auto registered = messages::ReceiveRight::create();
    auto right = registered->make_send();
    if (!bootstrap_name.empty() &&
        bootstrap_register(bootstrap_port, bootstrap_name.c_str(), right->name()) != BOOTSTRAP_SUCCESS) {
        throw std::runtime_error("bootstrap_register failed");
    }
    listen(0, *std::move(registered), false);
}

// A listener with no stop right ends when its port has no senders left, so the rights to such a
// port must be released first or the join waits on.
VessaPlayedByTest::~VessaPlayedByTest() {
    for (auto& listener : listeners_) {
        if (listener.stop) send_bytes(*listener.stop, {}, stop_id);
        listener.thread.join();
    }
}

// The returned number is the listener's index and comes back as Heard::port: 0 was taken by the
// constructor, so the first call gives 1.
std::pair<int, messages::SendRight> VessaPlayedByTest::new_port(bool notify_when_no_senders) {
    auto receive_right = messages::ReceiveRight::create();
    auto right = receive_right->make_send();
    if (notify_when_no_senders) (void)receive_right->notify_when_no_senders();
    int port = static_cast<int>(listeners_.size());
    listen(port, *std::move(receive_right), notify_when_no_senders);
    return {port, *std::move(right)};
}

void VessaPlayedByTest::listen(int port, messages::ReceiveRight receive_right, bool stops_by_itself) {
    std::optional<messages::SendRight> stop;
    // A stop right is itself a sender. Kept for a port that is to report having no senders, it
    // would prevent that report from ever coming.
    if (!stops_by_itself) stop = *receive_right.make_send();
    std::thread thread([port, sender = *sender_, receive_right = std::move(receive_right)] {
        while (true) {
            auto received = receive_right.receive(9);
            if (!received) return;
            Heard heard{.port = port};
            if (auto* message = std::get_if<messages::Received::Message>(&received->kind)) {
                heard.id = 9;
                heard.bytes = std::move(message->bytes);
                heard.ports = std::move(message->ports);
            } else if (auto* other = std::get_if<messages::Received::OtherId>(&received->kind)) {
                // The stop message ends the thread without being passed on, so a test never hears
                // it.
                if (other->id == stop_id) return;
                heard.id = other->id;
                heard.bytes = std::move(other->bytes);
                heard.ports = std::move(other->ports);
            } else {
                heard.no_senders = true;
            }
            // Read before heard is moved into the channel. Having no senders is the last thing
            // reported for a port.
            bool last = heard.no_senders;
            if (!sender.send(std::move(heard)) || last) return;
        }
    });
    listeners_.push_back({std::move(stop), std::move(thread)});
}

ui::Future<void> VessaPlayedByTest::collect(ui::Receiver<Heard> receiver) {
    while (auto heard = co_await receiver.next()) heard_.push_back(*std::move(heard));
}

// Runs the loop until something has been collected, and throws if that ends with nothing heard, so
// a missing message fails the test.
Heard VessaPlayedByTest::next() {
    if (!embedder_.run_until([this] { return !heard_.empty(); })) {
        throw std::runtime_error("nothing reached Vessa");
    }
    Heard heard = std::move(heard_.front());
    heard_.pop_front();
    return heard;
}

bool VessaPlayedByTest::until_quit() {
    return embedder_.run_until([this] { return embedder_.quitting(); });
}

void VessaPlayedByTest::send(const messages::SendRight& to, const messages::ToWindow& message,
                             std::vector<messages::SendRight> ports, mach_msg_id_t id) {
    auto bytes = messages::encode(message);
    if (!bytes || !to.send(id, *bytes, std::move(ports))) throw std::runtime_error("Vessa could not send");
}

// Sends the bytes without encoding them, which also serves the empty stop message.
void VessaPlayedByTest::send_bytes(const messages::SendRight& to, const std::vector<uint8_t>& bytes,
                                   mach_msg_id_t id) {
    if (!to.send(id, bytes, {})) throw std::runtime_error("Vessa could not send");
}

}  // namespace vessa_window::testing
