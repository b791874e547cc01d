#pragma once

// Where everything that happens to the service lands, from whichever thread saw it: messages and
// ends of the ports' listeners, launched apps that ended, and a request to stop. The service's own
// thread takes them out in order; nothing polls.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <variant>

#include "os/macos/ports.h"

namespace vessa_peer {

namespace arrival {
// What one receive on one of the service's ports brought.
struct Received {
    std::uint64_t port = 0;  // 0: the registered port; else the session whose port it is
    tl::expected<vessa_window_messages::Received, vessa_window_messages::SystemError> result;
};
// A program app that the service launched has ended.
struct Exited {
    pid_t pid = 0;
    int status = 0;  // the exit status, or 128 + the signal that ended it
};
// Someone asked the service to stop (a signal, say).
struct Stop {};
}  // namespace arrival

using Arrival = std::variant<arrival::Received, arrival::Exited, arrival::Stop>;

class Inbox {
public:
    void push(Arrival arrival) {
        {
            std::lock_guard lock(mutex_);
            arrivals_.push_back(std::move(arrival));
        }
        arrived_.notify_one();
    }

    // The oldest arrival, waiting for one until `deadline`.
    std::optional<Arrival> pop(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_until(lock, deadline, [this] { return !arrivals_.empty(); })) return std::nullopt;
        Arrival arrival = std::move(arrivals_.front());
        arrivals_.pop_front();
        return arrival;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Arrival> arrivals_;
};

}  // namespace vessa_peer
