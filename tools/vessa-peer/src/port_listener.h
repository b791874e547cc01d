#pragma once

// One port of the service, received on by a thread of its own (the ports cannot be waited on
// together), which hands every message to the inbox. The thread ends after the port's no-senders
// notification or a failed receive; dropping the listener destroys the port, which ends a receive
// that is still waiting, and joins the thread.

#include <cstdint>
#include <memory>
#include <thread>

#include "inbox.h"
#include "os/macos/ports.h"

namespace vessa_peer {

class PortListener {
public:
    // Listens on `port`, whose send rights must all have been made already: one made while the
    // thread waits in a receive would not be heard until that receive returns.
    PortListener(std::uint64_t key, vessa_window_messages::ReceiveRight port, std::shared_ptr<Inbox> inbox);
    ~PortListener();

    PortListener(const PortListener&) = delete;
    PortListener& operator=(const PortListener&) = delete;

private:
    vessa_window_messages::ReceiveRight port_;
    std::thread thread_;
};

}  // namespace vessa_peer
