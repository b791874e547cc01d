/*
 * Copies a notification into the platform's record, with its image converted by `platform_image`
 * and its actions kept in their order.
 */
#include "logic/notifications.h"

#include "logic/menu_entries.h"

namespace vessa_program_window::logic {

ui::Notification platform_notification(const vessa_window_messages::Notification& notification,
                                       ui::NotificationReplies* replies) {
    ui::Notification out{.id = notification.id,
                         .title = notification.title,
                         .body = notification.body,
                         .image = std::nullopt,
                         .actions = {},
                         .silent = notification.silent};
    if (notification.image) out.image = platform_image(*notification.image);
    out.actions.reserve(notification.actions.size());
    for (const auto& action : notification.actions) {
        // Both conditions are needed: without a service there is nothing to call, and without a
        // placeholder the action asks for no reply. Such actions take the plain branch, with their
        // id and label kept.
        if (replies != nullptr && action.reply_placeholder) {
            out.actions.push_back(replies->reply_action(action.id, action.label, *action.reply_placeholder));
        } else {
            out.actions.push_back({action.id, action.label, std::nullopt});
        }
    }
    return out;
}

}  // namespace vessa_program_window::logic
