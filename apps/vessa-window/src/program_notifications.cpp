#include "program_notifications.h"

namespace vessa_window {
namespace {

namespace messages = vessa_window_messages;

messages::Activation activation_of(const ui::Activation& activation) {
    return {activation.id, activation.action, activation.reply};
}

}  // namespace

std::shared_ptr<NotificationClicks> NotificationClicks::listen(ui::App& app) {
    auto clicks = std::make_shared<NotificationClicks>();
    app.on_notification_activated([weak = std::weak_ptr(clicks)](ui::App&, const ui::Activation& activation) {
        if (auto clicks = weak.lock()) clicks->clicked(activation_of(activation));
    });
    return clicks;
}

void NotificationClicks::clicked(messages::Activation activation) {
    if (connection_) {
        connection_->send(messages::from_window::NotificationActivated{std::move(activation)});
    } else {
        queued_.push_back(std::move(activation));
    }
}

void NotificationClicks::connected(std::shared_ptr<Connection> connection) {
    connection_ = std::move(connection);
    auto queued = std::exchange(queued_, {});
    for (auto& activation : queued) {
        connection_->send(messages::from_window::NotificationActivated{std::move(activation)});
    }
}

std::optional<messages::Activation> NotificationClicks::take_first() {
    if (queued_.empty()) return std::nullopt;
    auto first = std::move(queued_.front());
    queued_.pop_front();
    return first;
}

}  // namespace vessa_window
