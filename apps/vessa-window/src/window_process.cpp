/*
 * Takes the main thread through three stages: finding Vessa, awaiting the welcome, and serving.
 * The coroutine `carry_out` feeds events to `event`, which hands them to `found`, `end` or
 * `received`; a false result travels back up and stops the loop. A null `connection_` marks the
 * time before the welcome, and `become_connected` fills it together with `program_` and
 * `notifications_`, on which all later work relies. Files and links cross the stages through
 * `Opened`: the hello takes what is pending, `connected` sends what came after it, and later
 * requests go straight out.
 */
#include "window_process.h"

#include "encoding.h"
#include "finding_vessa.h"
#include "log.h"
#include "state/activation.h"

namespace vessa_window {
namespace {

namespace messages = vessa_window_messages;
namespace from_window = messages::from_window;
namespace to_window = messages::to_window;

constexpr const char* target = "vessa_window::window_process";

// Appends to `into`, so calls in sequence keep the order of the requests. A file that is skipped
// does not hold back the request's other files or its links.
void add_request(messages::OpenRequest& into, const ui::OpenRequest& request) {
    for (const auto& pick : request.files) {
        if (!pick.path) continue;
        // A path with no wire form would make the whole message unwritable, and the hello that
        // carries it is the connection itself: that one file is left out instead.
        const std::string& path = *pick.path;
        if (!messages::valid_utf8({reinterpret_cast<const std::uint8_t*>(path.data()), path.size()})) {
            LOG_ERROR(target, "a file to open has a path that is not UTF-8: it is left out",
                      vessa::log::display("path", path));
            continue;
        }
        into.files.emplace_back(path);
    }
    into.links.insert(into.links.end(), request.links.begin(), request.links.end());
}

}  // namespace

messages::OpenRequest open_request_of(const std::vector<ui::OpenRequest>& requests) {
    messages::OpenRequest combined;
    for (const auto& request : requests) add_request(combined, request);
    return combined;
}

std::shared_ptr<Opened> Opened::listen(ui::App& app) {
    auto opened = std::make_shared<Opened>();
    // The handler holds the slot weakly, so registering it does not keep the slot alive; once the
    // slot is gone, a request does nothing.
    app.on_open_request([weak = std::weak_ptr(opened)](ui::App&, const ui::OpenRequest& request) {
        if (auto opened = weak.lock()) opened->requested(request);
    });
    return opened;
}

void Opened::requested(const ui::OpenRequest& request) {
    if (auto* connection = std::get_if<std::shared_ptr<Connection>>(&state_)) {
        (*connection)->send(from_window::Opened{open_request_of({request})});
    } else {
        std::get<std::vector<ui::OpenRequest>>(state_).push_back(request);
    }
}

// Leaves an empty list behind, so each request is taken once: with A pending at the hello and B
// opened before the welcome, the hello carries A and `connected` sends B. Once a connection has
// replaced the list, the result is empty.
messages::OpenRequest Opened::take_pending() {
    auto* pending = std::get_if<std::vector<ui::OpenRequest>>(&state_);
    if (!pending) return {};
    return open_request_of(std::exchange(*pending, {}));
}

void Opened::connected(std::shared_ptr<Connection> connection) {
    auto since_hello = take_pending();
    if (!since_hello.files.empty() || !since_hello.links.empty()) {
        connection->send(from_window::Opened{std::move(since_hello)});
    }
    // Comes last because the assignment destroys the list that `take_pending` reads; done first,
    // it would lose what was opened between hello and welcome.
    state_ = std::move(connection);
}

// Members are initialised in the order the header declares them, so the port's name is read before
// the send right is moved out of `parts_`. Swapping those declarations would read the name from a
// moved-from right.
WindowProcess::WindowProcess(Parts parts)
    : parts_(std::move(parts)), own_port_name_(parts_.own_port.name()), own_port_(std::move(parts_.own_port)) {}

// `strong` lives inside the loop body, so waiting for the next event does not keep the app alive.
// The task finishes when the channel yields nothing more, the app is gone, or `event` returns
// false.
ui::Future<void> WindowProcess::carry_out(std::weak_ptr<ui::App> app, std::shared_ptr<WindowProcess> process,
                                          ui::Receiver<Event> events) {
    while (true) {
        auto next = co_await events.next();
        if (!next) co_return;
        auto strong = app.lock();
        if (!strong || !process->event(*strong, *std::move(next))) co_return;
        // The desktop makes the windows asked of it in turns of its own. While many wait to be
        // made, this task waits behind them: Vessa's further messages then wait in the bounded
        // backlog (and an ending behind at most that), not in the desktop's queue.
        for (std::size_t awaited = process->windows_awaited(*strong); awaited >= awaited_windows_limit;) {
            // With the limit of 64, a fall from 70 awaited windows to 66 is progress, so the loop
            // yields again at once. If the next turn still shows 66, it sleeps a millisecond
            // first. At 63 the loop ends and the next event is taken.
            co_await ui::yield_now();
            strong = app.lock();
            if (!strong) co_return;
            std::size_t now = process->windows_awaited(*strong);
            // A desktop that makes none on its turns (one whose user grants them) is given time.
            if (now >= awaited) co_await ui::sleep_until(ui::Clock::now() + std::chrono::milliseconds(1));
            awaited = now;
        }
    }
}

std::size_t WindowProcess::windows_awaited(ui::App& app) const {
    return app.read(parts_.view_windows).awaiting().size();
}

bool WindowProcess::event(ui::App& app, Event event) {
    return std::visit(
        [&](auto&& e) -> bool {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, event::Found>) {
                found(std::move(e.port));
                return true;
            } else if constexpr (std::is_same_v<E, event::Ended>) {
                end(app, e.reason);
                return false;
            } else {
                return received(app, std::move(e));
            }
        },
        std::move(event));
}

void WindowProcess::found(messages::SendRight port) {
    // The own send right exists once; a second Found only releases its port.
    if (!own_port_) return;
    auto own_port = *std::move(own_port_);
    // Moving the value out leaves the optional engaged with a moved-from right; only the reset
    // makes the guard above turn away a second `Found`.
    own_port_.reset();

    // Any launcher but the user leaves the reason at `ProgramRunning` and takes no click from
    // `notification_clicks`. For a launch by the user, a notification click wins over
    // `UserOpened`.
    messages::LaunchReason launched_for = messages::launch_reason::ProgramRunning{};
    if (parts_.launcher == Launcher::User) {
        if (auto activation = parts_.notification_clicks->take_first()) {
            launched_for = messages::launch_reason::NotificationActivated{*std::move(activation)};
        } else {
            launched_for = messages::launch_reason::UserOpened{};
        }
    }
    messages::Hello hello{parts_.bundle_info.program, std::move(launched_for), parts_.opened->take_pending()};
    vessa_window::say_hello(port, hello, std::move(own_port));
}

// Until `connection_` is set, a welcome makes the connection and a refusal ends the app, as does a
// welcome from which no connection can be made. Anything else goes to `spoke_before_welcome`, and
// the wait for the welcome continues.
bool WindowProcess::received(ui::App& app, event::Received received) {
    messages::ToWindow& message = received.message;
    if (!connection_) {
        if (auto* welcome = std::get_if<messages::Welcome>(&message)) {
            auto connection = Connection::welcome(std::move(welcome->name), std::move(received.ports), received.sender,
                                                  own_port_name_, parts_.resize_waits);
            if (!connection) {
                end(app, connection.error());
                return false;
            }
            become_connected(app, *std::move(connection));
            return true;
        }
        if (auto* refused = std::get_if<to_window::Refused>(&message)) {
            end(app, "Vessa refused it: " + refused->reason);
            return false;
        }
        spoke_before_welcome(message);
        return true;
    }
    Work work = connection_->received(std::move(message));
    bool ended = std::holds_alternative<to_window::ProgramEnded>(work);
    // A quit that the program allows ends the app, and is logged as every other end is.
    const auto* quit_answered = std::get_if<to_window::QuitAnswered>(&work);
    // Worked out before `carry_out_work`, which moves `work` away and hands the answer to
    // `quits_asked`, whose count is read here. An `Exit` with one quit waiting ends the app; with
    // none waiting it is merely passed on and serving continues.
    bool quits = quit_answered != nullptr && quit_answered->response == messages::AppExitResponse::Exit &&
                 parts_.quits_asked->waiting() > 0;
    carry_out_work(app, std::move(work));
    if (quits) {
        end(app, "the user quit the app and the program allowed it");
        return false;
    }
    return !ended;
}

// `connection_` is set first because the later steps are given it. `notifications_` must be filled
// before any work is carried out, since `carry_out_work` dereferences it without a test.
void WindowProcess::become_connected(ui::App& app, std::shared_ptr<Connection> connection) {
    connection_ = std::move(connection);
    program_ = std::make_shared<VessaProgram>(connection_, parts_.platform);
    send_menu_choices(app, connection_);
    parts_.quits_asked->ask_through(app, connection_);
    parts_.notification_clicks->connected(connection_);
    notifications_ = ProgramNotifications::serve(app, connection_);
    parts_.opened->connected(connection_);
}

void WindowProcess::carry_out_work(ui::App& app, Work work) {
    std::visit(
        [&](auto&& w) {
            using W = std::decay_t<decltype(w)>;
            if constexpr (std::is_same_v<W, work::Nothing>) {
            } else if constexpr (std::is_same_v<W, to_window::OpenWindow>) {
                open_window(app, std::move(w));
            } else if constexpr (std::is_same_v<W, to_window::ProgramEnded>) {
                end(app, "the program ended");
            } else if constexpr (std::is_same_v<W, to_window::QuitAnswered>) {
                parts_.quits_asked->answered(w.response);
            } else if constexpr (std::is_same_v<W, to_window::OpenFileDialog>) {
                open_file_dialog(app, parts_.view_windows, parts_.open_file_dialogs, connection_, std::move(w));
            } else if constexpr (std::is_same_v<W, to_window::CloseFileDialog>) {
                parts_.open_file_dialogs->close(w.dialog);
            } else if constexpr (std::is_same_v<W, to_window::ShowPrompt>) {
                (void)app.update(parts_.prompt_dialogs, [&](PromptDialogs& dialogs, ui::Context<PromptDialogs>& cx) {
                    dialogs.show(w.prompt, w.size, w.layers, connection_, cx);
                });
            } else if constexpr (std::is_same_v<W, to_window::Prompt>) {
                (void)app.update(parts_.prompt_dialogs,
                                 [&](PromptDialogs& dialogs, ui::Context<PromptDialogs>&) { dialogs.call(w.prompt, w.call); });
            } else if constexpr (std::is_same_v<W, to_window::HidePrompt>) {
                (void)app.update(parts_.prompt_dialogs,
                                 [&](PromptDialogs& dialogs, ui::Context<PromptDialogs>& cx) { dialogs.hide(w.prompt, cx); });
            } else if constexpr (std::is_same_v<W, to_window::SetMenuBar>) {
                show_menu_bar(app, w.entries);
            } else if constexpr (std::is_same_v<W, to_window::ShowContextMenu>) {
                open_context_menu(app, parts_.view_windows, connection_,
                                  {std::move(w.entries), w.menu, w.window, w.at});
            } else if constexpr (std::is_same_v<W, to_window::PostNotification>) {
                notifications_->post({w.post, std::move(w.notification), w.at});
            } else if constexpr (std::is_same_v<W, to_window::RemoveNotification>) {
                notifications_->remove(std::move(w.id));
            } else if constexpr (std::is_same_v<W, to_window::RequestNotificationPermission>) {
                notifications_->request_permission(w.request);
            } else {
                // A kind of work added to the variant without a branch of its own lands here and
                // stops the build, instead of being treated as a permission read.
                static_assert(std::is_same_v<W, to_window::ReadNotificationPermission>);
                notifications_->tell_permission();
            }
        },
        std::move(work));
}

void WindowProcess::open_window(ui::App& app, to_window::OpenWindow request) {
    // Must read `config` before it is moved into the request below. A window asked for as hidden
    // skips the activation.
    if (request.config.visible) vessa_program_window::state::activate_application(*app.platform());
    // The layers stay with the connection until the window's view is added.
    vessa_program_window::state::WindowRequest asked{
        .window = request.window,
        .config = std::move(request.config),
        .face = {.name = connection_->name(), .identity = std::nullopt, .image = nullptr},
        .program = program_,
    };
    (void)app.update(parts_.view_windows,
                     [&](vessa_program_window::state::ViewWindows& windows,
                         ui::Context<vessa_program_window::state::ViewWindows>& cx) {
                         windows.ask_for_window(std::move(asked), cx);
                     });
}

// Works at any stage: before the welcome there is no connection to end. It does not stop the
// serving loop itself; `event` and `received` return false after it for that.
void WindowProcess::end(ui::App& app, const std::string& reason) {
    LOG_INFO(target, "the program's app ends", vessa::log::display("reason", reason));
    if (connection_) connection_->end();
    // A quit that the program was being asked about goes ahead.
    parts_.quits_asked->answered(messages::AppExitResponse::Exit);
    quit(*app.platform());
}

void quit(ui::Platform& platform) {
    if (auto* exit = platform.app_exit()) exit->quit();
}

}  // namespace vessa_window
