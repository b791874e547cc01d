#include "finding_vessa.h"

#include <fmt/format.h>

#include "log.h"
#include "os/starting_vessa.h"
#include "trace.h"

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
    for (int attempt = 0; attempt <= look_ups_after_start; ++attempt) {
        if (attempt > 0) thread.pause(look_up_pause);
        if (auto port = SendRight::look_up(thread.bootstrap_name)) return *std::move(port);
    }
    return tl::unexpected("no Vessa: the Vessa started at " + thread.app + " never answered");
}

// What one receive means for the main thread; `bytes` is set to the size of a message received.
Event event_of(tl::expected<messages::Received, messages::SystemError> result, std::size_t& bytes) {
    bytes = 0;
    if (!result) return event::Ended{"receiving from Vessa: " + result.error().text};
    return std::visit(
        [&bytes](auto&& kind) -> Event {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, messages::Received::NoSenders>) {
                return event::Ended{"Vessa is gone"};
            } else if constexpr (std::is_same_v<Kind, messages::Received::OtherId>) {
                // The message and its rights are released with `kind`.
                return event::Ended{fmt::format("Vessa speaks the window protocol {} and this app {}: its app is "
                                                "written again at its next launch through Vessa",
                                                kind.id, protocol_version)};
            } else {
                bytes = kind.bytes.size();
                auto message = messages::decode_to_window(kind.bytes);
                if (!message) {
                    return event::Ended{"Vessa sent what this build cannot read: " +
                                        std::string(messages::describe(message.error()))};
                }
                if (const auto* trace = messages::Trace::of_process()) trace->received(*message, kind.bytes);
                return event::Received{std::move(kind.ports), *std::move(message), messages::kernel_pid(kind.audit_token)};
            }
        },
        std::move(result->kind));
}

// The next receive's meaning, and the size of the message in `bytes`. Nothing thrown leaves the
// connection thread: a message that this process cannot hold (its copy or its values past what
// memory gives) ends the connection.
Event next_event(const ConnectionThread& thread, std::size_t& bytes) {
    try {
        return event_of(thread.own_port.receive(protocol_version), bytes);
    } catch (const std::bad_alloc&) {
        return event::Ended{"Vessa sent what this process has no memory for"};
    } catch (const std::exception& e) {
        return event::Ended{std::string("receiving from Vessa failed: ") + e.what()};
    }
}

}  // namespace

void serve(ConnectionThread thread) {
    auto port = find(thread);
    if (!port) {
        thread.resize_waits->end();
        (void)thread.events.send(event::Ended{port.error()});
        return;
    }
    if (!thread.events.send(event::Found{*std::move(port)})) return;

    bool behind = false;
    while (true) {
        std::size_t bytes = 0;
        Event next = next_event(thread, bytes);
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
            if (std::holds_alternative<messages::to_window::ProgramEnded>(message)) {
                thread.resize_waits->end();
            } else {
                thread.resize_waits->heard(message);
            }
        }
        if (ended) {
            (void)thread.events.send(std::move(next));
            return;
        }
        // A full backlog holds this thread here, and Vessa's further messages wait in the port.
        if (thread.events.full_for(bytes) != behind) {
            behind = !behind;
            if (behind) LOG_DEBUG("vessa_window::finding_vessa", "the main thread is behind: Vessa's messages wait in the port");
        }
        if (!thread.events.send_waiting(std::move(next), bytes)) return;
    }
}

}  // namespace vessa_window::finding_vessa
