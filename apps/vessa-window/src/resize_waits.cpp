/*
 * Lets a resize block until the program's picture of the new size has been shown, or until waiting
 * has no more point. `heard` collects the requests that await an answer, `shown` records picture
 * sizes and `end` marks the connection as over; these wake the thread in `wait`, which looks at
 * the state again. One mutex guards all of it. `expect` clears a window's recorded size, so that a
 * later `wait` is not satisfied by an older picture.
 */
#include "resize_waits.h"

#include <fmt/format.h>

#include "log.h"
#include "to_window.h"

namespace vessa_window {

void ResizeWaits::heard(const vessa_window_messages::ToWindow& message) {
    namespace to_window = vessa_window_messages::to_window;
    if (auto* m = std::get_if<to_window::OpenWindow>(&message)) {
        // The kind is part of the key, so window 3 and prompt 3 are two separate entries.
        open({AwaitedKind::window, m->window});
    } else if (auto* m = std::get_if<to_window::ShowPrompt>(&message)) {
        open({AwaitedKind::prompt, m->prompt});
    } else if (auto* m = std::get_if<to_window::ShowContextMenu>(&message)) {
        open({AwaitedKind::context_menu, m->menu});
    } else if (auto* m = std::get_if<to_window::OpenFileDialog>(&message)) {
        open({AwaitedKind::file_dialog, m->dialog});
    } else if (auto* m = std::get_if<to_window::PostNotification>(&message)) {
        open({AwaitedKind::notification_post, m->post});
    } else if (auto* m = std::get_if<to_window::RequestNotificationPermission>(&message)) {
        open({AwaitedKind::permission_request, m->request});
    } else if (auto* m = std::get_if<to_window::HidePrompt>(&message)) {
        // Withdrawn by Vessa: it gets no answer, so nothing awaits it any more.
        settled(AwaitedKind::prompt, m->prompt);
    } else if (auto* m = std::get_if<to_window::CloseFileDialog>(&message)) {
        settled(AwaitedKind::file_dialog, m->dialog);
    }
}

void ResizeWaits::open(AwaitedRequest request) {
    {
        std::lock_guard lock(mutex_);
        // A request already in the set changes nothing, so nobody is woken for it.
        if (!awaited_.insert(request).second) return;
    }
    // Notified after the lock is released, so that a woken waiter does not run straight into a
    // held mutex.
    changed_.notify_all();
}

void ResizeWaits::shown(uint64_t window, PictureSize size) {
    {
        std::lock_guard lock(mutex_);
        shown_sizes_[window] = size;
    }
    changed_.notify_all();
}

void ResizeWaits::end() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    changed_.notify_all();
}

// No notification is needed: `wait` returns as soon as it sees an open request, so removing one
// cannot be what ends a wait.
void ResizeWaits::settled(AwaitedKind kind, uint64_t key) {
    std::lock_guard lock(mutex_);
    awaited_.erase({kind, key});
}

// True only for a window that has an entry from `shown`. `expect` empties the size but keeps the
// entry, so it does not change the answer.
bool ResizeWaits::awaits(uint64_t window) const {
    std::lock_guard lock(mutex_);
    return !ended_ && awaited_.empty() && shown_sizes_.contains(window);
}

void ResizeWaits::expect(uint64_t window) {
    std::lock_guard lock(mutex_);
    if (auto found = shown_sizes_.find(window); found != shown_sizes_.end()) found->second.reset();
}

void ResizeWaits::forget(uint64_t window) {
    std::lock_guard lock(mutex_);
    shown_sizes_.erase(window);
}

WaitResult ResizeWaits::wait(uint64_t window, PictureSize size) {
    auto started = std::chrono::steady_clock::now();
    // One fixed deadline for the whole wait; wake-ups that settle nothing do not extend it.
    auto deadline = started + bound_;
    WaitResult result;
    {
        std::unique_lock lock(mutex_);
        bool timed_out = false;
        while (true) {
            auto found = shown_sizes_.find(window);
            // Checked first, so a picture that has come counts even if a request is open or the
            // connection has ended.
            if (found != shown_sizes_.end() && found->second == size) {
                result = WaitResult::picture_came;
                break;
            }
            if (!awaited_.empty()) {
                result = WaitResult::request_awaited;
                break;
            }
            if (ended_) {
                result = WaitResult::connection_ended;
                break;
            }
            // Looked at last: after the time runs out the other conditions get one more check, so
            // a picture that arrives right at the deadline still counts.
            if (timed_out) {
                result = WaitResult::gave_up;
                break;
            }
            timed_out = changed_.wait_until(lock, deadline) == std::cv_status::timeout;
        }
    }

    constexpr const char* target = "vessa_window::resize_waits";
    // Logged outside the locked block, so writing the line does not hold up the threads that
    // report pictures and requests.
    if (vessa::log::enabled(vessa::log::Level::debug, target)) {
        // Indexed by the result's number, so the texts have to stay in the order of WaitResult's
        // values.
        static constexpr const char* messages[] = {
            "the resize got the program's picture",
            "the resize ended on a request the program awaits",
            "the resize ended with the connection",
            "the resize gave up waiting for the program's picture",
        };
        auto waited = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started);
        vessa::log::write(vessa::log::Level::debug, target, messages[static_cast<int>(result)],
                          {vessa::log::display("window", window),
                           vessa::log::debug("size", fmt::format("{}x{}", size.width, size.height)),
                           vessa::log::debug("waited", fmt::format("{:.3f}ms", waited.count()))});
    }
    return result;
}

}  // namespace vessa_window
