#pragma once

// A channel: any number of senders, on any thread, and one receiver, a task on the main thread.
// A send never blocks; it fails once the receiver is gone, so that a producer learns to stop. The
// receiver's `next()` yields nothing once every sender is gone and the queue is empty. A send from
// another thread wakes the sleeping loop through the executor's wake-up descriptor; nothing polls.
//
// A channel made `bounded` also takes weighed sends (`send_waiting`, from a thread other than the
// receiver's): such a send waits while the weighed values queued reach the channel's count or
// bytes, until the receiver takes enough or goes; nothing is dropped. A plain send is never
// weighed and never waits, so that a word that must get through (an ending) always does.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "ui/executor.h"

namespace ui {

namespace detail {
// How much a bounded channel holds of weighed values before a weighed send waits.
struct ChannelLimits {
    std::size_t count = 0;
    std::size_t bytes = 0;
};

template <typename T>
struct ChannelState {
    std::mutex mutex;
    std::deque<T> items;
    // Each item's weight in bytes, or nothing for a plain send.
    std::deque<std::optional<std::size_t>> weights;
    std::optional<ChannelLimits> limits;
    std::size_t weighed_count = 0;
    std::size_t weighed_bytes = 0;
    std::condition_variable room;  // a weighed value was taken, or the receiver went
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
    // Whether a weighed value of `bytes` must wait; one is always let in when none is queued.
    bool full_for(std::size_t bytes) const {
        if (!limits || weighed_count == 0) return false;
        return weighed_count >= limits->count || weighed_bytes + bytes > limits->bytes;
    }
    std::optional<T> pop_front() {
        if (items.empty()) return std::nullopt;
        std::optional<T> value(std::move(items.front()));
        items.pop_front();
        if (auto weight = weights.front()) {
            --weighed_count;
            weighed_bytes -= *weight;
            room.notify_all();
        }
        weights.pop_front();
        return value;
    }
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
std::pair<Sender<T>, Receiver<T>> bounded(detail::ChannelLimits limits);
using ChannelLimits = detail::ChannelLimits;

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
            state_->weights.emplace_back();
            wake = state_->take_waiter();
        }
        wake();
        return true;
    }

    // Queues the value weighing `bytes`, first waiting while a bounded channel is full; false
    // (and the value dropped) when the receiver is gone. Never from the receiver's thread.
    [[nodiscard]] bool send_waiting(T value, std::size_t bytes) const {
        if (!state_) return false;
        typename detail::ChannelState<T>::Wake wake;
        {
            std::unique_lock lock(state_->mutex);
            state_->room.wait(lock, [&] { return state_->receiver_gone || !state_->full_for(bytes); });
            if (state_->receiver_gone) return false;
            state_->items.push_back(std::move(value));
            state_->weights.emplace_back(bytes);
            ++state_->weighed_count;
            state_->weighed_bytes += bytes;
            wake = state_->take_waiter();
        }
        wake();
        return true;
    }

    // Whether a weighed send of `bytes` would wait now.
    [[nodiscard]] bool full_for(std::size_t bytes) const {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        return state_->full_for(bytes);
    }

    [[nodiscard]] bool is_closed() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return state_->receiver_gone;
    }

private:
    friend std::pair<Sender<T>, Receiver<T>> unbounded<T>();
    friend std::pair<Sender<T>, Receiver<T>> bounded<T>(detail::ChannelLimits limits);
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
            state_->weights.clear();
            state_->weighed_count = 0;
            state_->weighed_bytes = 0;
            state_->room.notify_all();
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
            if (state->receiver_gone) return std::nullopt;
            return state->pop_front();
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
    friend std::pair<Sender<T>, Receiver<T>> bounded<T>(detail::ChannelLimits limits);
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    std::optional<T> pop() { return state_->pop_front(); }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> unbounded() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

// A channel whose weighed sends wait while `limits.count` weighed values, or `limits.bytes` of
// them, are queued (a value alone in the queue is let in whatever it weighs).
template <typename T>
std::pair<Sender<T>, Receiver<T>> bounded(detail::ChannelLimits limits) {
    auto state = std::make_shared<detail::ChannelState<T>>();
    state->limits = limits;
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace ui
