#pragma once

// How a window process introduces itself to the system service and is welcomed or refused, and
// the two records that the connection exchanges when a program window comes into being.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "program_id.h"
#include "service_records.h"
#include "shared_records.h"
#include "wire.h"

namespace vessa_window_messages {

// On the wire exactly a text; a text that breaks the identifier rules is refused on reading, so
// a decoded ProgramId is always a valid one.
template <>
struct Wire<ProgramId> {
    static constexpr std::size_t min_size = 1;
    static constexpr std::size_t max_size = unbounded;
    static void encode(Writer& w, const ProgramId& id) { Wire<std::string>::encode(w, id.text()); }
    static ProgramId decode(Reader& r) {
        auto id = ProgramId::parse(r.text());
        if (!id) {
            r.fail(WireError::BadProgramId);
            return ProgramId(std::string());
        }
        return std::move(*id);
    }
    static bool equal(const ProgramId& a, const ProgramId& b) { return a == b; }
    static void debug(std::string& out, const ProgramId& id) {
        out += "ProgramId(";
        out += vessa::quoted(id.text());
        out += ')';
    }
};

// The user's activation of a posted notification. Logs show its id and action only: the reply is
// what the user typed.
struct Activation {
    std::string id;                     // the id the notification was posted with
    std::optional<std::string> action;  // the chosen action's id; absent: the notification itself
    std::optional<std::string> reply;   // the text typed into the action's reply field
    static constexpr auto wire = record("Activation", field("id", &Activation::id),
                                        field("action", &Activation::action), field("reply", &Activation::reply));
    void write_debug(std::string& out) const;
};

// Why the program's app was started.
namespace launch_reason {
using vessa_window_messages::operator==;
// The system service started the app; the program already runs there.
struct ProgramRunning {
    static constexpr auto wire = record("ProgramRunning");
};
// The user opened the app directly.
struct UserOpened {
    static constexpr auto wire = record("UserOpened");
};
// The user opened the app by activating one of the program's notifications.
struct NotificationActivated {
    Activation activation;
    static constexpr auto wire = wrapper("NotificationActivated", &NotificationActivated::activation);
};
}  // namespace launch_reason
using LaunchReason =
    std::variant<launch_reason::ProgramRunning, launch_reason::UserOpened, launch_reason::NotificationActivated>;

// The first message: the program this window process serves and why it started.
struct Hello {
    ProgramId program;
    LaunchReason launched_for;
    OpenRequest opened;  // what the operating system asked the app to open before the hello
    static constexpr auto wire = record("Hello", field("program", &Hello::program),
                                        field("launched_for", &Hello::launched_for), field("opened", &Hello::opened));
};

// The service accepts the window process; the message that carries it brings the connection's port.
struct Welcome {
    std::string name;  // the program's name as the service gives it
    static constexpr auto wire = record("Welcome", field("name", &Welcome::name));
};

// A window's state at the moment it was opened.
struct OpenedWindow {
    Metrics metrics;
    std::optional<std::uint64_t> screen;
    Presence presence;
    Rect frame;
    bool size_limits = false;
    bool maximized = false;
    bool fullscreen = false;
    std::optional<TitleBarAction> title_bar_double_click_action;  // absent when unknown
    static constexpr auto wire =
        record("OpenedWindow", field("metrics", &OpenedWindow::metrics), field("screen", &OpenedWindow::screen),
               field("presence", &OpenedWindow::presence), field("frame", &OpenedWindow::frame),
               field("size_limits", &OpenedWindow::size_limits), field("maximized", &OpenedWindow::maximized),
               field("fullscreen", &OpenedWindow::fullscreen),
               field("title_bar_double_click_action", &OpenedWindow::title_bar_double_click_action));
};

// The layers that the service renders for one window or prompt: a render context to host.
struct HostedLayers {
    std::uint32_t context_id = 0;
    static constexpr auto wire = record("HostedLayers", field("context_id", &HostedLayers::context_id));
};

}  // namespace vessa_window_messages
