#pragma once

// The headless embedder: a desktop in memory. Every service of the platform behaves as a desktop
// would, deterministically: what the application asks for is answered on a later turn of the
// loop, and what the user does comes from the `Desktop` (desktop.h), through which tests (and,
// later, other processes) act as the user and the desktop and read what the application did.
//
// The loop runs on the thread that made the embedder. It sleeps until a wake-up from another
// thread, a timer or an event; it never polls.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "ui/desktop_embedder.h"
#include "ui/platform.h"
#include "ui/shell.h"

namespace headless {

class ControlChannel;
class Desktop;
struct State;

// Which of the optional services the platform offers; each may be left out.
struct Services {
    bool views = true;  // without it every view request is refused as unsupported
    bool compositor = true;
    bool text_input = true;
    bool menu_bar = true;
    bool context_menus = true;
    bool file_dialogs = true;
    bool notifications = true;
    bool notification_permission = true;
    bool notification_replies = true;
    bool notification_scheduling = true;
    bool screens = true;
    bool app_exit = true;
    bool app_control = true;
    bool layer_hosting = true;
    bool system_bars = false;  // desktops have none
    bool size_limits = true;   // whether windows can limit their size
};

// One screen of 1440 × 900 points with a menu bar of 25 points and a dock of 25 at the bottom.
std::vector<ui::Screen> default_screens();

struct Settings {
    Services services;
    // Adds each requested view on a later turn, as a desktop does; when false, the test adds or
    // fails each request through the desktop.
    bool add_requested_views = true;
    // When set, every view request fails at once with this message.
    std::optional<std::string> refuse_view_requests;
    // When set, every view request is taken and then fails on a later turn with this message.
    std::optional<std::string> fail_view_requests;
    double device_pixel_ratio = 2.0;
    std::vector<ui::Screen> screens = default_screens();
    ui::PermissionState notification_permission = ui::PermissionState::NotAsked;
    std::optional<ui::TitleBarAction> title_bar_double_click_action = ui::TitleBarAction::Maximize;
    // The desktop's own main menu until the application sets one: an Edit menu of the standard
    // items (ids 9001 to 9007: undo, redo, cut, copy, paste, select all, delete), which take
    // their standard shortcuts as key equivalents, as an application's main menu does on a Mac.
    bool standard_menu_bar = false;
    // Makes a fence port (a send right's name) for a layer context; without it there are none.
    std::function<std::uint32_t()> fence_ports;
};

using StartCallback = ui::StartCallback;

class Embedder {
public:
    explicit Embedder(Settings settings = {});
    ~Embedder();

    Embedder(const Embedder&) = delete;
    Embedder& operator=(const Embedder&) = delete;

    [[nodiscard]] const std::shared_ptr<ui::Platform>& platform() const;
    [[nodiscard]] ui::Executor& executor() const;
    Desktop& desktop();

    // The shell that receives the platform's events; the embedder keeps it until it is dropped.
    void set_shell(std::unique_ptr<ui::Shell> shell);
    [[nodiscard]] ui::Shell* shell() const;

    // Runs the loop until the application quits, then ends every task and drops the shell.
    void run();
    // Runs turns until `done` holds or the application quits; false when nothing made it hold
    // within `limit` (which only guards against a hang).
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Runs turns while something is ready now; does not wait for timers or other threads.
    void run_until_idle();
    // Whether the application asked to quit.
    [[nodiscard]] bool quitting() const;

    // Serves the control channel (headless/control.h) at `path` from the loop, for as long as
    // the embedder lives.
    tl::expected<void, std::string> serve_control(const std::string& path);

private:
    void turn(std::optional<ui::Clock::time_point> wait_until);
    std::shared_ptr<State> state_;
    std::shared_ptr<ui::Platform> platform_;
    std::unique_ptr<Desktop> desktop_;
    std::unique_ptr<ControlChannel> control_;  // goes first, while the desktop it drives exists
};

// Runs the headless embedder with `settings` until the application quits.
void run(Settings settings, const StartCallback& start);

// The settings of a run from VESSA_HEADLESS_SETTINGS (control.h): the defaults, with fence ports
// from ui::mach_fence_ports(), changed by what the variable says; why not, when it says nonsense.
tl::expected<Settings, std::string> settings_from_environment();

// The headless embedder as a program lists it for ui::run_desktop_embedder: it can always run. It
// runs with settings_from_environment() and serves its control channel when
// VESSA_HEADLESS_CONTROL names a socket; it fails without running anything when either cannot
// be had.
ui::DesktopEmbedder desktop_embedder();

}  // namespace headless
