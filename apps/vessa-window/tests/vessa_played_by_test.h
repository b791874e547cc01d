#pragma once

// Vessa played by a test, over the real transport: ports received on by threads of their own,
// whose messages reach the test's main thread through a UI channel, so that the event loop wakes
// for them instead of polling.

#include <mach/mach.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <optional>
#include <vector>

#include "from_window.h"
#include "headless/embedder.h"
#include "os/macos/ports.h"
#include "to_window.h"
#include "ui/channel.h"

namespace vessa_window::testing {

// One message that reached one of the test's ports.
struct Heard {
    int port = 0;  // which of the test's ports: 0 is the registered one
    bool no_senders = false;
    mach_msg_id_t id = 0;
    std::vector<uint8_t> bytes;
    std::vector<vessa_window_messages::SendRight> ports;

    [[nodiscard]] vessa_window_messages::FromWindow message() const;
};

class VessaPlayedByTest {
public:
    // Makes a port and, when `bootstrap_name` is not empty, registers it under that name.
    VessaPlayedByTest(headless::Embedder& embedder, const std::string& bootstrap_name);
    ~VessaPlayedByTest();

    // A new port of the test's, listened to like the registered one; returns its number and a
    // send right to it.
    std::pair<int, vessa_window_messages::SendRight> new_port(bool notify_when_no_senders = false);

    // Runs the loop until a message has reached the test; the oldest one.
    Heard next();
    // Runs the loop until the application quits; false when it did not within the limit.
    bool until_quit();
    [[nodiscard]] std::deque<Heard>& heard() { return heard_; }

    static void send(const vessa_window_messages::SendRight& to, const vessa_window_messages::ToWindow& message,
                     std::vector<vessa_window_messages::SendRight> ports = {}, mach_msg_id_t id = 9);
    static void send_bytes(const vessa_window_messages::SendRight& to, const std::vector<uint8_t>& bytes,
                           mach_msg_id_t id = 9);

private:
    // A thread that receives on one port until told to stop, through a send right of the test's
    // own; a port whose no-senders notification the test awaits has no such right, and its
    // thread ends after that notification.
    struct Listener {
        std::optional<vessa_window_messages::SendRight> stop;
        std::thread thread;
    };

    void listen(int port, vessa_window_messages::ReceiveRight receive_right, bool stops_by_itself);
    ui::Future<void> collect(ui::Receiver<Heard> receiver);

    headless::Embedder& embedder_;
    std::optional<ui::Sender<Heard>> sender_;
    ui::Task<void> collector_;
    std::deque<Heard> heard_;
    std::vector<Listener> listeners_;
};

}  // namespace vessa_window::testing
