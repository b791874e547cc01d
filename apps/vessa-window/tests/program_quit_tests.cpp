// Quitting: every exit request of the application asks Vessa, and one answer settles all of those
// that wait.

#include "program_quit.h"

#include <gtest/gtest.h>

#include "services_harness.h"

namespace vessa_window {
namespace {

namespace messages = vessa_window_messages;
namespace from_window = messages::from_window;

// Each test starts with quits_ already asking through app_, so a quit on the desktop reaches Vessa
// as QuitRequested, and the desktop gets its reply only once quits_->answered() settles the list.
class Quit : public testing::ServicesHarness {
protected:
    void SetUp() override {
        ServicesHarness::SetUp();
        quits_->ask_through(*app_, connection_);
    }
    // The desktop's answers to its exit questions so far: whether the application agreed.
    std::vector<bool> exits() {
        std::vector<bool> agreed;
        for (const auto& answer : desktop().answers()) {
            // The desktop's answers can be to other questions too; handled is true where the
            // application agreed to exit.
            if (answer.question == "exit") agreed.push_back(answer.handled);
        }
        return agreed;
    }

    std::shared_ptr<QuitsAsked> quits_ = QuitsAsked::create();
};

TEST_F(Quit, TwoRequestsAskTwiceAndOneCancelAnswersBoth) {
    desktop().quit();
    desktop().quit();
    EXPECT_EQ(heard(), messages::FromWindow(from_window::QuitRequested{}));
    EXPECT_EQ(heard(), messages::FromWindow(from_window::QuitRequested{}));
    EXPECT_EQ(quits_->waiting(), 2u);
    EXPECT_TRUE(exits().empty());

    quits_->answered(messages::AppExitResponse::Cancel);
    EXPECT_EQ(quits_->waiting(), 0u);
    // The replies reach the desktop through the event loop, not inside answered(), so the loop has
    // to run before they can be compared.
    ASSERT_TRUE(embedder_.run_until([&] { return exits().size() == 2; }));
    EXPECT_EQ(exits(), (std::vector<bool>{false, false}));
    EXPECT_FALSE(embedder_.quitting());
}

TEST_F(Quit, AnAnswerWithNothingWaitingIsIgnoredAndALaterRequestWaitsForItsOwn) {
    // This Exit must not be kept for later: if it were, the quit below would be answered at once
    // and exits() would not be empty.
    quits_->answered(messages::AppExitResponse::Exit);
    settle();
    EXPECT_FALSE(embedder_.quitting());

    desktop().quit();
    EXPECT_EQ(heard(), messages::FromWindow(from_window::QuitRequested{}));
    settle();
    EXPECT_TRUE(exits().empty());
    EXPECT_FALSE(embedder_.quitting());

    quits_->answered(messages::AppExitResponse::Exit);
    ASSERT_TRUE(vessa_->until_quit());
    EXPECT_EQ(exits(), std::vector<bool>{true});
}

TEST_F(Quit, ARequestWhoseAnswerCanNeverComeLetsTheApplicationExit) {
    auto asked = QuitsAsked::create();
    auto asker = std::make_shared<QuitAsker>(connection_, asked);
    // Asks the asker directly, so the test holds the task and can drop everything that could
    // answer it.
    auto task = asker->app_exit_requested(*app_);
    ASSERT_TRUE(task);
    EXPECT_EQ(heard(), messages::FromWindow(from_window::QuitRequested{}));
    // The list goes with the window process; its questions are let go unanswered.
    asker.reset();
    asked.reset();
    auto response = std::make_shared<std::optional<ui::AppExitResponse>>();
    // The task and the result are parameters, not captures: a coroutine copies its parameters into
    // its frame, while captures would die with this temporary lambda at the first suspension.
    app_->spawn([](ui::Task<ui::AppExitResponse> task,
                   std::shared_ptr<std::optional<ui::AppExitResponse>> response) -> ui::Future<void> {
           response->emplace(co_await std::move(task));
       }(*std::move(task), response))
        .detach();
    ASSERT_TRUE(embedder_.run_until([&] { return response->has_value(); }));
    EXPECT_EQ(*response, ui::AppExitResponse::Exit);
}

TEST_F(Quit, ANewAskerReplacesTheOneBefore) {
    quits_->ask_through(*app_, connection_);
    desktop().quit();
    EXPECT_EQ(heard(), messages::FromWindow(from_window::QuitRequested{}));
    settle();
    // SetUp installed an asker already; if both were still asked, this one quit would leave two
    // waiting.
    EXPECT_EQ(quits_->waiting(), 1u);
}

}  // namespace
}  // namespace vessa_window
