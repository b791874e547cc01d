#pragma once

// The executor driven from the GLib main loop. One GSource watches the executor's wake-up
// descriptor (other threads' wake-ups) and its next timer, and runs a turn of the executor when
// either is due or work is ready. A turn that leaves work over (the executor's budget ran out)
// hands the rest to an idle source below GTK's redraw priority, so that a busy application never
// starves the painting of its windows. Nothing polls: the loop sleeps in GLib's poll until the
// descriptor, a timer, an X event or another source wakes it.
//
// Main thread only; the thread that makes the loop is the executor's.

#include <glib.h>

#include <memory>

#include "ui/executor.h"

namespace gtk_desktop {

class Loop {
public:
    explicit Loop(std::shared_ptr<ui::Executor> executor);
    ~Loop();

    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    // Runs until quit() (the main context's other sources with it).
    void run();
    // Makes run() return after the current dispatch.
    void quit();
    [[nodiscard]] bool quitting() const { return quitting_; }

    // Runs one turn now, unless a turn is under way (a task is running); false then.
    bool turn();
    // True while a turn runs tasks and jobs.
    [[nodiscard]] bool in_turn() const { return in_turn_; }

    // Runs iterations of the main context until `done` holds, the loop quits or `limit` passes;
    // whether `done` holds. For tests.
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

private:
    struct Source;
    static gboolean prepare(GSource* source, gint* timeout);
    static gboolean check(GSource* source);
    static gboolean dispatch(GSource* source, GSourceFunc, gpointer);
    static gboolean leftover(gpointer loop);
    bool due() const;
    void after_turn();

    std::shared_ptr<ui::Executor> executor_;
    GMainLoop* main_loop_;
    Source* source_;
    guint leftover_ = 0;
    bool yielding_ = false;
    bool in_turn_ = false;
    bool quitting_ = false;
};

}  // namespace gtk_desktop
