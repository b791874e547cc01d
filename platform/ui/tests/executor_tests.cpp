/*
 * Drives the coroutine executor by hand and checks order, cancellation, turn budget and timers.
 * Small coroutines record their progress through pointers to a test's locals, and the tests
 * compare those traces and counters after each run_ready(). One-shot channels keep a task
 * suspended until the test answers, and Tracked values count the frames destroyed. A task lives as
 * long as its handle unless it is detached, which is why many tests detach what they spawn.
 */
#include "ui/executor.h"

#include <gtest/gtest.h>

#include <vector>

#include "loop.h"
#include "ui/one_shot.h"

namespace ui {
namespace {

using testing::run_until;
using testing::Tracked;

Future<int> add(int a, int b) { co_return a + b; }

Future<int> sum_of_children(std::vector<int>* trace) {
    trace->push_back(1);
    int a = co_await add(1, 2);
    trace->push_back(2);
    int b = co_await add(a, 10);
    co_return b;
}

Future<void> record_into(std::vector<int>* trace, int value) {
    trace->push_back(value);
    co_return;
}

TEST(Executor, SpawnedTasksStartOnTheNextCheckpointInOrder) {
    auto executor = Executor::create();
    std::vector<int> trace;
    executor->spawn(record_into(&trace, 1)).detach();
    executor->spawn(record_into(&trace, 2)).detach();
    // Spawning only queues the task: none of its body runs before the checkpoint.
    EXPECT_TRUE(trace.empty());
    EXPECT_TRUE(executor->has_ready());
    EXPECT_TRUE(executor->run_ready());
    EXPECT_EQ(trace, (std::vector<int>{1, 2}));
    EXPECT_EQ(executor->task_count(), 0u);
}

// The frame owns the task it waits for, so the handle lives until the result is in.
Future<void> join(Task<int> task, int* result) { *result = co_await std::move(task); }

TEST(Executor, AwaitedFuturesAndJoinedTasksYieldTheirResults) {
    auto executor = Executor::create();
    std::vector<int> trace;
    int result = 0;
    auto task = executor->spawn(sum_of_children(&trace));
    executor->spawn(join(std::move(task), &result)).detach();
    // One checkpoint is enough, because a task woken during it also runs within it.
    executor->run_ready();
    // The first child gives 1 + 2 = 3, the second 3 + 10 = 13.
    EXPECT_EQ(result, 13);
    EXPECT_EQ(trace, (std::vector<int>{1, 2}));
}

Future<void> wait_for(OneShotReceiver<int> answer, Tracked tracked, int* resumed) {
    // Held by the frame, so the counter rises when the frame goes, whether it finished or was
    // destroyed while suspended.
    auto held = std::move(tracked);
    co_await answer;
    ++*resumed;
}

Future<void> nest(OneShotReceiver<int> answer, Tracked outer, Tracked inner, int* resumed) {
    auto held = std::move(outer);
    co_await wait_for(std::move(answer), std::move(inner), resumed);
    ++*resumed;
}

TEST(Executor, DroppingATaskDestroysEveryFrameAndNeverResumesIt) {
    auto executor = Executor::create();
    int destroyed = 0;
    int resumed = 0;
    auto [sender, receiver] = one_shot<int>();
    {
        // The handle is not detached, so the end of this scope cancels the task while both frames
        // are suspended.
        auto task = executor->spawn(nest(std::move(receiver), Tracked(&destroyed), Tracked(&destroyed), &resumed));
        executor->run_ready();
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 2);  // the nested frame and the outer one
    // The receiver lived in the nested frame and went with it, so the sender finds its channel
    // closed and the send fails.
    EXPECT_TRUE(sender.is_closed());
    EXPECT_FALSE(std::move(sender).send(5));
    executor->run_ready();
    EXPECT_EQ(resumed, 0);
    EXPECT_EQ(executor->task_count(), 0u);
}

TEST(Executor, ADetachedTaskRunsToItsEnd) {
    auto executor = Executor::create();
    int destroyed = 0;
    int resumed = 0;
    auto [sender, receiver] = one_shot<int>();
    executor->spawn(wait_for(std::move(receiver), Tracked(&destroyed), &resumed)).detach();
    executor->run_ready();
    // The handle is long gone, yet the task still waits for its answer, since detaching gave up
    // the handle without cancelling.
    EXPECT_EQ(resumed, 0);
    std::move(sender).send(1);
    executor->run_ready();
    EXPECT_EQ(resumed, 1);
    EXPECT_EQ(destroyed, 1);
}

// A task whose own code drops its handle: it finishes the step it is in and never runs again.
Future<void> drop_own_handle(std::shared_ptr<Task<void>> self, OneShotReceiver<int> later, int* steps) {
    ++*steps;
    *self = Task<void>();
    ++*steps;  // the step goes on to its next suspension
    co_await later;
    ++*steps;
}

TEST(Executor, ATaskCancelledFromInsideItselfEndsAtItsNextSuspension) {
    auto executor = Executor::create();
    int steps = 0;
    auto self = std::make_shared<Task<void>>();
    auto [sender, receiver] = one_shot<int>();
    *self = executor->spawn(drop_own_handle(self, std::move(receiver), &steps));
    executor->run_ready();
    // Both increments before the await ran, the second one after the handle was dropped. The
    // third, behind the await, never does.
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(executor->task_count(), 0u);
    EXPECT_TRUE(sender.is_closed());
}

Future<void> try_checkpoint(Executor* executor, bool* allowed) {
    *allowed = executor->run_ready();
    co_return;
}

TEST(Executor, ACheckpointInsideATaskIsRefused) {
    auto executor = Executor::create();
    // Starts as true, so that only a refusal seen inside the task can make it false.
    bool allowed = true;
    executor->spawn(try_checkpoint(executor.get(), &allowed)).detach();
    EXPECT_TRUE(executor->run_ready());
    EXPECT_FALSE(allowed);
}

Future<void> yield_twice(std::vector<int>* trace, int id) {
    trace->push_back(id);
    co_await yield_now();
    trace->push_back(id + 10);
}

TEST(Executor, YieldingLetsOtherReadyTasksGoFirst) {
    auto executor = Executor::create();
    std::vector<int> trace;
    executor->spawn(yield_twice(&trace, 1)).detach();
    executor->spawn(yield_twice(&trace, 2)).detach();
    executor->post([&] { trace.push_back(0); });
    executor->run_ready();
    // Spawned tasks and posted jobs share one queue. A yield puts the task at its back, so 11 and
    // 12 come after the job posted before them.
    EXPECT_EQ(trace, (std::vector<int>{1, 2, 0, 11, 12}));
}

// Ready again after each of its many turns.
Future<void> keep_yielding(int* turns) {
    // Far more turns than the budgets set below allow, so the task is still ready when the test
    // ends.
    for (int i = 0; i < 100000; ++i) {
        ++*turns;
        co_await yield_now();
    }
}

TEST(Executor, ATurnRunsNoMoreThanItsBudgetAndLeavesTheRestReady) {
    // A task that is always ready again must not keep the host loop from its own sources.
    auto executor = Executor::create();
    int turns = 0;
    // The handle is kept, since dropping it would cancel the task.
    auto busy = executor->spawn(keep_yielding(&turns));
    int jobs = 0;
    for (int i = 0; i < 10; ++i) executor->post([&] { ++jobs; });
    EXPECT_EQ(executor->turn_budget(), Executor::default_turn_budget);
    executor->set_turn_budget(4);
    executor->run_ready();
    // Jobs and task turns draw on the same budget. In queue order the first four are one turn of
    // the task and three jobs, and the next four are all jobs.
    EXPECT_EQ(turns + jobs, 4);
    EXPECT_TRUE(executor->has_ready());
    executor->run_ready();
    EXPECT_EQ(turns + jobs, 8);
    // In order: the jobs posted first go before the task's later turns.
    executor->set_turn_budget(20);
    executor->run_ready();
    // The last three jobs fit into a budget of 20, and what is left of it goes to the task.
    EXPECT_EQ(jobs, 10);
    EXPECT_TRUE(executor->has_ready());
    EXPECT_GT(turns, 1);
}

Future<void> sleep_then_mark(Clock::time_point at, bool* woke) {
    co_await sleep_until(at);
    *woke = true;
}

TEST(Executor, ATimerWakesTheSleepingLoopAtItsDeadline) {
    auto executor = Executor::create();
    bool past = false;
    bool soon = false;
    auto deadline = Clock::now() + std::chrono::milliseconds(5);
    executor->spawn(sleep_then_mark(Clock::now() - std::chrono::seconds(1), &past)).detach();
    executor->spawn(sleep_then_mark(deadline, &soon)).detach();
    executor->run_ready();
    // A deadline already past does not wait for the loop: the task finishes within the same
    // checkpoint.
    EXPECT_TRUE(past);
    EXPECT_FALSE(soon);
    ASSERT_TRUE(executor->next_timer().has_value());
    // The sleeper in the past left no timer behind, so the next one is the later deadline, exactly
    // as it was given.
    EXPECT_EQ(*executor->next_timer(), deadline);
    ASSERT_TRUE(run_until(*executor, [&] { return soon; }));
    // A timer may fire late but not before its deadline.
    EXPECT_GE(Clock::now(), deadline);
    EXPECT_FALSE(executor->next_timer().has_value());
}

TEST(Executor, ACancelledSleeperLeavesNoTimer) {
    auto executor = Executor::create();
    bool woke = false;
    {
        auto task = executor->spawn(sleep_then_mark(Clock::now() + std::chrono::hours(1), &woke));
        executor->run_ready();
        EXPECT_TRUE(executor->next_timer().has_value());
    }
    // Cancelling takes the timer along, so the loop has no deadline left to wake for.
    EXPECT_FALSE(executor->next_timer().has_value());
}

}  // namespace
}  // namespace ui
