#pragma once

// The connection thread, "vessa-connection": it finds Vessa's port (starting Vessa hidden when the
// user launched the app and none answers), then receives on the process's own port for the rest
// of the process's life. It touches no UI state: it feeds the resize waits directly and passes
// everything else to the main thread as Events, through a channel bounded by `backlog_limits`:
// while it is full the thread waits, and Vessa's sends then wait on the full port. Every way the
// connection can end becomes one final Ended event with its reason.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "event.h"
#include "launcher.h"
#include "os/macos/ports.h"
#include "resize_waits.h"
#include "ui/channel.h"

namespace vessa_window {

// The window protocol version of this build: the message id of every protocol message.
inline constexpr mach_msg_id_t protocol_version = 9;

struct ConnectionThread {
    std::string bootstrap_name;
    std::string app;  // Vessa's app, started hidden when none answers a user launch
    std::shared_ptr<ResizeWaits> resize_waits;
    ui::Sender<Event> events;
    vessa_window_messages::ReceiveRight own_port;
    Launcher launcher;
    // Sleeps between look-ups; tests shorten the clock, never the rule.
    std::function<void(std::chrono::milliseconds)> pause;
};

namespace finding_vessa {

// After starting Vessa, the name is looked up once at once and then up to this many times more,
// each after a pause.
inline constexpr int look_ups_after_start = 599;
inline constexpr std::chrono::milliseconds look_up_pause{100};

// The most of Vessa's messages that wait for the main thread, by count and by their encoded
// bytes; beyond it the connection thread stops receiving until the main thread catches up.
inline constexpr ui::ChannelLimits backlog_limits{.count = 1024, .bytes = 32 * 1024 * 1024};

// The thread's body: returns when the connection has ended or the main thread stopped listening.
void serve(ConnectionThread thread);

}  // namespace finding_vessa
}  // namespace vessa_window
