/*
 * Runs the connection from its first look-up to its last event. `serve` gets a send right from
 * `find`, hands it to the main thread as Found, then loops: `event_of` turns each receive into one
 * Event, and the loop routes it to the resize waits, the channel or both. The waits and the
 * channel are shared with the main thread, so whatever can release a resize wait reaches the waits
 * before the thread risks blocking on a full channel.
 */
#include "finding_vessa.h"

#include <fmt/format.h>

#include "log.h"
#include "os/starting_vessa.h"

namespace vessa_window::finding_vessa {
namespace {

namespace messages = vessa_window_messages;
using messages::SendRight;

// Vessa's port, or the reason that no Vessa will answer.
tl::expected<SendRight, std::string> find(const ConnectionThread& thread) {
    auto found = SendRight::look_up(thread.bootstrap_name);
    if (found) return *std::move(found);
    // Vessa launched this app; it is not started again.
    if (thread.launcher == Launcher::Vessa) return tl::unexpected("no Vessa: " + found.error().text);

    LOG_INFO("vessa_window::finding_vessa", "no Vessa answers: starting one, hidden",
             vessa::log::display("vessa", thread.app));
    if (auto started = starting_vessa::start_vessa_hidden(thread.app); !started) {
        return tl::unexpected("no Vessa: " + started.error());
    }
    // Attempt 0 looks at once and attempts 1 to 599 each pause first: 600 look-ups and 599 pauses
    // of 100 ms, so about 59.9 seconds of pausing before giving up.
    for (int attempt = 0; attempt <= look_ups_after_start; ++attempt) {
        if (attempt > 0) thread.pause(look_up_pause);
        if (auto port = SendRight::look_up(thread.bootstrap_name)) return *std::move(port);
    }
    return tl::unexpected("no Vessa: the Vessa started at " + thread.app + " never answered");
}

// What one receive means for the main thread.
Event event_of(tl::expected<messages::Received, messages::SystemError> result) {
    // A failed receive is final: it becomes Ended, and `serve` does not try again.
    if (!result) return event::Ended{"receiving from Vessa: " + result.error().text};
    return std::visit(
        [](auto&& kind) -> Event {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, messages::Received::NoSenders>) {
                return event::Ended{"Vessa is gone"};
            } else if constexpr (std::is_same_v<Kind, messages::Received::OtherId>) {
                // The message and its rights are released with `kind`.
                return event::Ended{fmt::format("Vessa speaks the window protocol {} and this app {}: its app is "
                                                "written again at its next launch through Vessa",
                                                kind.id, protocol_version)};
            } else {
                auto message = messages::decode_to_window(kind.bytes);
                if (!message) {
                    return event::Ended{"Vessa sent what this build cannot read: " +
                                        std::string(messages::describe(message.error()))};
                }
                return event::Received{std::move(kind.ports), *std::move(message), static_cast<int>(kind.audit_token[5])};
            }
        },
        std::move(result->kind));
}

}  // namespace

void serve(ConnectionThread thread) {
    auto port = find(thread);
    if (!port) {
        // The waits end before the send: a main thread blocked in one could not empty a full
        // channel.
        thread.resize_waits->end();
        (void)thread.events.send(event::Ended{port.error()});
        return;
    }
    if (!thread.events.send(event::Found{*std::move(port)})) return;

    while (true) {
        Event next = event_of(thread.own_port.receive(protocol_version));
        // Read before `next` is moved into the channel, because the loop's exit test still needs
        // it afterwards.
        bool ended = std::holds_alternative<event::Ended>(next);
        if (ended) {
            thread.resize_waits->end();
        } else {
            const auto& message = std::get<event::Received>(next).message;
            if (auto* picture = std::get_if<messages::to_window::PictureShown>(&message)) {
                // Handled here: the main thread may be blocked in a resize wait for exactly this.
                thread.resize_waits->shown(picture->window, {picture->size[0], picture->size[1]});
                continue;
            }
            // The program's end releases the waits but leaves `ended` false, so the message is
            // still passed on and receiving continues.
            if (std::holds_alternative<messages::to_window::ProgramEnded>(message)) {
                thread.resize_waits->end();
            } else {
                // `message` refers into `next`, so it must be used before the move below.
                thread.resize_waits->heard(message);
            }
        }
        if (!thread.events.send(std::move(next)) || ended) return;
    }
}

}  // namespace vessa_window::finding_vessa
