#pragma once

// The main thread's end of the connection to Vessa. Its serving loop takes the connection
// thread's events one at a time, in order: it says hello when Vessa's port is found, becomes
// connected when welcomed, hands every later message to the connection and carries out the work
// that results, and ends the application when the connection ends. It also owns the slot through
// which files and links that the user opens with this app reach Vessa.

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "connection.h"
#include "event.h"
#include "launcher.h"
#include "os/bundle_info.h"
#include "program_file_dialogs.h"
#include "program_link.h"
#include "program_menus.h"
#include "program_notifications.h"
#include "program_quit.h"
#include "prompt_dialogs.h"
#include "resize_waits.h"
#include "state/view_windows.h"
#include "ui/app.h"
#include "ui/channel.h"
#include "ui/platform.h"

namespace vessa_window {

// All of the platform's open requests combined into one: files in order that are file-system
// paths (others are dropped, and so is a path that is not UTF-8, with an error logged), links in
// order.
vessa_window_messages::OpenRequest open_request_of(const std::vector<ui::OpenRequest>& requests);

// Files and links asked to be opened: held until the welcome, then sent at once.
class Opened {
public:
    // The application's open-request handler files every request here.
    static std::shared_ptr<Opened> listen(ui::App& app);

    // Everything pending now, taken out (the hello carries it).
    vessa_window_messages::OpenRequest take_pending();
    // From now on requests go straight to `connection`; what arrived since the hello goes first,
    // when it names anything.
    void connected(std::shared_ptr<Connection> connection);

private:
    void requested(const ui::OpenRequest& request);

    std::variant<std::vector<ui::OpenRequest>, std::shared_ptr<Connection>> state_;
};

class WindowProcess {
public:
    struct Parts {
        BundleInfo bundle_info;
        Launcher launcher;
        std::shared_ptr<ui::Platform> platform;
        std::shared_ptr<ResizeWaits> resize_waits;
        ui::Entity<vessa_program_window::state::ViewWindows> view_windows;
        ui::Entity<PromptDialogs> prompt_dialogs;
        std::shared_ptr<Opened> opened;
        std::shared_ptr<NotificationClicks> notification_clicks;
        std::shared_ptr<OpenFileDialogs> open_file_dialogs;
        std::shared_ptr<QuitsAsked> quits_asked;
        vessa_window_messages::SendRight own_port;  // travels in the hello
    };

    explicit WindowProcess(Parts parts);

    // The serving loop, a detached task: it owns the process and the events' receiving half.
    static ui::Future<void> carry_out(std::weak_ptr<ui::App> app, std::shared_ptr<WindowProcess> process,
                                      ui::Receiver<Event> events);

    // How many windows asked of the desktop may wait to be made before the next event is taken.
    static constexpr std::size_t awaited_windows_limit = 64;

    // Applies one event; false to stop serving.
    bool event(ui::App& app, Event event);
    // Ends the window process with `reason`: the connection ends and the application quits.
    void end(ui::App& app, const std::string& reason);

private:
    // Vessa's port was found: the hello goes there.
    void found(vessa_window_messages::SendRight port);
    bool received(ui::App& app, event::Received received);
    void become_connected(ui::App& app, std::shared_ptr<Connection> connection);
    void carry_out_work(ui::App& app, Work work);
    void open_window(ui::App& app, vessa_window_messages::to_window::OpenWindow request);
    std::size_t windows_awaited(ui::App& app) const;

    Parts parts_;
    // The process's own port: its send right is sent away in the hello, its name stays.
    mach_port_t own_port_name_;
    std::optional<vessa_window_messages::SendRight> own_port_;
    std::shared_ptr<Connection> connection_;
    // The program that the connection serves, as its windows see it: one link for all of them.
    std::shared_ptr<VessaProgram> program_;
    // The program's notification service, from the welcome on.
    std::optional<ProgramNotifications> notifications_;
};

// Asks the platform to quit the application, if it can quit.
void quit(ui::Platform& platform);

}  // namespace vessa_window
