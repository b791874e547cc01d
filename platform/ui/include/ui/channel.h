#pragma once

// An unbounded channel: any number of senders, on any thread, and one receiver, a task on the
// main thread. A send never blocks; it fails once the receiver is gone, so that a producer
// learns to stop. The receiver's `next()` yields nothing once every sender is gone and the queue
// is empty. A send from another thread wakes the sleeping loop through the executor's wake-up
// descriptor; nothing polls.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "ui/executor.h"

namespace ui {

namespace detail {
template <typename T>
struct ChannelState {
    std::mutex mutex;
    std::deque<T> items;
    std::size_t senders = 1;
    bool receiver_gone = false;
    // The receiving task while it waits: woken directly on the main thread, remotely elsewhere.
    Waker waiter;
    RemoteWaker remote_waiter;
    std::thread::id waiter_thread;

    // Called with the lock held; the wake itself happens after it is released.
    struct Wake {
        Waker local;
        RemoteWaker remote;
        void operator()() const {
            if (local) local.wake();
            if (remote) remote.wake();
        }
    };
    Wake take_waiter() {
        Wake wake;
        if (waiter) {
            if (std::this_thread::get_id() == waiter_thread) {
                wake.local = waiter;
            } else {
                wake.remote = remote_waiter;
            }
            waiter = {};
            remote_waiter = {};
        }
        return wake;
    }
};
}  // namespace detail

template <typename T>
class Sender;
template <typename T>
class Receiver;
template <typename T>
std::pair<Sender<T>, Receiver<T>> unbounded();

template <typename T>
class Sender {
public:
    Sender(const Sender& other) : state_(other.state_) {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() {
        if (!state_) return;
        typename detail::ChannelState<T>::Wake wake;
        {
            std::lock_guard lock(state_->mutex);
            if (--state_->senders == 0) wake = state_->take_waiter();
        }
        wake();
    }

    // Queues the value; false (and the value dropped) when the receiver is gone.
    [[nodiscard]] bool send(T value) const {
        if (!state_) return false;
        typename detail::ChannelState<T>::Wake wake;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->receiver_gone) return false;
            state_->items.push_back(std::move(value));
            wake = state_->take_waiter();
        }
        wake();
        return true;
    }

    [[nodiscard]] bool is_closed() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return state_->receiver_gone;
    }

private:
    friend std::pair<Sender<T>, Receiver<T>> unbounded<T>();
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Receiver() { close(); }

    // The next value at once, if one is queued.
    std::optional<T> try_next() {
        if (!state_) return std::nullopt;
        std::lock_guard lock(state_->mutex);
        return pop();
    }

    // Awaiting yields the next value, or nothing once the channel has ended.
    auto next() { return Awaiter{this}; }

    // Refuses further sends; values already queued are dropped with the receiver. A task that
    // awaits `next()` meanwhile wakes and gets nothing: the channel has ended for it.
    void close() {
        if (!state_) return;
        std::deque<T> dropped;
        typename detail::ChannelState<T>::Wake wake;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_gone = true;
            dropped.swap(state_->items);
            wake = state_->take_waiter();
        }
        state_.reset();
        wake();
    }

private:
    // Holds the channel's state itself: the receiver may be closed, replaced or moved while the
    // task waits, and the awaiter must still reach what it registered with.
    struct Awaiter {
        Receiver* receiver;
        std::shared_ptr<detail::ChannelState<T>> state{};
        bool suspended = false;
        bool await_ready() {
            state = receiver->state_;
            if (!state) return true;  // closed: the channel has ended for it
            std::lock_guard lock(state->mutex);
            return ready();
        }
        template <typename Promise>
        bool await_suspend(std::coroutine_handle<Promise> at) {
            Executor& executor = *at.promise().executor;
            Waker waker = suspend_here(at);
            std::lock_guard lock(state->mutex);
            if (ready()) return false;  // a sender got in since await_ready
            state->waiter = waker;
            state->remote_waiter = executor.remote_waker(waker.task());
            state->waiter_thread = std::this_thread::get_id();
            suspended = true;
            return true;
        }
        std::optional<T> await_resume() {
            if (!state) return std::nullopt;
            std::lock_guard lock(state->mutex);
            forget();
            if (state->receiver_gone || state->items.empty()) return std::nullopt;
            std::optional<T> value(std::move(state->items.front()));
            state->items.pop_front();
            return value;
        }
        ~Awaiter() {
            if (!suspended) return;
            std::lock_guard lock(state->mutex);
            forget();
        }
        bool ready() const { return !state->items.empty() || state->senders == 0 || state->receiver_gone; }
        void forget() {
            if (!suspended) return;
            state->waiter = {};
            state->remote_waiter = {};
            suspended = false;
        }
    };

    friend std::pair<Sender<T>, Receiver<T>> unbounded<T>();
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    std::optional<T> pop() {
        if (state_->items.empty()) return std::nullopt;
        std::optional<T> value(std::move(state_->items.front()));
        state_->items.pop_front();
        return value;
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> unbounded() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace ui
