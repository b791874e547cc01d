// Notifications: served in order, permission read and asked once before the first post, posts
// answered as the platform takes them, and the permission told again at the front.

#include "program_notifications.h"

#include <gtest/gtest.h>

#include "services_harness.h"

namespace vessa_window {
namespace {

namespace messages = vessa_window_messages;
namespace from_window = messages::from_window;
using State = messages::SystemPermissionState;

// A report nobody numbered, sent when serving starts, when it is asked for and after a first post
// asked. The answer to a numbered request is the separate message below, so the tests can tell the
// two apart.
messages::FromWindow permission(State state) { return from_window::NotificationPermission{state}; }
messages::FromWindow answered(std::uint64_t request, State state) {
    return from_window::NotificationPermissionAnswered{request, state};
}
messages::FromWindow posted(std::uint64_t post) { return from_window::NotificationPosted{post, {}}; }
messages::FromWindow failed(std::uint64_t post, std::string message) {
    return from_window::NotificationPosted{
        post, tl::unexpected(messages::NotificationError{messages::notification_error::Failed{std::move(message)}})};
}
// A refusal by the user has its own error without a text, apart from Failed, which carries the
// platform's message.
messages::FromWindow denied(std::uint64_t post) {
    return from_window::NotificationPosted{post, tl::unexpected(messages::NotificationError{messages::notification_error::Denied{}})};
}

// One plain action and one that takes a reply, marked by its third value. The default id is shared
// by the tests, so remove("lunch") finds what post() sent.
messages::Notification lunch(std::string id = "lunch") {
    return {.id = std::move(id),
            .title = "Lunch",
            .body = "at noon",
            .image = std::nullopt,
            .actions = {{"ok", "OK", std::nullopt}, {"answer", "Answer", "Say something"}},
            .silent = false};
}

// A plain function pointer, so only lambdas without captures can be passed. With null the services
// stay as the settings have them by default.
headless::Settings with(ui::PermissionState state, void (*change)(headless::Services&) = nullptr) {
    headless::Settings settings;
    settings.notification_permission = state;
    if (change) change(settings.services);
    return settings;
}

class Notifications : public testing::ServicesHarness {
protected:
    explicit Notifications(headless::Settings settings = with(ui::PermissionState::NotAsked))
        : ServicesHarness(std::move(settings)) {}

    // Serving starts, and Vessa hears the permission as it stands.
    void serve(State expected) {
        // The first permission report is taken off here, so what a test hears next was caused by
        // the test itself.
        notifications_.emplace(ProgramNotifications::serve(*app_, connection_));
        EXPECT_EQ(heard(), permission(expected));
    }
    void post(std::uint64_t number, messages::Notification notification = lunch(),
              std::optional<messages::SystemTime> at = std::nullopt) {
        notifications_->post({number, std::move(notification), at});
    }

    // Empty until serve() is called, because each test names the permission it expects at the
    // start. The other methods must not be used before that.
    std::optional<ProgramNotifications> notifications_;
};

TEST_F(Notifications, TheFirstPostAsksOnceAndReportsTheAnswerBeforeItsPostedAndTheSecondAsksNothing) {
    serve(State::NotAsked);
    post(1);
    ASSERT_TRUE(embedder_.run_until([&] { return desktop().permission_prompts() == 1; }));
    EXPECT_TRUE(vessa_->heard().empty());  // the post waits for the user's answer
    ASSERT_TRUE(desktop().answer_permission(true));
    // The permission report comes ahead of the answer to the post that caused the question, so
    // Vessa knows the new state by the time it hears of post 1.
    EXPECT_EQ(heard(), permission(State::Allowed));
    EXPECT_EQ(heard(), posted(1));

    post(2, lunch("dinner"));
    // Read straight after the first two messages: a second permission report would show up here in
    // place of the post's answer.
    EXPECT_EQ(heard(), posted(2));
    EXPECT_EQ(desktop().permission_prompts(), 1);
    ASSERT_EQ(desktop().notifications().size(), 2u);
    // The platform's reply service made the reply action.
    EXPECT_EQ(desktop().notifications()[0].actions,
              (std::vector<ui::NotificationAction>{{"ok", "OK", std::nullopt}, {"answer", "Answer", "Say something"}}));
    EXPECT_NE(log().find("vessa_window::program_notifications: macOS's permission for the program's notifications "
                         "state=granted"),
              std::string::npos)
        << log();
}

TEST_F(Notifications, RequestsAreAnsweredInOrderAndAnAskedPermissionIsNotAskedAgainByAPost) {
    serve(State::NotAsked);
    notifications_->request_permission(5);
    // The second request waits behind the first and is answered from the same decision. One prompt
    // serves both, and the count is still 1 after the post.
    notifications_->request_permission(6);
    ASSERT_TRUE(embedder_.run_until([&] { return desktop().permission_prompts() == 1; }));
    ASSERT_TRUE(desktop().answer_permission(false));
    EXPECT_EQ(heard(), answered(5, State::Denied));
    EXPECT_EQ(heard(), answered(6, State::Denied));

    // The user said no: the first post does not ask, and the platform refuses it.
    post(1);
    EXPECT_EQ(heard(), denied(1));
    EXPECT_EQ(desktop().permission_prompts(), 1);
}

TEST_F(Notifications, ReadsRemovalsAndPostsTakeEffectInArrivalOrder) {
    serve(State::NotAsked);
    notifications_->request_permission(1);
    ASSERT_TRUE(embedder_.run_until([&] { return desktop().permission_prompts() == 1; }));
    // Queued behind the unanswered prompt: none of them happens before it is answered.
    post(2);
    notifications_->remove("lunch");
    notifications_->tell_permission();
    // Runs everything that can run, so the empty queue afterwards means that the work is held back
    // by the prompt and not merely late.
    embedder_.run_until_idle();
    EXPECT_TRUE(vessa_->heard().empty());
    ASSERT_TRUE(desktop().answer_permission(true));
    EXPECT_EQ(heard(), answered(1, State::Allowed));
    // The request asked already, so the post asks nothing; its answer and the report may come in
    // either order.
    auto first = heard(), second = heard();
    EXPECT_TRUE((first == posted(2) && second == permission(State::Allowed)) ||
                (first == permission(State::Allowed) && second == posted(2)))
        << messages::debug_form(first) << " " << messages::debug_form(second);
    // The removal came after the post.
    EXPECT_TRUE(desktop().notifications().empty());
}

TEST_F(Notifications, ThePlatformsRefusalsPassThroughAndAPostAtATimeIsScheduled) {
    serve(State::NotAsked);
    notifications_->request_permission(1);
    ASSERT_TRUE(embedder_.run_until([&] { return desktop().permission_prompts() == 1; }));
    ASSERT_TRUE(desktop().answer_permission(true));
    EXPECT_EQ(heard(), answered(1, State::Allowed));

    // Applies to a single post: 2 fails with this text, and 3 is taken again.
    desktop().fail_next_post("the centre is full");
    post(2);
    EXPECT_EQ(heard(), failed(2, "the centre is full"));

    // Kept in a variable so that the scheduled time can be compared exactly; calling now() again
    // would give another moment.
    auto at = std::chrono::system_clock::now() + std::chrono::hours(1);
    post(3, lunch("later"), at);
    EXPECT_EQ(heard(), posted(3));
    auto scheduled = desktop().scheduled_notifications();
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_EQ(scheduled[0].notification.id, "later");
    EXPECT_EQ(scheduled[0].at, at);
    notifications_->remove("later");
    // A removal sends no message of its own. As the work is served in order, hearing this report
    // shows that the removal before it is done.
    notifications_->tell_permission();
    EXPECT_EQ(heard(), permission(State::Allowed));
    EXPECT_TRUE(desktop().scheduled_notifications().empty());
}

TEST_F(Notifications, ComingToTheFrontTellsThePermissionAgain) {
    serve(State::NotAsked);
    // Leaving the front says nothing; only the return makes the permission be told, as the user
    // may have changed it in between.
    desktop().set_active(false);
    embedder_.run_until_idle();
    EXPECT_TRUE(vessa_->heard().empty());
    desktop().set_active(true);
    EXPECT_EQ(heard(), permission(State::NotAsked));
}

class WithoutSchedulingOrReplies : public Notifications {
protected:
    WithoutSchedulingOrReplies()
        : Notifications(with(ui::PermissionState::Granted, [](headless::Services& services) {
              services.notification_scheduling = false;
              services.notification_replies = false;
          })) {}
};

TEST_F(WithoutSchedulingOrReplies, APostAtATimeFailsAtOnceAndAReplyActionBecomesPlain) {
    // The platform's Granted is told to Vessa as Allowed.
    serve(State::Allowed);
    post(1, lunch(), std::chrono::system_clock::now() + std::chrono::hours(1));
    EXPECT_EQ(heard(), permission(State::Allowed));  // the first post's ask, answered at once
    // The post with a time is refused and not shown at once instead, so the only notification
    // later on is that of post 2.
    EXPECT_EQ(heard(), failed(1, no_scheduling));
    post(2);
    EXPECT_EQ(heard(), posted(2));
    ASSERT_EQ(desktop().notifications().size(), 1u);
    // The action keeps its id and label and loses just the reply text, so the user can still press
    // it.
    EXPECT_EQ(desktop().notifications()[0].actions,
              (std::vector<ui::NotificationAction>{{"ok", "OK", std::nullopt}, {"answer", "Answer", std::nullopt}}));
}

class WithoutNotifications : public Notifications {
protected:
    WithoutNotifications()
        : Notifications(with(ui::PermissionState::NotAsked,
                             [](headless::Services& services) { services.notifications = false; })) {}
};

TEST_F(WithoutNotifications, PostsFailRemovalsDoNothingAndThePermissionIsAllowed) {
    // The settings say NotAsked, yet Allowed is told: without the service there is no permission
    // to ask for, and the program learns of the lack when a post fails.
    serve(State::Allowed);
    post(1);
    EXPECT_EQ(heard(), permission(State::Allowed));
    EXPECT_EQ(heard(), failed(1, no_notifications));
    // Nothing is heard for the removal, so the next message must be the answer to request 2.
    notifications_->remove("lunch");
    notifications_->request_permission(2);
    EXPECT_EQ(heard(), answered(2, State::Allowed));
    notifications_->tell_permission();
    EXPECT_EQ(heard(), permission(State::Allowed));
    EXPECT_EQ(desktop().permission_prompts(), 0);
}

}  // namespace
}  // namespace vessa_window
