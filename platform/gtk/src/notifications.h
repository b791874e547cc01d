#pragma once

// The application's notification centre on a Linux desktop: the session bus's notification
// server (org.freedesktop.Notifications). Posting is a Notify call; removing, CloseNotification;
// the server's ActionInvoked, NotificationReplied and NotificationClosed signals become the
// user's activations and forget what was closed. The permission is the server's presence (the
// desktop asks the user nothing); a post that no server takes (none there, no bus, or a bus that
// does not let us in) fails with the reason, and a server that comes later is found at the next
// post; replies exist where the server's capabilities offer inline
// replies; the protocol schedules nothing, so there is no scheduling. Main thread only: calls
// and signals are dispatched by the GLib main context that the embedder's loop runs.

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/events.h"
#include "ui/notifications.h"

namespace gtk_desktop {

inline constexpr const char* notifications_name = "org.freedesktop.Notifications";
inline constexpr const char* notifications_path = "/org/freedesktop/Notifications";

// What the server said it can do (GetCapabilities).
struct ServerCapabilities {
    bool actions = false;
    bool body_markup = false;
    bool inline_reply = false;
    friend bool operator==(const ServerCapabilities&, const ServerCapabilities&) = default;
};
ServerCapabilities capabilities_of(const std::vector<std::string>& names);

// The Notify call for a notification, before it becomes a D-Bus value.
struct NotifyCall {
    struct ImageData {
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::int32_t rowstride = 0;
        std::vector<unsigned char> rgba;
        friend bool operator==(const ImageData&, const ImageData&) = default;
    };
    std::string app_name;
    std::uint32_t replaces_id = 0;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;  // key, label, key, label ...
    std::optional<ImageData> image;
    bool suppress_sound = false;
    std::optional<std::string> reply_placeholder;
    friend bool operator==(const NotifyCall&, const NotifyCall&) = default;
};

// The key of the notification's own click, and of its reply field, in ActionInvoked.
inline constexpr const char* default_action_key = "default";
inline constexpr const char* inline_reply_key = "inline-reply";

// The call that shows `notification` on a server with `capabilities`. The program's actions get
// keys of their own ("action-0", ...), so that no program id can pass for the default action; an
// image whose bytes do not match its size is left out; the body is escaped where the server
// reads markup. The first reply action becomes the server's inline reply.
NotifyCall notify_call(const ui::Notification& notification, const ServerCapabilities& capabilities,
                       std::string app_name, std::uint32_t replaces_id);
// The (susssasa{sv}i) parameters of Notify; floating.
GVariant* notify_parameters(const NotifyCall& call);

// The user's activation behind an ActionInvoked key (or a reply's text) of `notification` as it
// was posted: nothing for a key that it did not offer.
std::optional<ui::Activation> activation_of(const ui::Notification& notification, const std::string& key,
                                            std::optional<std::string> reply = std::nullopt);

class DesktopNotifications final : public ui::Notifications,
                                   ui::NotificationPermission,
                                   ui::NotificationReplies {
public:
    using Activated = std::function<void(const ui::Activation&)>;

    // Reaches the session bus on its own, unless start-up found it missing (and says why);
    // `activated` hears every click and reply.
    DesktopNotifications(Activated activated, std::optional<std::string> bus_missing);
    // On a given bus (tests give a private one).
    DesktopNotifications(GDBusConnection* bus, Activated activated);
    ~DesktopNotifications() override;

    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;

    ui::OneShotReceiver<ui::PostResult> post(ui::Notification notification) override;
    void remove(const std::string& id) override;
    ui::NotificationPermission* permission() override { return this; }
    // Only once the server was found to offer inline replies.
    ui::NotificationReplies* replies() override;
    ui::NotificationScheduling* scheduling() override { return nullptr; }

    // Granted while a notification server answers on the session bus, denied otherwise.
    ui::OneShotReceiver<ui::PermissionState> read() override;
    ui::OneShotReceiver<ui::PermissionState> request() override { return read(); }
    ui::NotificationAction reply_action(std::string id, std::string label, std::string placeholder) override;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace gtk_desktop
