/*
 * Drives the executor's turns from GLib's default main context through a source of its own. GLib
 * calls prepare before it polls and check after; both ask due, and dispatch then runs a turn. When
 * a turn leaves ready work, after_turn sets yielding_, which stops that work from making the
 * source due, and an idle source runs the rest. Timers and the wake-up descriptor can still start
 * turns meanwhile.
 */
#include "loop.h"

#include <gdk/gdk.h>

#include <functional>

namespace gtk_desktop {

struct Loop::Source {
    GSource base;
    Loop* loop;
    gpointer wake_tag;
};

namespace {
GSourceFuncs source_funcs{};
}

Loop::Loop(std::shared_ptr<ui::Executor> executor)
    : executor_(std::move(executor)), main_loop_(g_main_loop_new(nullptr, FALSE)) {
    source_funcs.prepare = &Loop::prepare;
    source_funcs.check = &Loop::check;
    source_funcs.dispatch = &Loop::dispatch;
    source_ = reinterpret_cast<Source*>(g_source_new(&source_funcs, sizeof(Source)));
    source_->loop = this;
    source_->wake_tag = g_source_add_unix_fd(&source_->base, executor_->wake_fd(), G_IO_IN);
    g_source_set_priority(&source_->base, G_PRIORITY_DEFAULT);
    g_source_set_name(&source_->base, "vessa executor");
    g_source_attach(&source_->base, nullptr);
}

Loop::~Loop() {
    // The idle source holds a bare pointer to this loop.
    if (leftover_ != 0) g_source_remove(leftover_);
    g_source_destroy(&source_->base);
    g_source_unref(&source_->base);
    g_main_loop_unref(main_loop_);
}

void Loop::run() {
    // A quit that came before run must hold: g_main_loop_run would mark the loop as running again.
    if (quitting_) return;
    g_main_loop_run(main_loop_);
}

void Loop::quit() {
    quitting_ = true;
    g_main_loop_quit(main_loop_);
}

bool Loop::due() const {
    if (executor_->has_ready() && !yielding_) return true;
    auto next = executor_->next_timer();
    return next && *next <= ui::Clock::now();
}

gboolean Loop::prepare(GSource* source, gint* timeout) {
    Loop& loop = *reinterpret_cast<Source*>(source)->loop;
    *timeout = -1;
    if (loop.due()) {
        *timeout = 0;
        return TRUE;
    }
    if (auto next = loop.executor_->next_timer()) {
        // Rounded up: with 0.3 ms left, rounding down would give a timeout of 0 and spin until the
        // timer is due.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - ui::Clock::now()).count();
        *timeout = left <= 0 ? 0 : static_cast<gint>(std::min<long long>(left, G_MAXINT));
    }
    return FALSE;
}

gboolean Loop::check(GSource* source) {
    auto* ours = reinterpret_cast<Source*>(source);
    if ((g_source_query_unix_fd(source, ours->wake_tag) & G_IO_IN) != 0) return TRUE;
    return ours->loop->due() ? TRUE : FALSE;
}

gboolean Loop::dispatch(GSource* source, GSourceFunc, gpointer) {
    Loop& loop = *reinterpret_cast<Source*>(source)->loop;
    loop.turn();
    return G_SOURCE_CONTINUE;
}

gboolean Loop::leftover(gpointer data) {
    auto& loop = *static_cast<Loop*>(data);
    // Cleared first, so that after_turn alone decides whether work is left; if it sets the flag
    // again, this same idle source stays.
    loop.yielding_ = false;
    loop.turn();
    if (loop.yielding_) return G_SOURCE_CONTINUE;
    loop.leftover_ = 0;
    return G_SOURCE_REMOVE;
}

bool Loop::turn() {
    // A task that iterates the main context would otherwise re-enter the executor through
    // dispatch.
    if (in_turn_) return false;
    in_turn_ = true;
    bool ran = executor_->run_ready();
    in_turn_ = false;
    if (ran) after_turn();
    return ran;
}

void Loop::after_turn() {
    yielding_ = executor_->has_ready();
    if (yielding_ && leftover_ == 0) {
        // Below GTK's redraw: the windows paint before the rest runs.
        leftover_ = g_idle_add_full(GDK_PRIORITY_REDRAW + 10, &Loop::leftover, this, nullptr);
    }
    if (quitting_) g_main_loop_quit(main_loop_);
}

bool Loop::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    bool passed = false;
    guint timer = g_timeout_add(
        static_cast<guint>(limit.count()),
        [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &passed);
    while (!done() && !quitting_ && !passed) g_main_context_iteration(nullptr, TRUE);
    // A timer that fired has removed itself, and its id is no longer valid.
    if (!passed) g_source_remove(timer);
    return done();
}

}  // namespace gtk_desktop
