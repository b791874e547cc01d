#pragma once

// The main-thread executor of coroutine tasks.
//
// A `Future<T>` is a lazy coroutine: it runs only when awaited or spawned, and it owns its frame.
// `Executor::spawn` makes a future a task of its own: the task starts on the next turn of the
// loop, and the returned `Task<T>` is its join handle. Dropping the handle cancels the task;
// `detach()` lets it run to its end. A cancelled task is never resumed again: its frame is
// destroyed, which runs the destructors of everything it holds.
//
// Everything here belongs to the main thread, except `RemoteWaker`, through which another thread
// (the sending half of a channel) wakes a task. The loop sleeps on `wake_fd()` and the next timer;
// `run_ready()` (the checkpoint) then runs the tasks that became ready, in the order they did, up
// to a budget per turn.
//
// Coroutines take their parameters by value: a task may outlive whatever called it.

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace ui {

class Executor;
using TaskId = std::uint64_t;
using Clock = std::chrono::steady_clock;

namespace detail {

// What every coroutine of ours knows: the executor and the task whose frame chain it is part of.
struct PromiseBase {
    Executor* executor = nullptr;
    TaskId task = 0;
    std::coroutine_handle<> continuation;  // the coroutine awaiting this one; none for a task's root
};

template <typename T>
struct ResultHolder {
    std::optional<T> result;
    template <typename U>
    void return_value(U&& value) {
        result.emplace(std::forward<U>(value));
    }
    T take() { return std::move(*result); }
};

template <>
struct ResultHolder<void> {
    void return_void() {}
    void take() {}
};

struct TimerEntry;

// Cross-thread wake-ups, shared by the executor and every registered remote waker. The eventfd
// lives as long as the last of them, so that a waker may write it after letting the lock go: a
// loop woken by the write must not find the lock still held by the thread that woke it.
struct RemoteWakes {
    RemoteWakes();
    ~RemoteWakes();
    RemoteWakes(const RemoteWakes&) = delete;
    RemoteWakes& operator=(const RemoteWakes&) = delete;

    std::mutex mutex;
    std::vector<TaskId> tasks;
    const int fd;  // eventfd, written once per batch of wake-ups
    bool closed = false;
};

}  // namespace detail

// Wakes one suspended task on the main thread. Held only by awaiters while their task waits on
// them; every awaiter drops its waker when it is destroyed, so a waker never outlives its task.
class Waker {
public:
    Waker() = default;
    Waker(Executor* executor, TaskId task) : executor_(executor), task_(task) {}

    void wake() const;
    [[nodiscard]] TaskId task() const { return task_; }
    explicit operator bool() const { return executor_ != nullptr; }

private:
    Executor* executor_ = nullptr;
    TaskId task_ = 0;
};

// Wakes a task from any thread; safe to use after the executor is gone (it then does nothing).
class RemoteWaker {
public:
    RemoteWaker() = default;
    RemoteWaker(std::shared_ptr<detail::RemoteWakes> wakes, TaskId task) : wakes_(std::move(wakes)), task_(task) {}

    void wake() const;
    explicit operator bool() const { return wakes_ != nullptr; }

private:
    std::shared_ptr<detail::RemoteWakes> wakes_;
    TaskId task_ = 0;
};

template <typename T>
class Future;
template <typename T>
class Task;
namespace detail {
template <typename T>
struct AbortableAwaiter;
}

class Executor : public std::enable_shared_from_this<Executor> {
public:
    static std::shared_ptr<Executor> create();
    ~Executor();

    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    // Makes `future` a task that starts on the next turn. Keep or detach the returned handle.
    template <typename T>
    Task<T> spawn(Future<T> future);

    // A job that runs once on a later turn, in order with the tasks that become ready.
    void post(std::function<void()> job);

    // The checkpoint, one turn: runs the ready tasks and posted jobs in order, including those
    // that become ready meanwhile, until none is left or the turn's budget is spent; what is left
    // stays ready (`has_ready()`) for the next turn, so that a host loop that runs other sources
    // between turns (GLib, say) is never starved. Refused (false) when called from inside a task
    // or a job.
    bool run_ready();

    // How many tasks and jobs one turn runs at most; 0 for no limit.
    static constexpr std::size_t default_turn_budget = 256;
    void set_turn_budget(std::size_t budget) { turn_budget_ = budget; }
    [[nodiscard]] std::size_t turn_budget() const { return turn_budget_; }

    [[nodiscard]] bool has_ready() const { return !ready_.empty(); }
    [[nodiscard]] std::optional<Clock::time_point> next_timer() const;
    // Readable when another thread has woken a task; the loop sleeps on it.
    [[nodiscard]] int wake_fd() const { return remote_->fd; }
    // Moves the wake-ups of other threads into the ready queue.
    void take_remote_wakes();

    // Destroys every task; used when the loop ends. Tasks spawned meanwhile are destroyed too.
    void cancel_all();
    [[nodiscard]] std::size_t task_count() const { return roots_.size(); }
    [[nodiscard]] bool on_main_thread() const { return std::this_thread::get_id() == thread_; }

    // For awaiters: the task is suspended at `at`, which is what a wake resumes.
    Waker suspended(TaskId task, std::coroutine_handle<> at);
    void wake(TaskId task);
    RemoteWaker remote_waker(TaskId task) { return RemoteWaker(remote_, task); }
    void cancel(TaskId task);
    [[nodiscard]] bool is_alive(TaskId task) const { return roots_.count(task) != 0; }

    // Timers, for the `sleep_until` awaiter; an entry stays put until it fires or is removed.
    void add_timer(Clock::time_point at, detail::TimerEntry& entry);
    void remove_timer(detail::TimerEntry& entry);

private:
    Executor();

    struct Root {
        std::coroutine_handle<> frame;
        std::coroutine_handle<> resume_at;
        bool queued = false;
        bool running = false;
        bool cancelled = false;
    };
    using Ready = std::variant<TaskId, std::function<void()>>;

    TaskId adopt(std::coroutine_handle<> frame, detail::PromiseBase& promise);
    void resume(TaskId task);
    void destroy(TaskId task);
    void fire_due_timers();
    // Empties the wake-up descriptor; only at the start of a turn, before its wake-ups are taken.
    void drain_wake_fd();

    std::thread::id thread_;
    TaskId next_task_ = 1;
    std::unordered_map<TaskId, Root> roots_;
    std::deque<Ready> ready_;
    std::multimap<Clock::time_point, detail::TimerEntry*> timers_;
    std::shared_ptr<detail::RemoteWakes> remote_;
    bool running_ = false;
    bool shutting_down_ = false;
    std::size_t turn_budget_ = default_turn_budget;
};

namespace detail {
struct TimerEntry {
    Waker waker;
    bool pending = false;
    std::multimap<Clock::time_point, TimerEntry*>::iterator key;
};
}  // namespace detail

// Where an awaiter of ours suspends: records the resume point and returns the task's waker.
template <typename Promise>
Waker suspend_here(std::coroutine_handle<Promise> at) {
    static_assert(std::is_base_of_v<detail::PromiseBase, Promise>, "only ui::Future coroutines await this");
    auto& promise = at.promise();
    return promise.executor->suspended(promise.task, at);
}

template <typename T = void>
class [[nodiscard]] Future {
public:
    struct promise_type : detail::PromiseBase, detail::ResultHolder<T> {
        Future get_return_object() { return Future(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        auto final_suspend() noexcept {
            struct Final {
                bool await_ready() noexcept { return false; }
                std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> done) noexcept {
                    auto next = done.promise().continuation;
                    return next ? next : std::noop_coroutine();
                }
                void await_resume() noexcept {}
            };
            return Final{};
        }
        // Tasks do not throw: nothing may unwind through the loop.
        void unhandled_exception() noexcept { std::terminate(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Future(Future&& other) noexcept : frame_(std::exchange(other.frame_, {})) {}
    Future& operator=(Future&& other) noexcept {
        if (this != &other) {
            reset();
            frame_ = std::exchange(other.frame_, {});
        }
        return *this;
    }
    ~Future() { reset(); }

    // Awaiting runs the future inside the awaiting task and yields its result.
    auto operator co_await() && noexcept { return Awaiter{frame_}; }

    [[nodiscard]] Handle release() { return std::exchange(frame_, {}); }

private:
    struct Awaiter {
        Handle child;
        bool await_ready() noexcept { return false; }
        template <typename Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> parent) noexcept {
            auto& inner = child.promise();
            inner.executor = parent.promise().executor;
            inner.task = parent.promise().task;
            inner.continuation = parent;
            return child;
        }
        T await_resume() { return child.promise().take(); }
    };

    explicit Future(Handle frame) : frame_(frame) {}
    void reset() {
        if (frame_) {
            frame_.destroy();
            frame_ = {};
        }
    }

    Handle frame_;
};

namespace detail {

template <typename T>
struct JoinState {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    Waker waiter;
    void finish(auto&&... value) {
        if constexpr (std::is_void_v<T>) {
            result.emplace(true);
        } else {
            result.emplace(std::forward<decltype(value)>(value)...);
        }
        if (waiter) std::exchange(waiter, {}).wake();
    }
};

template <typename T>
Future<void> drive(Future<T> future, std::shared_ptr<JoinState<T>> join) {
    if constexpr (std::is_void_v<T>) {
        co_await std::move(future);
        join->finish();
    } else {
        join->finish(co_await std::move(future));
    }
}

}  // namespace detail

// The join handle of a spawned task. Dropping it cancels the task unless it was detached.
template <typename T = void>
class [[nodiscard]] Task {
public:
    Task() = default;
    Task(Task&& other) noexcept
        : executor_(std::move(other.executor_)), id_(std::exchange(other.id_, 0)), join_(std::move(other.join_)) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            cancel();
            executor_ = std::move(other.executor_);
            id_ = std::exchange(other.id_, 0);
            join_ = std::move(other.join_);
        }
        return *this;
    }
    ~Task() { cancel(); }

    // Lets the task run to its end with nobody waiting for it.
    void detach() && { id_ = 0; }
    [[nodiscard]] TaskId id() const { return id_; }
    [[nodiscard]] bool is_finished() const { return join_ && join_->result.has_value(); }

    // Awaiting a task yields its result once it has finished.
    auto operator co_await() && noexcept { return Awaiter{std::move(*this)}; }

private:
    struct Awaiter {
        Task task;
        bool await_ready() noexcept { return task.is_finished(); }
        template <typename Promise>
        void await_suspend(std::coroutine_handle<Promise> at) {
            task.join_->waiter = suspend_here(at);
        }
        T await_resume() {
            if constexpr (!std::is_void_v<T>) return std::move(*task.join_->result);
        }
        ~Awaiter() {
            if (task.join_) task.join_->waiter = {};
        }
    };

    friend class Executor;
    template <typename U>
    friend struct detail::AbortableAwaiter;
    Task(std::weak_ptr<Executor> executor, TaskId id, std::shared_ptr<detail::JoinState<T>> join)
        : executor_(std::move(executor)), id_(id), join_(std::move(join)) {}

    void cancel() {
        if (id_ == 0 || is_finished()) return;
        if (auto executor = executor_.lock()) executor->cancel(id_);
        id_ = 0;
    }

    std::weak_ptr<Executor> executor_;
    TaskId id_ = 0;
    std::shared_ptr<detail::JoinState<T>> join_;
};

template <typename T>
Task<T> Executor::spawn(Future<T> future) {
    auto join = std::make_shared<detail::JoinState<T>>();
    auto root = detail::drive<T>(std::move(future), join).release();
    TaskId id = adopt(root, root.promise());
    return Task<T>(weak_from_this(), id, std::move(join));
}

namespace detail {

struct YieldAwaiter {
    bool await_ready() noexcept { return false; }
    template <typename Promise>
    void await_suspend(std::coroutine_handle<Promise> at) {
        suspend_here(at).wake();
    }
    void await_resume() noexcept {}
};

struct SleepAwaiter {
    Clock::time_point at;
    Executor* executor = nullptr;
    TimerEntry entry{};
    bool await_ready() noexcept { return Clock::now() >= at; }
    template <typename Promise>
    void await_suspend(std::coroutine_handle<Promise> here) {
        executor = here.promise().executor;
        entry.waker = suspend_here(here);
        executor->add_timer(at, entry);
    }
    void await_resume() noexcept {}
    ~SleepAwaiter() {
        if (executor) executor->remove_timer(entry);
    }
};

}  // namespace detail

// Suspends the task until the next turn, behind everything that is ready now.
inline detail::YieldAwaiter yield_now() { return {}; }

// Suspends the task until `at`; the loop sleeps until the earliest timer.
inline detail::SleepAwaiter sleep_until(Clock::time_point at) { return detail::SleepAwaiter{at}; }

}  // namespace ui
