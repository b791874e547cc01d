/*
 * Serves the program's notification requests from one queue and sends permissions, results and
 * clicks over the connection. The public calls and the lifecycle observer feed the same queue, so
 * a permission report takes its turn among posts and removals. The first post asks the user for
 * permission unless a request has already done so, and the results of posts are sent by separate
 * tasks. Clicks bypass the queue: they are held until a connection is set and sent directly from
 * then on.
 */
#include "program_notifications.h"

#include "log.h"
#include "logic/notifications.h"
#include "ui/platform.h"

namespace vessa_window {
namespace {

namespace messages = vessa_window_messages;
namespace from_window = messages::from_window;
namespace logic = vessa_program_window::logic;

constexpr const char* target = "vessa_window::program_notifications";

messages::Activation activation_of(const ui::Activation& activation) {
    return {activation.id, activation.action, activation.reply};
}

// NotAsked leaves the switch, so the last return also serves a value outside the enumerators.
messages::SystemPermissionState state_of(ui::PermissionState state) {
    switch (state) {
        case ui::PermissionState::Granted: return messages::SystemPermissionState::Allowed;
        case ui::PermissionState::Denied: return messages::SystemPermissionState::Denied;
        case ui::PermissionState::NotAsked: break;
    }
    return messages::SystemPermissionState::NotAsked;
}

const char* name_of(ui::PermissionState state) {
    switch (state) {
        case ui::PermissionState::Granted: return "granted";
        case ui::PermissionState::Denied: return "denied";
        case ui::PermissionState::NotAsked: break;
    }
    return "not-asked";
}

// Null when the platform has no notifications or no permission for them. Both callers then answer
// Allowed, so a platform without notifications reports Allowed and its posts fail later, in
// `post_or_schedule`.
ui::NotificationPermission* permission_of(ui::Platform& platform) {
    auto* notifications = platform.notifications();
    return notifications == nullptr ? nullptr : notifications->permission();
}

// The permission as it stands; where the platform cannot say, notifications are allowed.
ui::Future<messages::SystemPermissionState> read_permission(std::shared_ptr<ui::Platform> platform) {
    auto* permission = permission_of(*platform);
    if (permission == nullptr) co_return messages::SystemPermissionState::Allowed;
    auto state = co_await permission->read();
    // A read that gives no state is reported as NotAsked, not as Denied.
    co_return state ? state_of(*state) : messages::SystemPermissionState::NotAsked;
}

// Asks the user, where the platform can.
ui::Future<messages::SystemPermissionState> ask_permission(std::shared_ptr<ui::Platform> platform) {
    auto* permission = permission_of(*platform);
    if (permission == nullptr) co_return messages::SystemPermissionState::Allowed;
    auto state = co_await permission->request();
    // A request that brings no answer is reported as NotAsked and is not logged.
    if (!state) co_return messages::SystemPermissionState::NotAsked;
    LOG_INFO(target, "macOS's permission for the program's notifications", vessa::log::display("state", name_of(*state)));
    co_return state_of(*state);
}

// An already answered receiver, so that a failure known at once takes the same way through
// `answer_post` as the platform's own results.
ui::OneShotReceiver<ui::PostResult> failed(std::string message) {
    return ui::answered<ui::PostResult>(tl::unexpected(ui::NotificationError{ui::NotificationError::Failed{std::move(message)}}));
}

// Posts the notification now or schedules it for its time.
ui::OneShotReceiver<ui::PostResult> post_or_schedule(ui::Platform& platform, AskedNotification asked) {
    auto* notifications = platform.notifications();
    if (notifications == nullptr) return failed(no_notifications);
    auto notification = logic::platform_notification(asked.notification, notifications->replies());
    if (!asked.at) return notifications->post(std::move(notification));
    // Only a notification with a time gets this far, so missing scheduling does not stop immediate
    // posts.
    auto* scheduling = notifications->scheduling();
    if (scheduling == nullptr) return failed(no_scheduling);
    return scheduling->schedule(std::move(notification), *asked.at);
}

// Unpacks two layers. An outer error means that the platform dropped the request unanswered, and
// becomes Failed with a fixed message. An inner Failed keeps the platform's message, and any other
// inner error becomes Denied.
messages::PostResult posted_of(const tl::expected<ui::PostResult, ui::Dropped>& result) {
    if (!result) {
        return tl::unexpected(messages::NotificationError{messages::notification_error::Failed{post_without_answer}});
    }
    if (*result) return {};
    if (const auto* refused = std::get_if<ui::NotificationError::Failed>(&result->error().kind)) {
        return tl::unexpected(messages::NotificationError{messages::notification_error::Failed{refused->message}});
    }
    return tl::unexpected(messages::NotificationError{messages::notification_error::Denied{}});
}

ui::Future<void> answer_post(ui::OneShotReceiver<ui::PostResult> result, std::shared_ptr<Connection> connection,
                             std::uint64_t post) {
    auto posted = co_await std::move(result);
    connection->send(from_window::NotificationPosted{post, posted_of(posted)});
}

// The serving task: one item at a time, in queue order, each finished (a permission answer
// included) before the next; a post's answer is awaited beside it.
ui::Future<void> serving(ui::Receiver<Asked> queue, std::shared_ptr<ui::Platform> platform,
                         std::shared_ptr<Connection> connection) {
    bool asked = false;  // whether the user has been asked for permission
    // The task ends when the queue yields no further item.
    while (auto item = co_await queue.next()) {
        if (auto* post = std::get_if<AskedNotification>(&*item)) {
            if (!asked) {
                // Set before the wait and not reset, so later posts do not ask again whatever the
                // user answered.
                asked = true;
                auto state = co_await ask_permission(platform);
                // The state is reported but does not hold back the post: even after Denied the
                // notification goes to the platform, whose verdict Vessa gets as
                // NotificationPosted.
                connection->send(from_window::NotificationPermission{state});
            }
            // Copied out first, because the item is moved from on the next line.
            std::uint64_t number = post->post;
            auto result = post_or_schedule(*platform, std::move(*post));
            // Detached, so a slow answer does not delay the next item. Answers can therefore reach
            // Vessa in another order than the posts, and the number tells them apart.
            platform->executor()->spawn(answer_post(std::move(result), connection, number)).detach();
        } else if (auto* removal = std::get_if<asked::Removal>(&*item)) {
            if (auto* notifications = platform->notifications()) notifications->remove(removal->id);
        } else if (auto* request = std::get_if<asked::PermissionRequest>(&*item)) {
            std::uint64_t number = request->request;
            asked = true;
            // An explicit request asks even if a post has asked before, and its answer carries the
            // request's number.
            auto state = co_await ask_permission(platform);
            connection->send(from_window::NotificationPermissionAnswered{number, state});
        } else {
            // What remains is the PermissionReport: it reads the state without asking the user and
            // leaves `asked` as it is, so the first post still asks.
            auto state = co_await read_permission(platform);
            connection->send(from_window::NotificationPermission{state});
        }
    }
}

}  // namespace

std::shared_ptr<NotificationClicks> NotificationClicks::listen(ui::App& app) {
    auto clicks = std::make_shared<NotificationClicks>();
    // The handler holds only a weak reference, so it does not keep the clicks object alive; once
    // that is gone, a click is dropped.
    app.on_notification_activated([weak = std::weak_ptr(clicks)](ui::App&, const ui::Activation& activation) {
        if (auto clicks = weak.lock()) clicks->clicked(activation_of(activation));
    });
    return clicks;
}

void NotificationClicks::clicked(messages::Activation activation) {
    if (connection_) {
        connection_->send(from_window::NotificationActivated{std::move(activation)});
    } else {
        queued_.push_back(std::move(activation));
    }
}

void NotificationClicks::connected(std::shared_ptr<Connection> connection) {
    connection_ = std::move(connection);
    // Emptied before sending, so each held click goes out once. If A, B and C were held and
    // `take_first` took A, this sends B and then C.
    auto queued = std::exchange(queued_, {});
    for (auto& activation : queued) connection_->send(from_window::NotificationActivated{std::move(activation)});
}

std::optional<messages::Activation> NotificationClicks::take_first() {
    if (queued_.empty()) return std::nullopt;
    auto first = std::move(queued_.front());
    queued_.pop_front();
    return first;
}

ProgramNotifications ProgramNotifications::serve(ui::App& app, std::shared_ptr<Connection> connection) {
    auto [sender, receiver] = ui::unbounded<Asked>();
    app.spawn(serving(std::move(receiver), app.platform(), std::move(connection))).detach();
    // The sender is copied here and moved into the observer below, so both feed the one queue.
    ProgramNotifications notifications(sender);
    // Queued before the observer is added or the caller can post, so the permission report is the
    // first item served.
    notifications.tell_permission();
    app.add_observer(std::make_shared<PermissionAtTheFront>(std::move(sender)));
    return notifications;
}

void PermissionAtTheFront::lifecycle_changed(ui::App&, ui::AppLifecycleState state) {
    // Other lifecycle states queue nothing, and a queue that has closed is ignored.
    if (state == ui::AppLifecycleState::Resumed) (void)queue_.send(asked::PermissionReport{});
}

}  // namespace vessa_window
