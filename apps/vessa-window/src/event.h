#pragma once

// What crosses from the connection thread to the main thread, in the order it happened.

#include <sys/types.h>

#include <optional>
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
// A decoded message with the send rights that came with it, in order, and the process that sent
// it as the kernel vouches for it (none when the kernel said nothing: see kernel_pid).
struct Received {
    std::vector<vessa_window_messages::SendRight> ports;
    vessa_window_messages::ToWindow message;
    std::optional<pid_t> sender;
};
// The connection ended; nothing follows.
struct Ended {
    std::string reason;
};
}  // namespace event

using Event = std::variant<event::Found, event::Received, event::Ended>;

}  // namespace vessa_window
