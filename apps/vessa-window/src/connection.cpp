/*
 * Turns the program's outgoing messages into sends on Vessa's port, and incoming ones into settled
 * keys, calls on a window's channel or work for the dispatcher. An outgoing message first settles
 * any resize wait that it answers, and is then encoded and sent. Key replies, view calls and
 * announced layers meet their owners in three maps, keyed by key number or window number. A window
 * number counts as taken while it is in the layers map or the routes map. Nothing here locks, so
 * the maps rely on being used from one thread.
 */
#include "connection.h"

#include <algorithm>

#include "finding_vessa.h"
#include "log.h"

namespace vessa_window {
namespace {

namespace messages = vessa_window_messages;
namespace from_window = messages::from_window;
namespace to_window = messages::to_window;

constexpr const char* target = "vessa_window::connection";

// A sender dropped without a value gives an empty answer, which becomes false here. That is why
// erasing a key's slot is enough to report the key as not handled.
ui::Future<bool> answer_of(ui::OneShotReceiver<bool> reply) {
    auto answer = co_await std::move(reply);
    co_return answer.value_or(false);
}

}  // namespace

void say_hello(const messages::SendRight& port, const messages::Hello& hello, messages::SendRight own_port) {
    LOG_INFO(target, "saying hello to Vessa", vessa::log::debug("hello", messages::debug_form(hello)));
    auto bytes = messages::encode(messages::FromWindow(hello));
    if (!bytes) {
        LOG_ERROR(target, "the hello for Vessa cannot be written",
                  vessa::log::display("error", messages::describe(bytes.error())));
        // The own send right has not been handed over yet, so it is released on this return.
        return;
    }
    std::vector<messages::SendRight> ports;
    ports.push_back(std::move(own_port));
    // If Vessa does not take the hello, the own send right goes with it and the no-senders
    // notification that follows ends the process with "Vessa is gone".
    if (auto sent = port.send(protocol_version, *bytes, std::move(ports)); !sent) {
        LOG_WARN(target, "Vessa did not take the hello", vessa::log::display("error", sent.error().text));
    }
}

void spoke_before_welcome(const messages::ToWindow& message) {
    LOG_WARN(target, "Vessa spoke before it welcomed the program's app",
             vessa::log::debug("message", messages::debug_form(message)));
}

tl::expected<std::shared_ptr<Connection>, std::string> Connection::welcome(std::string name,
                                                                           std::vector<messages::SendRight> ports,
                                                                           mach_port_t own_port,
                                                                           std::shared_ptr<ResizeWaits> resize_waits,
                                                                           int vessa) {
    // Searched from the back, so the last usable right wins. With rights A, B, null and the own
    // port in that order, the search passes over the own port and the null right and stops at B; A
    // is then released with the rest.
    auto last = std::find_if(ports.rbegin(), ports.rend(), [own_port](const messages::SendRight& right) {
        return right.name() != MACH_PORT_NULL && right.name() != own_port;
    });
    if (last == ports.rend()) return tl::unexpected(std::string("Vessa's welcome brought no port"));
    // The others are released with `ports`.
    auto connection = welcomed(std::move(name), std::move(*last), std::move(resize_waits));
    connection->vessa_pid_ = vessa;
    LOG_INFO(target, "Vessa welcomed the program's app", vessa::log::display("name", connection->name()),
             vessa::log::display("pid", vessa));
    return connection;
}

std::shared_ptr<Connection> Connection::welcomed(std::string name, messages::SendRight port,
                                                 std::shared_ptr<ResizeWaits> resize_waits) {
    // The constructor is private, which std::make_shared could not reach, so the object is made
    // with new here.
    return std::shared_ptr<Connection>(new Connection(std::move(name), std::move(port), std::move(resize_waits)));
}

Connection::Connection(std::string name, messages::SendRight port, std::shared_ptr<ResizeWaits> resize_waits)
    : name_(std::move(name)), port_(std::move(port)), resize_waits_(std::move(resize_waits)) {}

// An answer to a request that a resize would otherwise wait behind: settled before it leaves, so
// that Vessa never sees the answer while this process still counts the request as open.
void Connection::settle(const messages::FromWindow& message) {
    auto& waits = *resize_waits_;
    if (auto* m = std::get_if<from_window::WindowOpened>(&message)) {
        waits.settled(AwaitedKind::window, m->window);
    } else if (auto* m = std::get_if<from_window::WindowRefused>(&message)) {
        waits.settled(AwaitedKind::window, m->window);
    } else if (auto* m = std::get_if<from_window::Prompt>(&message)) {
        // Only the report that closes a prompt settles it; any other report leaves the prompt open
        // and the wait in place.
        if (std::holds_alternative<messages::prompt_report::Closed>(m->report)) {
            waits.settled(AwaitedKind::prompt, m->prompt);
        }
    } else if (auto* m = std::get_if<from_window::ContextMenuClosed>(&message)) {
        waits.settled(AwaitedKind::context_menu, m->menu);
    } else if (auto* m = std::get_if<from_window::FileDialogClosed>(&message)) {
        waits.settled(AwaitedKind::file_dialog, m->dialog);
    } else if (auto* m = std::get_if<from_window::NotificationPosted>(&message)) {
        waits.settled(AwaitedKind::notification_post, m->post);
    } else if (auto* m = std::get_if<from_window::NotificationPermissionAnswered>(&message)) {
        waits.settled(AwaitedKind::permission_request, m->request);
    }
}

bool Connection::send_with_ports(const messages::FromWindow& message, std::vector<messages::SendRight> ports) {
    // This happens before encoding, so the request counts as settled even when the message then
    // cannot be written or sent.
    settle(message);
    auto bytes = messages::encode(message);
    if (!bytes) {
        LOG_ERROR(target, "a message for Vessa cannot be written",
                  vessa::log::display("error", messages::describe(bytes.error())),
                  vessa::log::debug("message", messages::debug_form(message)));
        // The rights in `ports` have not been passed on yet and end with the parameter.
        return false;
    }
    auto sent = port_.send(protocol_version, *bytes, std::move(ports));
    if (!sent) {
        LOG_WARN(target, "Vessa did not take a message", vessa::log::display("error", sent.error().text),
                 vessa::log::debug("message", messages::debug_form(message)));
        return false;
    }
    return true;
}

ui::Future<bool> Connection::key(uint64_t window, messages::KeyEvent event) {
    // Numbers start at 0 and count up over all windows of the connection, so a late reply cannot
    // be taken for another key's.
    uint64_t key = next_key_++;
    auto [sender, receiver] = ui::one_shot<bool>();
    // Stored before the send, so that the slot exists whichever way the send turns out.
    keys_.insert_or_assign(key, std::move(sender));
    if (!send(from_window::Key{.window = window, .key = key, .event = std::move(event)})) {
        // No reply will ever come for it: settled at once, as the connection's end settles keys.
        LOG_DEBUG(target, "a key that Vessa did not take is not handled", vessa::log::display("key", key));
        // Erasing drops the sender, and the future returned below then yields false. If the first
        // key, number 0, cannot be sent, its slot goes and the next key is number 1.
        keys_.erase(key);
    }
    return answer_of(std::move(receiver));
}

void Connection::route(uint64_t window, ui::Sender<messages::ViewCall> calls) {
    routes_.insert_or_assign(window, std::move(calls));
}

// Later calls for this window are logged and dropped, and its number no longer blocks a new
// request to open a window.
void Connection::unroute(uint64_t window) { routes_.erase(window); }

// Taking the layers also removes the mark that the number is in use, so the window's route has to
// be added before another message is handled.
std::optional<uint32_t> Connection::take_layers(uint64_t window) {
    auto found = layers_.find(window);
    if (found == layers_.end()) return std::nullopt;
    uint32_t context = found->second;
    layers_.erase(found);
    return context;
}

Work Connection::received(messages::ToWindow message) {
    return std::visit(
        [this, &message](auto&& m) -> Work {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, messages::Welcome> || std::is_same_v<M, to_window::Refused>) {
                LOG_WARN(target, "Vessa answered a hello twice", vessa::log::debug("message", messages::debug_form(message)));
                return work::Nothing{};
            } else if constexpr (std::is_same_v<M, to_window::OpenWindow>) {
                // One window per number: its layers, its calls and its reports go by it. A window
                // awaited or shown keeps it, and the request that cannot be carried out is
                // refused at once.
                if (layers_.contains(m.window) || routes_.contains(m.window)) {
                    LOG_WARN(target, "Vessa asked for a window that is open already", vessa::log::display("window", m.window));
                    send(from_window::WindowRefused{m.window, messages::view_error::Failed{"the window is open already"}});
                    return work::Nothing{};
                }
                // Recorded before the request is handed on, so that whoever carries it out can
                // fetch the layers, and a repeat of the number is refused meanwhile.
                layers_.insert_or_assign(m.window, m.layers.context_id);
                return std::move(m);
            } else if constexpr (std::is_same_v<M, to_window::View>) {
                auto found = routes_.find(m.window);
                if (found == routes_.end()) {
                    LOG_DEBUG(target, "a call on a window that is gone", vessa::log::display("window", m.window),
                              vessa::log::debug("call", messages::debug_form(m.call)));
                } else {
                    // A closed channel drops the call: the window is on its way out.
                    (void)found->second.send(std::move(m.call));
                }
                return work::Nothing{};
            } else if constexpr (std::is_same_v<M, to_window::KeyReplied>) {
                if (auto found = keys_.find(m.key); found != keys_.end()) {
                    // The slot leaves the map before the answer is given, so nothing that the
                    // answer sets running finds the key still waiting. A second reply for the same
                    // number finds no slot and is ignored.
                    auto reply = std::move(found->second);
                    keys_.erase(found);
                    std::move(reply).send(m.handled);
                }
                return work::Nothing{};
            } else if constexpr (std::is_same_v<M, to_window::ProgramEnded>) {
                // Keys and resize waits are released before the dispatcher gets to act on the
                // program's end.
                end();
                return std::move(m);
            } else if constexpr (std::is_same_v<M, to_window::PictureShown>) {
                // The main thread may be blocked in the resize waits until this very picture, so
                // they have to hear of it on the receiving thread, as the bench's connection
                // thread does with `shown`.
                return work::Nothing{};
            } else {
                // Whatever type arrives here must be one of the alternatives of Work, or this
                // return does not compile.
                return std::move(m);
            }
        },
        std::move(message));
}

void Connection::end() {
    // Taken out first: dropping the slots settles their keys with false.
    auto keys = std::exchange(keys_, {});
    // The member map is already empty here, so a key sent in response to one of these answers goes
    // into a fresh map, not the one being cleared.
    keys.clear();
    resize_waits_->end();
    ended_.fire();
}

}  // namespace vessa_window
