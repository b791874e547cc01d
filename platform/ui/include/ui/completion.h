#pragma once

// Shared completion signals: fired once by their owner, awaited by any number of tasks. Each
// waiter is woken exactly once; a task that awaits a fired signal goes on at once. An owner made
// with `OnDrop::fire` also fires when it is dropped, so its waiters learn that it is gone.
// Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "ui/executor.h"

namespace ui {

namespace detail {
struct CompletionState {
    bool fired = false;
    std::uint64_t next_waiter = 0;
    std::map<std::uint64_t, Waker> waiters;
};
}  // namespace detail

// A copyable view of a completion: whether it has fired, and an awaitable for when it does.
class CompletionSignal {
public:
    [[nodiscard]] bool fired() const { return state_->fired; }

    auto operator co_await() const noexcept { return Awaiter{state_, std::nullopt}; }

    // Two signals are the same when they watch the same completion.
    friend bool operator==(const CompletionSignal& a, const CompletionSignal& b) { return a.state_ == b.state_; }

private:
    struct Awaiter {
        std::shared_ptr<detail::CompletionState> state;
        std::optional<std::uint64_t> key;
        bool await_ready() const noexcept { return state->fired; }
        template <typename Promise>
        void await_suspend(std::coroutine_handle<Promise> at) {
            key = state->next_waiter++;
            state->waiters.emplace(*key, suspend_here(at));
        }
        void await_resume() noexcept { key.reset(); }
        ~Awaiter() {
            if (key) state->waiters.erase(*key);
        }
    };

    friend class Completion;
    explicit CompletionSignal(std::shared_ptr<detail::CompletionState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::CompletionState> state_;
};

class Completion {
public:
    enum class OnDrop { keep, fire };

    explicit Completion(OnDrop on_drop = OnDrop::keep)
        : state_(std::make_shared<detail::CompletionState>()), on_drop_(on_drop) {}
    Completion(Completion&& other) noexcept = default;
    Completion& operator=(Completion&& other) noexcept {
        if (this != &other) {
            dropped();
            state_ = std::move(other.state_);
            on_drop_ = other.on_drop_;
        }
        return *this;
    }
    ~Completion() { dropped(); }

    // Fires once; later calls change nothing. Returns whether this call fired it.
    bool fire() {
        if (!state_ || state_->fired) return false;
        state_->fired = true;
        auto waiters = std::move(state_->waiters);
        state_->waiters.clear();
        for (auto& [key, waker] : waiters) waker.wake();
        return true;
    }

    [[nodiscard]] bool fired() const { return state_ && state_->fired; }
    [[nodiscard]] CompletionSignal signal() const { return CompletionSignal(state_); }

private:
    void dropped() {
        if (state_ && on_drop_ == OnDrop::fire) fire();
        state_.reset();
    }

    std::shared_ptr<detail::CompletionState> state_;
    OnDrop on_drop_;
};

}  // namespace ui
