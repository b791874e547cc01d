// One-shot reply slots, completions, channels and abort handles, driven through the executor.

#include <poll.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "loop.h"
#include "ui/abort.h"
#include "ui/channel.h"
#include "ui/completion.h"
#include "ui/one_shot.h"

namespace ui {
namespace {

using testing::run_until;
using testing::Tracked;

// The receiver is taken by value, so the waiting task owns it. The outer optional stays empty
// until the await finishes, which lets a test tell "still waiting" from either outcome. What out
// points to must outlive the task.
Future<void> receive(OneShotReceiver<std::string> receiver, std::optional<tl::expected<std::string, Dropped>>* out) {
    *out = co_await receiver;
}

TEST(OneShot, TheReceiverGetsTheAnswerOrLearnsThatTheSenderWasDropped) {
    auto executor = Executor::create();
    std::optional<tl::expected<std::string, Dropped>> answered, dropped;
    auto [sender_a, receiver_a] = one_shot<std::string>();
    auto [sender_b, receiver_b] = one_shot<std::string>();
    executor->spawn(receive(std::move(receiver_a), &answered)).detach();
    executor->spawn(receive(std::move(receiver_b), &dropped)).detach();
    // Lets both tasks reach their await while there is no answer, so the send and the drop below
    // have to wake a waiting task rather than be found already done.
    executor->run_ready();
    EXPECT_FALSE(answered.has_value());
    EXPECT_FALSE(dropped.has_value());

    EXPECT_TRUE(std::move(sender_a).send("yes"));
    { auto gone = std::move(sender_b); }
    executor->run_ready();
    ASSERT_TRUE(answered.has_value());
    EXPECT_EQ(*answered, "yes");
    ASSERT_TRUE(dropped.has_value());
    EXPECT_EQ(*dropped, tl::unexpected(Dropped{}));
}

TEST(OneShot, AnAnswerThatCameFirstIsTakenWithoutWaiting) {
    auto [sender, receiver] = one_shot<int>();
    // An empty optional means that the sender is still there and has not answered. It differs from
    // Dropped, which is a final outcome.
    EXPECT_FALSE(receiver.try_take().has_value());
    std::move(sender).send(7);
    auto taken = receiver.try_take();
    ASSERT_TRUE(taken.has_value());
    // Two layers come off here: the first star opens the optional (an outcome is there), the
    // second opens the expected (it is an answer and not Dropped).
    EXPECT_EQ(**taken, 7);
    EXPECT_EQ(*receiver.try_take(), tl::unexpected(Dropped{}));  // answered once only
}

TEST(OneShot, ASenderLearnsThatNobodyListens) {
    auto [sender, receiver] = one_shot<int>();
    EXPECT_FALSE(sender.is_closed());
    { auto gone = std::move(receiver); }
    EXPECT_TRUE(sender.is_closed());
    EXPECT_FALSE(std::move(sender).send(1));
}

TEST(OneShot, ASenderIsToldOnceWhenItsReceiverGoesUnanswered) {
    struct Case {
        const char* name;
        bool gone_before;  // the receiver went before the notice was set
        bool answered;     // the sender answered before the receiver went
        int told;
    };
    for (const auto& c : {Case{"goes after", false, false, 1}, Case{"gone before", true, false, 1},
                          Case{"answered first", false, true, 0}}) {
        SCOPED_TRACE(c.name);
        auto [sender, receiver] = one_shot<int>();
        int told = 0;
        // The optional lets the receiver be destroyed at a chosen moment. In the "gone before"
        // case it goes ahead of on_closed, and the second reset further down then finds it empty
        // and does nothing.
        std::optional<OneShotReceiver<int>> held(std::move(receiver));
        if (c.gone_before) held.reset();
        // With the receiver already gone there is no later event to wait for, so setting the
        // notice has to report it by itself. In "goes after" the notice runs from the last reset,
        // and in "answered first" that same reset must leave the count at 0.
        sender.on_closed([&] { ++told; });
        if (c.answered) std::move(sender).send(1);
        held.reset();
        EXPECT_EQ(told, c.told);
    }
    // A sender dropped without answering forgets its notice.
    auto [sender, receiver] = one_shot<int>();
    int told = 0;
    sender.on_closed([&] { ++told; });
    { auto gone = std::move(sender); }
    { auto gone = std::move(receiver); }
    EXPECT_EQ(told, 0);
}

// The count rises once per finished wait, so a waiter that was woken twice or not at all shows up
// as a wrong total.
Future<void> await_signal(CompletionSignal signal, int* woken) {
    co_await signal;
    ++*woken;
}

TEST(Completion, WakesEveryWaiterExactlyOnce) {
    auto executor = Executor::create();
    Completion done;
    int woken = 0;
    for (int i = 0; i < 3; ++i) executor->spawn(await_signal(done.signal(), &woken)).detach();
    executor->run_ready();
    EXPECT_EQ(woken, 0);
    EXPECT_FALSE(done.signal().fired());

    EXPECT_TRUE(done.fire());
    // The result tells whether this call did the firing. The second call returns false and must
    // wake nobody again, so the count below is 3 and not 6.
    EXPECT_FALSE(done.fire());
    executor->run_ready();
    EXPECT_EQ(woken, 3);

    executor->spawn(await_signal(done.signal(), &woken)).detach();  // a late waiter goes on at once
    executor->run_ready();
    EXPECT_EQ(woken, 4);
    EXPECT_EQ(executor->task_count(), 0u);
}

TEST(Completion, FiresWhenItsOwnerGoesOnlyWhenMadeToDoSo) {
    auto executor = Executor::create();
    int woken = 0;
    std::optional<CompletionSignal> kept, fired;
    {
        // The two completions differ only in their drop policy and go at the same closing brace,
        // so what differs afterwards comes from the policy alone.
        Completion keep(Completion::OnDrop::keep);
        Completion fire(Completion::OnDrop::fire);
        // The signals are copied out because they are asked again after their completions are
        // gone.
        kept = keep.signal();
        fired = fire.signal();
        executor->spawn(await_signal(*kept, &woken)).detach();
        executor->spawn(await_signal(*fired, &woken)).detach();
        // Both tasks must already be waiting when the scope closes. Otherwise the test would show
        // how a late waiter behaves and not that destroying the owner wakes one.
        executor->run_ready();
    }
    executor->run_ready();
    EXPECT_EQ(woken, 1);
    EXPECT_TRUE(fired->fired());
    EXPECT_FALSE(kept->fired());
    EXPECT_EQ(executor->task_count(), 1u);  // still waiting; it goes with the executor
}

// The loop ends on the empty optional that next() gives when the channel is over. The flag is set
// only after that, so once ended is true, got holds everything that was delivered.
Future<void> drain(Receiver<int> receiver, std::vector<int>* got, bool* ended) {
    while (auto value = co_await receiver.next()) got->push_back(*value);
    *ended = true;
}

TEST(Channel, DeliversInOrderAndEndsWhenEverySenderIsGone) {
    auto executor = Executor::create();
    auto [sender, receiver] = unbounded<int>();
    std::vector<int> got;
    bool ended = false;
    // Sent before the draining task exists, so this value has to wait in the queue and still come
    // first.
    EXPECT_TRUE(sender.send(1));
    executor->spawn(drain(std::move(receiver), &got, &ended)).detach();
    executor->run_ready();
    EXPECT_EQ(got, (std::vector<int>{1}));

    // The copy is a second sender of the same channel. Moving the first one away below must not
    // end the channel while this one lives.
    auto copy = sender;
    EXPECT_TRUE(sender.send(2));
    EXPECT_TRUE(copy.send(3));
    { auto gone = std::move(sender); }
    executor->run_ready();
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(ended);
    { auto gone = std::move(copy); }
    executor->run_ready();
    EXPECT_TRUE(ended);
}

TEST(Channel, ASendFailsOnceTheReceiverIsGone) {
    auto [sender, receiver] = unbounded<std::string>();
    // True means that the value was queued, not that it was received: nothing here takes it.
    EXPECT_TRUE(sender.send("queued"));
    EXPECT_FALSE(sender.is_closed());
    { auto gone = std::move(receiver); }
    EXPECT_TRUE(sender.is_closed());
    EXPECT_FALSE(sender.send("lost"));
}

// The receiver is shared so that the test can close or replace the very object whose next() is
// being awaited. In the result, an empty outer optional means the wait goes on, and an empty inner
// one means the channel ended.
Future<void> await_next(std::shared_ptr<Receiver<int>> receiver, std::optional<std::optional<int>>* got) {
    *got = co_await receiver->next();
}

TEST(Channel, ClosingOrReplacingTheReceiverEndsTheWaitOfTheTaskThatAwaitsIt) {
    struct Case {
        const char* name;
        bool replace;  // move-assign another receiver over it instead of closing it
        bool cancel;   // then cancel the waiting task instead of running it
    };
    for (const auto& c : {Case{"closed", false, false}, Case{"replaced", true, false},
                          Case{"closed, then cancelled", false, true}, Case{"replaced, then cancelled", true, true}}) {
        SCOPED_TRACE(c.name);
        auto executor = Executor::create();
        auto [sender, first] = unbounded<int>();
        auto receiver = std::make_shared<Receiver<int>>(std::move(first));
        std::optional<std::optional<int>> got;
        // The handle is kept and not detached, because the cancelling cases destroy the waiting
        // task by assigning an empty handle over it.
        auto task = executor->spawn(await_next(receiver, &got));
        executor->run_ready();
        ASSERT_FALSE(got.has_value());

        // Both senders live to the end of the case, so the wait cannot end because a sender went.
        // Only the close or the replacement can end it.
        auto [other_sender, other] = unbounded<int>();
        if (c.replace) {
            *receiver = std::move(other);
        } else {
            receiver->close();
        }
        EXPECT_FALSE(sender.send(1));
        if (c.cancel) {
            task = {};  // the wait's end must not reach the receiver's state that is gone
            EXPECT_FALSE(got.has_value());
        } else {
            executor->run_ready();
            EXPECT_TRUE(task.is_finished());
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, std::nullopt);
        }
        // What a replacing receiver gets is its own.
        if (c.replace) {
            EXPECT_TRUE(other_sender.send(7));
            // Getting 7 shows that ending the old wait, whether by running or by cancelling the
            // task, did not close or drain the channel that was moved in.
            EXPECT_EQ(receiver->try_next(), 7);
        }
    }
}

TEST(Channel, ASendFromAnotherThreadWakesTheIdleLoop) {
    auto executor = Executor::create();
    auto [sender, receiver] = unbounded<int>();
    std::vector<int> got;
    bool ended = false;
    executor->spawn(drain(std::move(receiver), &got, &ended)).detach();
    executor->run_ready();

    // The loop is idle: nothing ready, nothing on the wake-up descriptor.
    EXPECT_FALSE(executor->has_ready());
    // A zero timeout makes poll return at once with the number of ready descriptors. Zero here
    // means that a later wake-up has to come from the producer's sends.
    pollfd idle{executor->wake_fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&idle, 1, 0), 0);

    constexpr int count = 1000;
    // The thread's closure owns the only sender. When the thread finishes, the sender goes with
    // it, and that is what ends the channel and sets ended.
    std::thread producer([sender = std::move(sender)] {
        for (int i = 0; i < count; ++i) {
            if (!sender.send(i)) return;
        }
    });
    ASSERT_TRUE(run_until(*executor, [&] { return ended; }));
    producer.join();
    ASSERT_EQ(got.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) EXPECT_EQ(got[i], i);
}

TEST(Channel, AProducerOnAnotherThreadStopsWhenTheReceiverIsDropped) {
    auto [sender, receiver] = unbounded<int>();
    std::atomic<bool> dropped{false};
    std::atomic<int> sent{0};
    std::thread producer([&, sender = std::move(sender)] {
        while (sender.send(sent)) {
            ++sent;
            // Holding at exactly 10 makes the outcome certain: the next send happens after the
            // receiver is gone, fails, and leaves the count at 10.
            if (sent == 10) {
                while (!dropped) std::this_thread::yield();  // hold until the receiver is gone
            }
        }
    });
    while (sent < 10) std::this_thread::yield();
    { auto gone = std::move(receiver); }
    // Set only after the receiver is destroyed. The other way round, the released producer could
    // still get some sends through and the final count would vary.
    dropped = true;
    producer.join();
    EXPECT_EQ(sent, 10);
}

// Spins until `done`, for at most a generous while; true when it came.
template <typename Done>
bool spin_until(Done done) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The condition is tried before the clock is looked at, and is not called again once it has
    // returned true. Callers rely on this when the condition itself takes a value from a queue.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= give_up) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(BoundedChannel, AWeighedSendWaitsWhileTheQueueIsFullAndNothingIsDropped) {
    struct Case {
        const char* name;
        ChannelLimits limits;
        int room;  // values of 10 bytes that fit
    };
    // Each value weighs 10 bytes. Three fit by count. Under 25 bytes two fit, since 10 + 10 = 20
    // but a third would make 30. Under 5 bytes one still fits, because an empty queue accepts a
    // value that is too heavy.
    for (const auto& c : {Case{"by count", {.count = 3, .bytes = 1000}, 3}, Case{"by bytes", {.count = 100, .bytes = 25}, 2},
                          Case{"one heavier than the bytes, alone", {.count = 100, .bytes = 5}, 1}}) {
        SCOPED_TRACE(c.name);
        // Not a structured binding: lambdas below use both.
        auto channel = bounded<int>(c.limits);
        auto& sender = channel.first;
        auto& receiver = channel.second;
        constexpr int count = 20;
        std::atomic<int> attempted{0};
        // The thread gets its own copy of the sender, as the test goes on using the other one to
        // ask about fullness and to send without waiting.
        std::thread producer([&, sender = sender] {
            for (int i = 0; i < count; ++i) {
                // Counted before the send, so a value that is still waiting for room is included.
                // This is why a blocked producer shows room + 1.
                ++attempted;
                if (!sender.send_waiting(i, 10)) return;
            }
        });
        // The producer fills the queue and waits with the next value in hand.
        ASSERT_TRUE(spin_until([&] { return attempted == c.room + 1 && sender.full_for(10); }));
        // A plain send never waits, full or not.
        EXPECT_TRUE(sender.send(-1));

        std::vector<int> got;
        int taken = 0;
        // The test's own sender keeps the channel open, so the loop stops by number: the 20 values
        // of the producer and the one plain send.
        while (static_cast<int>(got.size()) < count + 1) {
            std::optional<int> next;
            ASSERT_TRUE(spin_until([&] { return (next = receiver.try_next()).has_value(); }));
            // The plain send's -1 is left out because attempted does not count it either, which
            // keeps the difference below comparable.
            if (*next >= 0) ++taken;
            got.push_back(*next);
            // At most the queue's room plus the one in hand are ever sent ahead of the receiver.
            EXPECT_LE(attempted - taken, c.room + 1);
        }
        producer.join();
        std::vector<int> expected;
        for (int i = 0; i < count; ++i) {
            // The plain value entered behind a full queue and ahead of the value in hand. With
            // room 2 the order is 0, 1, -1, 2, 3 and so on.
            if (i == c.room) expected.push_back(-1);
            expected.push_back(i);
        }
        EXPECT_EQ(got, expected);
    }
}

TEST(BoundedChannel, AWaitingSendFailsOnceTheReceiverIsGone) {
    auto [sender, receiver] = bounded<int>({.count = 1, .bytes = 100});
    std::atomic<int> sent{0};
    std::atomic<bool> failed{false};
    std::thread producer([&, sender = std::move(sender)] {
        while (sender.send_waiting(sent, 1)) ++sent;
        failed = true;
    });
    // The one place is now taken. Whether the producer already waits in its second send or is just
    // about to call it, that send must fail once the receiver goes.
    ASSERT_TRUE(spin_until([&] { return sent == 1; }));
    { auto gone = std::move(receiver); }
    producer.join();
    EXPECT_TRUE(failed);
    EXPECT_EQ(sent, 1);
}

// The Tracked lives in the coroutine, so its destruction shows when the future itself is
// destroyed. The resumed count rises only past the await, and a dropped sender would give -1.
Future<int> answer_of(OneShotReceiver<int> answer, Tracked tracked, int* resumed) {
    auto held = std::move(tracked);
    auto value = co_await answer;
    ++*resumed;
    co_return value.value_or(-1);
}

Future<void> await_abortable(Future<int> work, AbortRegistration registration,
                             std::optional<tl::expected<int, Aborted>>* out) {
    *out = co_await abortable(std::move(work), std::move(registration));
}

// An answer that a task awaits through an abortable future, the abort's handle beside it, and
// what the task got once it finished.
struct AbortableAnswer {
    // Delegating gives the two returned pairs names, so that both halves of each can be moved into
    // separate members.
    AbortableAnswer() : AbortableAnswer(one_shot<int>(), abort_pair()) {}
    AbortableAnswer(std::pair<OneShotSender<int>, OneShotReceiver<int>> answer,
                    std::pair<AbortHandle, AbortRegistration> abort)
        : sender(std::move(answer.first)),
          receiver(std::move(answer.second)),
          handle(std::move(abort.first)),
          registration(std::move(abort.second)) {}

    OneShotSender<int> sender;
    OneShotReceiver<int> receiver;
    AbortHandle handle;
    AbortRegistration registration;
    // The task writes here through a pointer, so this object must stay in place until the task has
    // finished. After start, the receiver and registration above have been moved from.
    std::optional<tl::expected<int, Aborted>> out;
};

class Abort : public ::testing::Test {
protected:
    // Spawns the task that awaits `answer` and runs it until it waits. The future it aborts holds
    // a Tracked counted in destroyed_, and counts in resumed_ each time it goes on.
    void start(AbortableAnswer& answer) {
        executor_->spawn(await_abortable(answer_of(std::move(answer.receiver), Tracked(&destroyed_), &resumed_),
                                         std::move(answer.registration), &answer.out))
            .detach();
        // If the handle was aborted beforehand, there is nothing to wait for: the task finishes
        // within this call and out is already set on return.
        executor_->run_ready();
    }

    // Before the executor: its tasks may still count in them when it goes.
    int destroyed_ = 0;
    int resumed_ = 0;
    std::shared_ptr<Executor> executor_ = Executor::create();
};

TEST_F(Abort, AnAbortedFutureIsDestroyedAndNeverResumes) {
    AbortableAnswer answer;
    start(answer);
    EXPECT_FALSE(answer.out.has_value());

    answer.handle.abort();
    // Checked before the executor runs again: abort() destroys the future during the call, not at
    // the task's next turn. The receiver goes with it, so the send below finds nobody listening.
    EXPECT_EQ(destroyed_, 1);
    EXPECT_FALSE(std::move(answer.sender).send(4));
    // The awaiting task itself is still alive and needs this turn to pick up Aborted and finish.
    executor_->run_ready();
    EXPECT_EQ(resumed_, 0);
    ASSERT_TRUE(answer.out.has_value());
    EXPECT_EQ(*answer.out, tl::unexpected(Aborted{}));
    EXPECT_EQ(executor_->task_count(), 0u);
}

TEST_F(Abort, WithoutAnAbortTheResultComesThrough) {
    AbortableAnswer answer;
    start(answer);
    std::move(answer.sender).send(4);
    executor_->run_ready();
    EXPECT_EQ(*answer.out, 4);
    answer.handle.abort();  // too late: changes nothing
    EXPECT_EQ(*answer.out, 4);
}

TEST_F(Abort, AnAbortBeforeTheStartOrBeforeTheResultIsTakenWins) {
    {
        AbortableAnswer answer;
        answer.handle.abort();
        start(answer);
        EXPECT_EQ(*answer.out, tl::unexpected(Aborted{}));
        // The future never ran, yet the receiver it was given is destroyed with it, so the sender
        // can tell.
        EXPECT_TRUE(answer.sender.is_closed());
    }
    {
        AbortableAnswer answer;
        start(answer);
        std::move(answer.sender).send(4);
        answer.handle.abort();  // the answer is there, but the awaiting task has not taken it yet
        executor_->run_ready();
        EXPECT_EQ(*answer.out, tl::unexpected(Aborted{}));
    }
    // Both blocks count into the same fixture, so zero also covers the second one, where the
    // answer had arrived before the abort.
    EXPECT_EQ(resumed_, 0);
    EXPECT_EQ(executor_->task_count(), 0u);
}

}  // namespace
}  // namespace ui
