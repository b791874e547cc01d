#pragma once

// Clicks on the program's notifications. Clicks that come before Vessa has welcomed the app are
// held back, oldest first: the hello may take the first as the reason the app was launched, and
// the rest go out at the welcome.

#include <deque>
#include <memory>
#include <optional>

#include "connection.h"
#include "handshake.h"
#include "ui/app.h"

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

}  // namespace vessa_window
