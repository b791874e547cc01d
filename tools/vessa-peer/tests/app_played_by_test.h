#pragma once

// A program's app played by the test over the real transport, in this process: it says hello to
// the service's registered port, reads what the service sends to its own port, and talks to the
// session's port once welcomed. Every receive has a limit, so that a missing message fails the
// test instead of hanging it.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "from_window.h"
#include "os/macos/ports.h"
#include "to_window.h"

namespace vessa_peer::testing {

// A message that reached one of the test's ports, or nothing within the limit.
std::optional<vessa_window_messages::Received> receive_within(const vessa_window_messages::ReceiveRight& port,
                                                             std::chrono::milliseconds limit = std::chrono::seconds(5));

struct AppPlayedByTest {
    // Says hello to the service registered under `bootstrap_name`, with a new own port.
    AppPlayedByTest(const std::string& bootstrap_name, vessa_window_messages::Hello hello);

    // The next message on the own port, decoded; its rights go to `ports`.
    std::optional<vessa_window_messages::ToWindow> next(std::vector<vessa_window_messages::SendRight>* ports = nullptr);
    // Takes the welcome's port as the connection to the service.
    bool welcomed();
    void send(const vessa_window_messages::FromWindow& message, std::vector<vessa_window_messages::SendRight> ports = {});
    void send_bytes(std::vector<std::uint8_t> bytes, mach_msg_id_t id);

    vessa_window_messages::ReceiveRight own;
    std::optional<vessa_window_messages::SendRight> vessa;  // the session's port, from the welcome
};

vessa_window_messages::Hello hello_of(const std::string& program);

}  // namespace vessa_peer::testing
