#pragma once

// A minimal loop for the executor's tests: run what is ready, or sleep on the wake-up descriptor
// and the next timer, as an embedder's loop does.

#include <poll.h>

#include <chrono>

#include "ui/executor.h"

namespace ui::testing {

// Runs turns until `done()` holds; false if nothing woke the loop within the time limit (a
// limit that only guards against a hang, never something a test waits out).
template <typename Done>
bool run_until(Executor& executor, Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto give_up = Clock::now() + limit;
    executor.run_ready();
    while (!done()) {
        auto until = give_up;
        if (auto timer = executor.next_timer(); timer && *timer < until) until = *timer;
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        pollfd fd{executor.wake_fd(), POLLIN, 0};
        ::poll(&fd, 1, wait < 0 ? 0 : static_cast<int>(wait));
        if (Clock::now() >= give_up) return done();
        executor.run_ready();
    }
    return true;
}

// Counts its own destruction, to see that a frame was really destroyed.
struct Tracked {
    int* destroyed;
    explicit Tracked(int* counter) : destroyed(counter) {}
    Tracked(Tracked&& other) noexcept : destroyed(std::exchange(other.destroyed, nullptr)) {}
    ~Tracked() {
        if (destroyed) ++*destroyed;
    }
};

}  // namespace ui::testing
