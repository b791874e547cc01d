/*
 * Checks the meeting of two threads over a window's resize: one side waits for a picture of the
 * new size, while the other reports pictures, requests and the end of the connection. A step first
 * calls expect and then wait, and the WaitResult tells what ended it. A window may wait only once
 * it has had a picture, while no request is awaiting its answer and the connection lasts. Most
 * tests run the wait on a thread of its own and end it from a second one; the rest need no second
 * thread because the outcome is settled beforehand.
 */
#include "resize_waits.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "to_window.h"

namespace vessa_window {
namespace {

namespace to_window = vessa_window_messages::to_window;

constexpr uint64_t window = 1;
constexpr PictureSize size{800, 600};
// So long that a wait in these tests ends through an event and not by timeout. A wait that missed
// its event would hang the test rather than pass as gave_up.
constexpr std::chrono::hours never{1};

// A window that Vessa has drawn once, as every window that may wait has been.
class ResizeWaitsTest : public testing::Test {
protected:
    // This picture differs in size from the one awaited later, so it entitles the window to wait
    // without satisfying the wait.
    ResizeWaitsTest() { waits_.shown(window, {640, 480}); }

    // The main thread's side of one resize step, on a thread of its own.
    std::future<WaitResult> resize_step() {
        // Called before the new thread starts, so a picture shown before that thread reaches wait
        // still counts.
        waits_.expect(window);
        return std::async(std::launch::async, [this] { return waits_.wait(window, size); });
    }

    ResizeWaits waits_{never};
};

TEST_F(ResizeWaitsTest, WaitEndsWhenThePictureOfThatSizeIsShownFromTheOtherThread) {
    ASSERT_TRUE(waits_.awaits(window));
    auto step = resize_step();
    std::thread connection([this] { waits_.shown(window, size); });
    EXPECT_EQ(step.get(), WaitResult::picture_came);
    connection.join();
}

// Runs on one thread, so it would block if wait took notice only of pictures that arrive after it
// began. The order of expect and then shown is what makes the picture count.
TEST_F(ResizeWaitsTest, APictureShownBeforeTheWaitEndsItAtOnce) {
    waits_.expect(window);
    waits_.shown(window, size);
    EXPECT_EQ(waits_.wait(window, size), WaitResult::picture_came);
}

TEST_F(ResizeWaitsTest, APictureOfAnotherSizeKeepsTheWaitGoing) {
    auto step = resize_step();
    std::thread connection([this] {
        // One pixel too wide. If it counted, the step would return picture_came instead of
        // connection_ended.
        waits_.shown(window, {801, 600});
        waits_.end();
    });
    EXPECT_EQ(step.get(), WaitResult::connection_ended);
    connection.join();
}

TEST_F(ResizeWaitsTest, ARequestHeardDuringTheWaitEndsIt) {
    auto step = resize_step();
    std::thread connection([this] { waits_.heard(to_window::OpenFileDialog{.dialog = 3}); });
    EXPECT_EQ(step.get(), WaitResult::request_awaited);
    connection.join();
}

TEST_F(ResizeWaitsTest, NoStepWaitsWhileARequestAwaitsItsAnswer) {
    waits_.heard(to_window::OpenFileDialog{.dialog = 3});
    EXPECT_FALSE(waits_.awaits(window));
    // Returns at once although nothing runs beside it, since the dialog is already outstanding.
    EXPECT_EQ(waits_.wait(window, size), WaitResult::request_awaited);

    // Answering the dialog lets the next step wait again.
    waits_.settled(AwaitedKind::file_dialog, 3);
    EXPECT_TRUE(waits_.awaits(window));
    auto step = resize_step();
    std::thread connection([this] { waits_.shown(window, size); });
    EXPECT_EQ(step.get(), WaitResult::picture_came);
    connection.join();
}

// Goes through each kind of request by its own key. Of these, only a prompt and a file dialog have
// a message that takes them back.
TEST_F(ResizeWaitsTest, EveryOpeningMessageIsAwaitedUntilItsAnswerOrItsWithdrawal) {
    struct Case {
        vessa_window_messages::ToWindow opening;
        AwaitedKind kind;
        uint64_t key;
        std::optional<vessa_window_messages::ToWindow> withdrawal;
    };
    const Case cases[] = {
        {to_window::OpenWindow{.window = 7}, AwaitedKind::window, 7, {}},
        {to_window::ShowPrompt{.prompt = 8}, AwaitedKind::prompt, 8, to_window::HidePrompt{.prompt = 8}},
        {to_window::ShowContextMenu{.menu = 9}, AwaitedKind::context_menu, 9, {}},
        {to_window::OpenFileDialog{.dialog = 10}, AwaitedKind::file_dialog, 10, to_window::CloseFileDialog{.dialog = 10}},
        {to_window::PostNotification{.post = 11}, AwaitedKind::notification_post, 11, {}},
        {to_window::RequestNotificationPermission{.request = 12}, AwaitedKind::permission_request, 12, {}},
    };
    for (const auto& c : cases) {
        // A second opening with the same key adds nothing: one answer settles both.
        waits_.heard(c.opening);
        waits_.heard(c.opening);
        EXPECT_FALSE(waits_.awaits(window));
        // Dialog 10, for instance, must not be settled by an answer for 110.
        waits_.settled(c.kind, c.key + 100);
        EXPECT_FALSE(waits_.awaits(window)) << "another key settles nothing";
        waits_.settled(c.kind, c.key);
        EXPECT_TRUE(waits_.awaits(window));
        if (c.withdrawal) {
            // Opened afresh, because the answer above has already settled it; this time the
            // withdrawal alone must clear it.
            waits_.heard(c.opening);
            waits_.heard(*c.withdrawal);
            EXPECT_TRUE(waits_.awaits(window));
        }
    }
    // Messages that ask for no answer change nothing.
    waits_.heard(to_window::KeyReplied{.key = 1, .handled = true});
    waits_.heard(to_window::SetMenuBar{});
    EXPECT_TRUE(waits_.awaits(window));
}

TEST_F(ResizeWaitsTest, TheEndOfTheConnectionEndsAWaitAndEveryLaterOne) {
    auto step = resize_step();
    std::thread connection([this] { waits_.end(); });
    EXPECT_EQ(step.get(), WaitResult::connection_ended);
    connection.join();
    EXPECT_FALSE(waits_.awaits(window));
    // The end is final: a picture arriving later does not make the window wait again.
    waits_.shown(window, {1, 1});
    EXPECT_EQ(waits_.wait(window, size), WaitResult::connection_ended);
}

TEST(ResizeWaits, AWindowWithoutAPictureNeverWaits) {
    ResizeWaits waits(never);
    EXPECT_FALSE(waits.awaits(window));
    waits.shown(window, size);
    EXPECT_TRUE(waits.awaits(window));
    // Forgetting puts the window back to where it was before its first picture.
    waits.forget(window);
    EXPECT_FALSE(waits.awaits(window));
}

TEST(ResizeWaits, GivesUpOnAServiceThatNeverDraws) {
    // Short, because here the timeout is the very thing tested. The 1 by 1 picture only entitles
    // the window to wait; one of 800 by 600 never comes.
    ResizeWaits waits(std::chrono::milliseconds(20));
    waits.shown(window, {1, 1});
    waits.expect(window);
    EXPECT_EQ(waits.wait(window, size), WaitResult::gave_up);
}

}  // namespace
}  // namespace vessa_window
