#include "port_listener.h"

#include <mach/mach.h>

#include "protocol.h"

namespace vessa_peer {

namespace messages = vessa_window_messages;

PortListener::PortListener(std::uint64_t key, messages::ReceiveRight port, std::shared_ptr<Inbox> inbox)
    : port_(std::move(port)) {
    // The thread only reads the right; the listener owns it and destroys it.
    thread_ = std::thread([key, &port = port_, inbox = std::move(inbox)] {
        while (true) {
            auto result = port.receive(protocol_version);
            bool last = !result || std::holds_alternative<messages::Received::NoSenders>(result->kind);
            // A receive that failed because the listener destroyed the port is nobody's news.
            if (!result && result.error().code == MACH_RCV_PORT_DIED) return;
            if (!result && result.error().code == MACH_RCV_INVALID_NAME) return;
            inbox->push(arrival::Received{key, std::move(result)});
            if (last) return;
        }
    });
}

PortListener::~PortListener() {
    // Destroying the port wakes a receive that still waits on it; the name is then given up.
    mach_port_mod_refs(mach_task_self(), port_.name(), MACH_PORT_RIGHT_RECEIVE, -1);
    thread_.join();
    (void)port_.release();
}

}  // namespace vessa_peer
