#pragma once

// What crosses from the connection thread to the main thread, in the order it happened.

#include <string>
#include <variant>
#include <vector>

#include "os/macos/ports.h"
#include "to_window.h"

namespace vessa_window {

namespace event {
// Vessa's registered port was found; the main thread says hello on it. Sent once, first.
struct Found {
    vessa_window_messages::SendRight port;
};
// A decoded message with the send rights that came with it, in order, and the pid of its sender
// as the message's audit token gave it.
struct Received {
    std::vector<vessa_window_messages::SendRight> ports;
    vessa_window_messages::ToWindow message;
    int sender = 0;
};
// The connection ended; nothing follows.
struct Ended {
    std::string reason;
};
}  // namespace event

using Event = std::variant<event::Found, event::Received, event::Ended>;

}  // namespace vessa_window
