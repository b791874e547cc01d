#pragma once

// The platform's notification centre: posting, scheduling and removing notifications under the
// application's identity, the user's permission, and reply actions. Activations reach the
// application's notification-activated handler.

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "ui/geometry.h"
#include "ui/one_shot.h"

namespace ui {

struct NotificationAction {
    std::string id;
    std::string label;
    // Present for a reply action, which only the platform's reply service makes.
    std::optional<std::string> reply_placeholder;
    friend bool operator==(const NotificationAction&, const NotificationAction&) = default;
};

struct Notification {
    std::string id;
    std::string title;
    std::optional<std::string> body;
    std::optional<Image> image;
    std::vector<NotificationAction> actions;
    bool silent = false;
    friend bool operator==(const Notification&, const Notification&) = default;
};

struct NotificationError {
    struct Denied {
        friend bool operator==(const Denied&, const Denied&) = default;
    };
    struct Failed {
        std::string message;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    std::variant<Denied, Failed> kind;
    friend bool operator==(const NotificationError&, const NotificationError&) = default;
};

using PostResult = tl::expected<void, NotificationError>;

enum class PermissionState { Granted, Denied, NotAsked };

class NotificationPermission {
public:
    virtual ~NotificationPermission() = default;
    virtual OneShotReceiver<PermissionState> read() = 0;
    // Asks the user, when the user has not answered before.
    virtual OneShotReceiver<PermissionState> request() = 0;
};

class NotificationReplies {
public:
    virtual ~NotificationReplies() = default;
    virtual NotificationAction reply_action(std::string id, std::string label, std::string placeholder) = 0;
};

class NotificationScheduling {
public:
    virtual ~NotificationScheduling() = default;
    virtual OneShotReceiver<PostResult> schedule(Notification notification,
                                                 std::chrono::system_clock::time_point at) = 0;
};

class Notifications {
public:
    virtual ~Notifications() = default;
    virtual OneShotReceiver<PostResult> post(Notification notification) = 0;
    virtual void remove(const std::string& id) = 0;
    // Each is nothing where the platform has none.
    virtual NotificationPermission* permission() = 0;
    virtual NotificationReplies* replies() = 0;
    virtual NotificationScheduling* scheduling() = 0;
};

}  // namespace ui
