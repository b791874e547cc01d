#pragma once

// Abort handles: `abortable(future, registration)` runs the future as a task of its own and
// yields its result, or `Aborted` once the matching `AbortHandle` aborts. An aborted future is
// never resumed again (its frame is destroyed at once), and an abort wins over a result that has
// come but not yet been taken. Main thread only.

#include <tl/expected.hpp>

#include <memory>
#include <utility>

#include "ui/executor.h"

namespace ui {

struct Aborted {
    friend bool operator==(Aborted, Aborted) = default;
};

namespace detail {
struct AbortState {
    bool aborted = false;
    // While an abortable runs: its own task, and the task awaiting it.
    Executor* executor = nullptr;
    TaskId running = 0;
    Waker waiter;
};
}  // namespace detail

class AbortHandle;
class AbortRegistration;
std::pair<AbortHandle, AbortRegistration> abort_pair();
template <typename T>
Future<tl::expected<T, Aborted>> abortable(Future<T> future, AbortRegistration registration);

class AbortHandle {
public:
    // Aborts the future registered with the matching registration, now or once it starts.
    void abort() const {
        auto& state = *state_;
        if (state.aborted) return;
        state.aborted = true;
        if (state.executor != nullptr) {
            state.executor->cancel(std::exchange(state.running, 0));
            state.executor = nullptr;
            std::exchange(state.waiter, {}).wake();
        }
    }
    [[nodiscard]] bool is_aborted() const { return state_->aborted; }

private:
    friend std::pair<AbortHandle, AbortRegistration> abort_pair();
    explicit AbortHandle(std::shared_ptr<detail::AbortState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::AbortState> state_;
};

class AbortRegistration {
public:
    AbortRegistration(AbortRegistration&&) noexcept = default;
    AbortRegistration& operator=(AbortRegistration&&) noexcept = default;

private:
    friend std::pair<AbortHandle, AbortRegistration> abort_pair();
    template <typename T>
    friend Future<tl::expected<T, Aborted>> abortable(Future<T> future, AbortRegistration registration);
    explicit AbortRegistration(std::shared_ptr<detail::AbortState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::AbortState> state_;
};

inline std::pair<AbortHandle, AbortRegistration> abort_pair() {
    auto state = std::make_shared<detail::AbortState>();
    return {AbortHandle(state), AbortRegistration(state)};
}

namespace detail {
template <typename T>
struct AbortableAwaiter {
    Future<T> future;
    std::shared_ptr<AbortState> state;
    Task<T> task;
    Executor* executor = nullptr;

    bool await_ready() const noexcept { return state->aborted; }
    template <typename Promise>
    void await_suspend(std::coroutine_handle<Promise> at) {
        executor = at.promise().executor;
        task = executor->spawn(std::move(future));
        Waker waiter = suspend_here(at);
        task.join_->waiter = waiter;
        state->executor = executor;
        state->running = task.id();
        state->waiter = waiter;
    }
    tl::expected<T, Aborted> await_resume() {
        forget();
        if (state->aborted || !task.is_finished()) return tl::unexpected(Aborted{});
        if constexpr (std::is_void_v<T>) {
            return {};
        } else {
            return std::move(*task.join_->result);
        }
    }
    ~AbortableAwaiter() {
        if (task.join_) task.join_->waiter = {};
        forget();
    }
    void forget() {
        if (executor != nullptr && state->executor == executor) {
            state->executor = nullptr;
            state->running = 0;
            state->waiter = {};
        }
    }
};
}  // namespace detail

template <typename T>
Future<tl::expected<T, Aborted>> abortable(Future<T> future, AbortRegistration registration) {
    // A named awaiter: g++ 12 mishandles aggregate temporaries inside co_await.
    detail::AbortableAwaiter<T> awaiter{std::move(future), std::move(registration.state_), Task<T>(), nullptr};
    co_return co_await awaiter;
}

}  // namespace ui
