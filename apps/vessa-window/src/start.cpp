#include "start.h"

#include <pthread.h>

#include <thread>

#include "bootstrap_name.h"
#include "finding_vessa.h"
#include "log.h"
#include "os/stop_signals.h"
#include "prompt_dialogs.h"
#include "state/view_windows.h"
#include "ui/multi_view.h"
#include "ui/program_windows.h"
#include "window_process.h"

namespace vessa_window {
namespace {

namespace messages = vessa_window_messages;

// The kernel keeps 15 bytes of a thread's name: "vessa-connection" shows as "vessa-connectio".
constexpr const char* connection_thread_name = "vessa-connection";

struct Connected {
    messages::SendRight own_port;  // for Vessa: it travels in the hello
    ui::Receiver<Event> events;
};

// Makes the process's own port and starts the thread that finds Vessa and listens on the port.
tl::expected<Connected, messages::SystemError> connect(const BundleInfo& bundle_info, Launcher launcher,
                                                       std::shared_ptr<ResizeWaits> resize_waits) {
    auto receive_right = messages::ReceiveRight::create();
    if (!receive_right) return tl::unexpected(receive_right.error());
    auto send_right = receive_right->make_send();
    if (!send_right) return tl::unexpected(send_right.error());
    // The connection thread learns from this when Vessa lets go of every right to the port.
    if (auto asked = receive_right->notify_when_no_senders(); !asked) return tl::unexpected(asked.error());

    auto [sender, receiver] = ui::bounded<Event>(finding_vessa::backlog_limits);
    // A SIGTERM or SIGINT ends the connection as every other ending does.
    stop_signals::pass_on([events = sender, resize_waits](const std::string& signal) {
        resize_waits->end();
        (void)events.send(event::Ended{signal + " asked it to end"});
    });
    ConnectionThread body{
        .bootstrap_name = messages::bootstrap_name(bundle_info.data_folder),
        .app = bundle_info.app,
        .resize_waits = std::move(resize_waits),
        .events = std::move(sender),
        .own_port = *std::move(receive_right),
        .launcher = launcher,
        .pause = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
    };
    // On failure the send right goes first, then the receive right with the thread's body.
    try {
        std::thread thread([body = std::move(body)]() mutable {
            std::string name(connection_thread_name, 15);
            pthread_setname_np(pthread_self(), name.c_str());
            finding_vessa::serve(std::move(body));
        });
        thread.detach();
    } catch (const std::system_error& error) {
        return tl::unexpected(messages::SystemError{std::string("thread: ") + error.what(), 0});
    }
    return Connected{*std::move(send_right), std::move(receiver)};
}

namespace program_window = vessa_program_window;

// The root of every window's widget tree: a program window for each view of the program's, a
// prompt's window for each view of a prompt's dialog. A close request goes to the program's
// windows first, then to the dialogs.
void mount_windows(ui::App& app, const ui::Entity<program_window::state::ViewWindows>& view_windows,
                   const ui::Entity<PromptDialogs>& prompt_dialogs) {
    auto program_windows =
        std::make_shared<program_window::ui_windows::ProgramWindows>(view_windows, program_window::ui_windows::no_overlay);
    auto prompt_windows = std::make_shared<PromptWindows>(prompt_dialogs);
    ui::mount_root_widget(
        app, ui::MultiViewApp::make({
                 .window_builder = [program_windows, prompt_windows](ui::BuildContext& cx,
                                                                     const std::shared_ptr<ui::View>& view) -> ui::AnyWidget {
                     if (program_windows->builds(cx, *view)) return program_windows->build(*view);
                     if (prompt_windows->builds(cx, *view)) return prompt_windows->build(cx, *view);
                     return nullptr;
                 },
                 .on_close_request =
                     [view_windows, prompt_windows](ui::App& app, ui::ViewId view) {
                         bool program_window =
                             app.update(view_windows,
                                        [&](program_window::state::ViewWindows& windows,
                                            ui::Context<program_window::state::ViewWindows>& cx) {
                                            return windows.close_requested(view, cx);
                                        })
                                 .value_or(false);
                         return program_window || prompt_windows->close_requested(app, view);
                     },
             }));
}

}  // namespace

void start(ui::App& app, const BundleInfo& bundle_info, Launcher launcher) {
    auto view_windows = program_window::state::ViewWindows::listen(app);
    auto prompt_dialogs = PromptDialogs::create(app, view_windows);
    mount_windows(app, view_windows, prompt_dialogs);
    auto opened = Opened::listen(app);
    auto notification_clicks = NotificationClicks::listen(app);
    auto resize_waits = std::make_shared<ResizeWaits>();

    auto connected = connect(bundle_info, launcher, resize_waits);
    if (!connected) {
        LOG_ERROR("vessa_window", "the program's app has no port of its own",
                  vessa::log::display("error", connected.error().text));
        quit(*app.platform());
        return;
    }

    auto process = std::make_shared<WindowProcess>(WindowProcess::Parts{
        .bundle_info = bundle_info,
        .launcher = launcher,
        .platform = app.platform(),
        .resize_waits = std::move(resize_waits),
        .view_windows = std::move(view_windows),
        .prompt_dialogs = std::move(prompt_dialogs),
        .opened = std::move(opened),
        .notification_clicks = std::move(notification_clicks),
        .open_file_dialogs = std::make_shared<OpenFileDialogs>(),
        .quits_asked = QuitsAsked::create(),
        .own_port = std::move(connected->own_port),
    });
    // The desktop's loss (its X server gone) ends the app as every other ending does, at once:
    // the process does not outlive it.
    app.on_desktop_lost([weak = std::weak_ptr<WindowProcess>(process)](ui::App& app, const std::string& reason) {
        if (auto process = weak.lock()) process->end(app, reason);
    });
    app.spawn(WindowProcess::carry_out(app.weak_from_this(), std::move(process), std::move(connected->events))).detach();
}

}  // namespace vessa_window
