#pragma once

// The program's notifications. Vessa's requests are served in order by one task, so that a
// permission prompt, which may wait long for the user, never holds up the dispatcher; posts are
// answered as the platform accepts or refuses them. Clicks on the program's notifications go to
// Vessa; those that come before Vessa has welcomed the app are held back, oldest first: the hello
// may take the first as the reason the app was launched, and the rest go out at the welcome.
// Main thread only.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "connection.h"
#include "handshake.h"
#include "service_records.h"
#include "ui/app.h"
#include "ui/channel.h"

namespace vessa_window {

class NotificationClicks {
public:
    // Installs the application's notification-activated handler; once, at start-up.
    static std::shared_ptr<NotificationClicks> listen(ui::App& app);

    // From now on clicks go to `connection`; the held-back ones go first, oldest first.
    void connected(std::shared_ptr<Connection> connection);

    // The oldest click not yet sent, taken out: the hello's reason for the launch.
    std::optional<vessa_window_messages::Activation> take_first();

private:
    void clicked(vessa_window_messages::Activation activation);

    std::deque<vessa_window_messages::Activation> queued_;
    std::shared_ptr<Connection> connection_;
};

// A notification to post now, or at `at`.
struct AskedNotification {
    std::uint64_t post = 0;
    vessa_window_messages::Notification notification;
    std::optional<vessa_window_messages::SystemTime> at;
};

namespace asked {
struct Removal {
    std::string id;
};
struct PermissionRequest {
    std::uint64_t request = 0;
};
struct PermissionReport {};
}  // namespace asked

// One item of the serving task's work.
using Asked = std::variant<AskedNotification, asked::Removal, asked::PermissionRequest, asked::PermissionReport>;

// Why a post fails where the platform cannot carry it out.
inline constexpr const char* no_notifications = "the system posts no notifications";
inline constexpr const char* no_scheduling = "the system schedules no notification";
inline constexpr const char* post_without_answer = "the system gave no answer for the notification";

// The queue to the serving task; each call only queues and returns at once.
class ProgramNotifications {
public:
    // Starts serving through `connection`: the permission is reported at once and again each
    // time the application comes to the front.
    static ProgramNotifications serve(ui::App& app, std::shared_ptr<Connection> connection);

    void post(AskedNotification asked) const { queue(std::move(asked)); }
    void remove(std::string id) const { queue(asked::Removal{std::move(id)}); }
    void request_permission(std::uint64_t request) const { queue(asked::PermissionRequest{request}); }
    void tell_permission() const { queue(asked::PermissionReport{}); }

private:
    explicit ProgramNotifications(ui::Sender<Asked> queue) : queue_(std::move(queue)) {}
    // A queue that has closed drops the item.
    void queue(Asked item) const { (void)queue_.send(std::move(item)); }

    ui::Sender<Asked> queue_;
};

// Reports the permission each time the application comes to the front.
class PermissionAtTheFront final : public ui::AppObserver {
public:
    explicit PermissionAtTheFront(ui::Sender<Asked> queue) : queue_(std::move(queue)) {}
    void lifecycle_changed(ui::App& app, ui::AppLifecycleState state) override;

private:
    ui::Sender<Asked> queue_;
};

}  // namespace vessa_window
