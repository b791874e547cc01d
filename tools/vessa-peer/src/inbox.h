#pragma once

// Where everything that happens to the service lands, from whichever thread saw it: messages and
// ends of the ports' listeners, launched apps that ended, and a request to stop. The service's own
// thread takes them out in order; nothing polls.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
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
// A play's helper thread has done what it did beside the service.
struct Woken {};
// The service has drawn a program window's picture of this size (it draws by waiting).
struct Drawn {
    std::uint64_t session = 0;
    std::uint64_t window = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
}  // namespace arrival

using Arrival = std::variant<arrival::Received, arrival::Exited, arrival::Stop, arrival::Drawn, arrival::Woken>;

class Inbox {
public:
    void push(Arrival arrival) {
        {
            std::lock_guard lock(mutex_);
            arrivals_.push_back(std::move(arrival));
        }
        arrived_.notify_one();
    }

    // Arrives at `due`, after whatever arrived before then.
    void push_at(std::chrono::steady_clock::time_point due, Arrival arrival) {
        {
            std::lock_guard lock(mutex_);
            later_.emplace(due, std::move(arrival));
        }
        arrived_.notify_one();
    }

    // The oldest arrival, waiting for one until `deadline`.
    std::optional<Arrival> pop(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        while (true) {
            auto now = std::chrono::steady_clock::now();
            while (!later_.empty() && later_.begin()->first <= now) {
                arrivals_.push_back(std::move(later_.begin()->second));
                later_.erase(later_.begin());
            }
            if (!arrivals_.empty()) break;
            if (now >= deadline) return std::nullopt;
            auto until = later_.empty() ? deadline : std::min(deadline, later_.begin()->first);
            arrived_.wait_until(lock, until);
        }
        Arrival arrival = std::move(arrivals_.front());
        arrivals_.pop_front();
        return arrival;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Arrival> arrivals_;
    std::multimap<std::chrono::steady_clock::time_point, Arrival> later_;
};

}  // namespace vessa_peer
