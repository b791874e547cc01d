#pragma once

// A desktop of its own for a test: an X server on a display that no one else uses (Xvfb, which
// names a free display itself), a window manager (openbox), a session bus (dbus-daemon) and a
// notification server (dunst, whose context menu a test drives to choose a named action). Every
// process it starts is ended by its pid when the desktop is dropped, also when the test failed;
// each also dies with the thread that started it, so that not even a crashed test leaves one
// behind. The bus activates nothing (its configuration names no service folders), so no process
// that the desktop did not start can appear on it either.
//
// Programs under test get the desktop through `environment()`: DISPLAY, DBUS_SESSION_BUS_ADDRESS,
// NO_AT_BRIDGE=1 (no accessibility bus), GDK_BACKEND=x11, a memory GSettings backend and private
// XDG folders, so that nothing of the user's own desktop is read or written. The desktop's own
// tools (xdotool, xclip, dunstctl) run with the same environment.
//
// One thread uses a desktop: the one that started it (its processes die with that thread).

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_bundles.h"
#include "processes.h"
#include "screenshot.h"

// Xlib's Display, declared as Xlib does, so that tests need not include Xlib.
struct _XDisplay;

namespace vessa_testing {

// A rectangle of the root window, in pixels.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

struct DesktopOptions {
    int width = 1280;
    int height = 800;
    bool window_manager = true;
    // The session bus, and the notification server on it.
    bool session_bus = true;
    bool notifications = true;
    // Extensions that the X server leaves out, by name ("X-Resource"), as some servers lack them.
    std::vector<std::string> without_extensions;
};

class VirtualDesktop {
public:
    // Starts every piece and waits until each is ready; throws std::runtime_error with what did
    // not start (having ended what had).
    static std::unique_ptr<VirtualDesktop> start(DesktopOptions options = {});
    // Ends every process it started, the last started first.
    ~VirtualDesktop();
    VirtualDesktop(const VirtualDesktop&) = delete;
    VirtualDesktop& operator=(const VirtualDesktop&) = delete;

    // ":N", as DISPLAY takes it.
    [[nodiscard]] const std::string& display_name() const { return display_name_; }
    [[nodiscard]] const std::string& bus_address() const { return bus_address_; }
    // The desktop's private folder (its configuration files, XDG folders and runtime folder).
    [[nodiscard]] const std::filesystem::path& folder() const { return folder_->path(); }
    // The variables of a process on this desktop, as `run_process` and `Running::start` take them
    // (an empty value removes a variable).
    [[nodiscard]] std::map<std::string, std::string> environment(const std::map<std::string, std::string>& more = {}) const;
    // The pids of the processes that the desktop runs: the X server, the window manager, the bus
    // and the notification server, those started.
    [[nodiscard]] std::vector<pid_t> pids() const;

    // Faults of the desktop itself. Kills one of its processes at once (SIGKILL), by the name it
    // was started with ("Xvfb", "openbox", "dbus-daemon", "dunst"), as a crash ends it; the
    // desktop's own display connection goes first with the X server, and nothing that needs the
    // display works after that.
    void kill(const std::string& name);
    // Starts the notification server again (after `kill("dunst")`) and waits until it answers.
    void restart_notifications() { start_notifications(); }

    // The desktop's tools, run with its environment. A tool that fails throws std::runtime_error
    // with its standard error.
    std::string xdotool(const std::vector<std::string>& arguments) const;
    std::string dunstctl(const std::vector<std::string>& arguments) const;
    // Any program, with the desktop's environment.
    Finished run(const std::string& program, const std::vector<std::string>& arguments) const;
    // Starts a program on the desktop; the caller ends it (dropping it kills it).
    std::unique_ptr<Running> start_program(const std::string& program, const std::vector<std::string>& arguments,
                                           const std::map<std::string, std::string>& more = {}) const;

    // The clipboard holds `text` from now on, served by an xclip that the desktop ends with the rest
    // (or when the clipboard is set again).
    void set_clipboard(const std::string& text);
    // The next `dunstctl context` picks the action whose name is `action` (dunst lists each action
    // of the notifications on screen as a line; the desktop's hook picks the line that names it).
    void choose_notification_action(const std::string& action);
    // The number of notifications that dunst shows.
    int notifications_displayed() const;

    // What the screen shows now.
    [[nodiscard]] Screenshot screenshot() const;
    // What the screen shows of a window (its part within the screen).
    [[nodiscard]] Screenshot screenshot(std::uint64_t window) const;
    // A window's place on the screen: where its inside is, without the frame a manager adds;
    // nothing when there is no such window.
    [[nodiscard]] std::optional<ScreenRect> window_rect(std::uint64_t window) const;
    // The top-level windows (those the window manager manages, or mapped children of the root)
    // whose _NET_WM_PID is `pid`; with openbox, the client windows, not its frames.
    [[nodiscard]] std::vector<std::uint64_t> windows_of(pid_t pid) const;
    // The windows on the screen that no window manager frames (menus, notifications): their places,
    // by window.
    [[nodiscard]] std::map<std::uint64_t, ScreenRect> popups() const;
    // Asks a window to close as its close button does (WM_DELETE_WINDOW, which a toolkit answers
    // by its own rules); false when it is gone or takes no such request.
    bool close_window(std::uint64_t window) const;
    // The mapped windows whose name (WM_NAME or _NET_WM_NAME) is `title`.
    [[nodiscard]] std::vector<std::uint64_t> windows_named(const std::string& title) const;

    // Gives a keycode that types nothing the key `keysym` names ("dead_acute", say), as a layout
    // that has such a key does, so that a toolkit reads it with the keyboard's map (xdotool maps a
    // missing key only for the moment of its press). The keycode, or 0 when none is spare.
    int map_spare_key(const std::string& keysym) const;
    // The keycode types nothing again.
    void unmap_key(int keycode) const;

    // The desktop's own connection to its display, for checks that Xlib makes directly.
    [[nodiscard]] _XDisplay* x_display() const { return x_; }

private:
    VirtualDesktop() = default;
    struct Process {
        std::string name;
        pid_t pid = -1;
    };
    // Starts `argv` with the desktop's environment; `fd` (when given) is the child's descriptor 3.
    pid_t launch(const std::string& name, const std::vector<std::string>& argv, int fd = -1);
    // Ends one process by pid: SIGTERM, then SIGKILL if it lingers.
    static void end(Process& process);
    void start_x(const DesktopOptions& options);
    void start_window_manager();
    void start_bus();
    void start_notifications();

    std::unique_ptr<TemporaryFolder> folder_;
    std::string display_name_;
    std::string bus_address_;
    std::vector<Process> processes_;  // in the order started
    std::unique_ptr<Running> clipboard_;
    _XDisplay* x_ = nullptr;
};

// Waits until `holds` is true, trying every `every` until `limit` passed; whether it came true.
bool wait_until(const std::function<bool()>& holds, std::chrono::milliseconds limit,
                std::chrono::milliseconds every = std::chrono::milliseconds(20));

}  // namespace vessa_testing
