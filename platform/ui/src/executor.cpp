#include "ui/executor.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace ui {

void Waker::wake() const {
    if (executor_ != nullptr) executor_->wake(task_);
}

namespace detail {

RemoteWakes::RemoteWakes() : fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (fd < 0) {
        std::perror("ui: eventfd");
        std::abort();
    }
}

RemoteWakes::~RemoteWakes() { ::close(fd); }

}  // namespace detail

void RemoteWaker::wake() const {
    if (!wakes_) return;
    bool first = false;
    {
        std::lock_guard lock(wakes_->mutex);
        if (wakes_->closed) return;
        first = wakes_->tasks.empty();
        wakes_->tasks.push_back(task_);
    }
    // Written after the lock is let go: the loop it wakes may run at once (on one core it
    // usually does) and takes the lock first thing. Every batch's first wake writes after its
    // task went in, and the loop drains the descriptor only before it takes the tasks, so a
    // batch never goes unseen; at worst a turn finds nothing to do.
    if (first) {
        std::uint64_t one = 1;
        // A full counter still leaves the descriptor readable, which is all the loop needs.
        [[maybe_unused]] auto written = ::write(wakes_->fd, &one, sizeof one);
    }
}

std::shared_ptr<Executor> Executor::create() { return std::shared_ptr<Executor>(new Executor()); }

Executor::Executor() : thread_(std::this_thread::get_id()), remote_(std::make_shared<detail::RemoteWakes>()) {}

Executor::~Executor() {
    cancel_all();
    std::lock_guard lock(remote_->mutex);
    remote_->closed = true;
}

TaskId Executor::adopt(std::coroutine_handle<> frame, detail::PromiseBase& promise) {
    TaskId id = next_task_++;
    promise.executor = this;
    promise.task = id;
    roots_.emplace(id, Root{frame, frame});
    if (shutting_down_) {
        destroy(id);
        return id;
    }
    wake(id);
    return id;
}

void Executor::post(std::function<void()> job) { ready_.emplace_back(std::move(job)); }

Waker Executor::suspended(TaskId task, std::coroutine_handle<> at) {
    auto root = roots_.find(task);
    if (root != roots_.end()) root->second.resume_at = at;
    return Waker(this, task);
}

void Executor::wake(TaskId task) {
    auto root = roots_.find(task);
    if (root == roots_.end() || root->second.queued || root->second.cancelled) return;
    root->second.queued = true;
    ready_.emplace_back(task);
}

void Executor::cancel(TaskId task) {
    auto root = roots_.find(task);
    if (root == roots_.end()) return;
    if (root->second.running) {
        // Its own code dropped it: the frame goes as soon as it suspends, and is never resumed.
        root->second.cancelled = true;
        return;
    }
    destroy(task);
}

void Executor::destroy(TaskId task) {
    auto root = roots_.find(task);
    if (root == roots_.end()) return;
    auto frame = root->second.frame;
    roots_.erase(root);
    // Destructors in the frame may wake, spawn or cancel other tasks; the map is consistent here.
    frame.destroy();
}

void Executor::resume(TaskId task) {
    auto root = roots_.find(task);
    if (root == roots_.end()) return;
    root->second.queued = false;
    root->second.running = true;
    root->second.resume_at.resume();
    root = roots_.find(task);  // the task may have spawned others meanwhile
    root->second.running = false;
    if (root->second.frame.done() || root->second.cancelled) destroy(task);
}

bool Executor::run_ready() {
    if (running_) return false;
    running_ = true;
    drain_wake_fd();
    take_remote_wakes();
    fire_due_timers();
    for (std::size_t ran = 0; !ready_.empty() && (turn_budget_ == 0 || ran < turn_budget_); ++ran) {
        Ready next = std::move(ready_.front());
        ready_.pop_front();
        if (auto* task = std::get_if<TaskId>(&next)) {
            resume(*task);
        } else {
            std::get<std::function<void()>>(next)();
        }
        if (ready_.empty()) {
            take_remote_wakes();
            fire_due_timers();
        }
    }
    running_ = false;
    return true;
}

void Executor::drain_wake_fd() {
    std::uint64_t count;
    [[maybe_unused]] auto read = ::read(remote_->fd, &count, sizeof count);
}

void Executor::take_remote_wakes() {
    std::vector<TaskId> woken;
    {
        std::lock_guard lock(remote_->mutex);
        if (remote_->tasks.empty()) return;
        woken.swap(remote_->tasks);
    }
    for (TaskId task : woken) wake(task);
}

std::optional<Clock::time_point> Executor::next_timer() const {
    if (timers_.empty()) return std::nullopt;
    return timers_.begin()->first;
}

void Executor::add_timer(Clock::time_point at, detail::TimerEntry& entry) {
    entry.key = timers_.emplace(at, &entry);
    entry.pending = true;
}

void Executor::remove_timer(detail::TimerEntry& entry) {
    if (!entry.pending) return;
    entry.pending = false;
    timers_.erase(entry.key);
}

void Executor::fire_due_timers() {
    auto now = Clock::now();
    while (!timers_.empty() && timers_.begin()->first <= now) {
        detail::TimerEntry* entry = timers_.begin()->second;
        timers_.erase(timers_.begin());
        entry->pending = false;
        entry->waker.wake();
    }
}

void Executor::cancel_all() {
    if (running_) {
        // A task cannot destroy the frame it runs in; only the loop ends every task.
        std::fputs("ui: every task was cancelled from inside a task\n", stderr);
        std::abort();
    }
    shutting_down_ = true;
    while (!roots_.empty()) destroy(roots_.begin()->first);
    ready_.clear();
    shutting_down_ = false;
}

}  // namespace ui
