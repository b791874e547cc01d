#pragma once

// Notifications: the program's notification as the platform's notification centre takes it.

#include "service_records.h"
#include "ui/notifications.h"

namespace vessa_program_window::logic {

// A copy of the notification; an action that asks for a reply is made by the platform's reply
// service, and becomes a plain action (its placeholder dropped) where there is none.
ui::Notification platform_notification(const vessa_window_messages::Notification& notification,
                                       ui::NotificationReplies* replies);

}  // namespace vessa_program_window::logic
