#pragma once

// One-shot reply slots: a sender answers once, a receiver awaits the answer. A sender dropped
// without answering completes the receiver with `Dropped`, so nobody waits for an answer that
// cannot come; a receiver dropped before the answer tells the sender's notice, if it set one, so
// that nobody keeps asking for an answer that nobody wants. Main thread only.

#include <tl/expected.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "ui/executor.h"

namespace ui {

// The sender went away without answering.
struct Dropped {
    friend bool operator==(Dropped, Dropped) = default;
};

namespace detail {
template <typename T>
struct OneShotState {
    std::optional<T> value;
    bool sender_gone = false;
    bool receiver_gone = false;
    Waker waiter;
    std::function<void()> receiver_gone_notice;  // the sender's, while it has not answered

    void settle() {
        if (waiter) std::exchange(waiter, {}).wake();
    }
};
}  // namespace detail

template <typename T>
class OneShotSender;
template <typename T>
class OneShotReceiver;
template <typename T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> one_shot();

template <typename T>
class OneShotSender {
public:
    OneShotSender(OneShotSender&&) noexcept = default;
    OneShotSender& operator=(OneShotSender&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~OneShotSender() { release(); }

    // Answers; false when the receiver has already gone (the value is then dropped).
    bool send(T value) && {
        auto state = std::move(state_);
        if (!state) return false;
        state->sender_gone = true;
        state->receiver_gone_notice = nullptr;
        if (state->receiver_gone) return false;
        state->value.emplace(std::move(value));
        state->settle();
        return true;
    }

    // True once the receiver has gone: nobody will read an answer.
    [[nodiscard]] bool is_closed() const { return !state_ || state_->receiver_gone; }

    // Calls `notice` once, when the receiver goes before this sender has answered (at once if it
    // is already gone), so that whoever would answer can stop asking (withdraw a dialog, say).
    // It runs where the receiver is dropped: it should only withdraw, never wait or re-enter
    // the caller. Replaces an earlier notice; answering or dropping the sender forgets it.
    void on_closed(std::function<void()> notice) {
        if (!state_) return;
        if (state_->receiver_gone) {
            notice();
            return;
        }
        state_->receiver_gone_notice = std::move(notice);
    }

private:
    template <typename U>
    friend std::pair<OneShotSender<U>, OneShotReceiver<U>> one_shot();
    explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}

    void release() {
        if (!state_) return;
        state_->sender_gone = true;
        state_->receiver_gone_notice = nullptr;
        state_->settle();
        state_.reset();
    }

    std::shared_ptr<detail::OneShotState<T>> state_;
};

template <typename T>
class OneShotReceiver {
public:
    OneShotReceiver(OneShotReceiver&&) noexcept = default;
    OneShotReceiver& operator=(OneShotReceiver&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~OneShotReceiver() { release(); }

    // The answer if it has come, `Dropped` if it never will, nothing while it still may.
    std::optional<tl::expected<T, Dropped>> try_take() {
        if (state_ && state_->value) return take();
        // Made in place: copying an expected that holds its error copies the unused value's bytes
        // too, which GCC 12 at -O3 takes for a read of an uninitialized value (maybe-uninitialized).
        if (!state_ || state_->sender_gone) return std::optional<tl::expected<T, Dropped>>(std::in_place, tl::unexpect, Dropped{});
        return std::nullopt;
    }

    // Awaiting yields the answer, or `Dropped` once the sender is gone without one.
    auto operator co_await() & noexcept { return Awaiter{this}; }
    auto operator co_await() && noexcept { return Awaiter{this}; }

private:
    template <typename U>
    friend std::pair<OneShotSender<U>, OneShotReceiver<U>> one_shot();
    explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}

    struct Awaiter {
        OneShotReceiver* receiver;
        bool suspended = false;
        bool await_ready() noexcept {
            auto& state = receiver->state_;
            return !state || state->value || state->sender_gone;
        }
        template <typename Promise>
        void await_suspend(std::coroutine_handle<Promise> at) {
            receiver->state_->waiter = suspend_here(at);
            suspended = true;
        }
        tl::expected<T, Dropped> await_resume() {
            suspended = false;
            return receiver->take();
        }
        ~Awaiter() {
            if (suspended && receiver->state_) receiver->state_->waiter = {};
        }
    };

    tl::expected<T, Dropped> take() {
        if (!state_ || !state_->value) return tl::unexpected(Dropped{});
        tl::expected<T, Dropped> answer(std::move(*state_->value));
        state_->value.reset();
        state_->sender_gone = true;  // answered once; a second take finds nothing
        return answer;
    }

    void release() {
        if (!state_) return;
        auto state = std::move(state_);
        state->receiver_gone = true;
        state->waiter = {};
        if (auto notice = std::exchange(state->receiver_gone_notice, nullptr)) notice();
    }

    std::shared_ptr<detail::OneShotState<T>> state_;
};

// A new reply slot: its sending and its receiving end.
template <typename T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> one_shot() {
    auto state = std::make_shared<detail::OneShotState<T>>();
    return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

// A receiver that already holds its answer.
template <typename T>
OneShotReceiver<T> answered(T value) {
    auto [sender, receiver] = one_shot<T>();
    std::move(sender).send(std::move(value));
    return std::move(receiver);
}

}  // namespace ui
