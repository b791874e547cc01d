/*
 * Plays the service's side of the window protocol: it registers a Mach port under a name derived
 * from the data folder, takes hellos there and gives each welcomed app a port of its own.
 * Listeners, delayed pictures and launched apps' waiters put arrivals into one inbox; next() takes
 * them out on the caller's thread, where take() updates the session records, gives the automatic
 * answers and returns what a play may want. Messages go out through send() and deliver(). The
 * usual order is open(), next() until a hello, welcome(), then windows or prompts.
 */
#include "service.h"

#include <servers/bootstrap.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "bootstrap_name.h"
#include "foundation/bundle.h"
#include "log.h"

// POSIX leaves the declaration of environ to the program; launch() passes it on so that the app
// inherits this process's environment.
extern char** environ;

namespace vessa_peer {
namespace {

namespace messages = vessa_window_messages;
namespace from_window = messages::from_window;
namespace to_window = messages::to_window;
using messages::SendRight;

constexpr const char* target = "vessa_peer::service";

// The arguments with which the service launches a program's app.
constexpr const char* launched_by_vessa = "--launched-by-vessa";

// A full queue is waited out, as a service's blocking send waits, for this long at most: a window
// process that drains its port slowly (a sanitized build on a busy machine) takes every message
// in the end, and only one that takes nothing for this long is reported as not taking it.
constexpr std::chrono::seconds send_patience{60};

}  // namespace

// Takes what follows the last dot and raises a first letter from a to z: "org.example.notes" gives
// "Notes". Without a dot, rfind returns npos, and npos + 1 wraps to 0, so the whole id is used. An
// id that ends in a dot gives an empty name, hence the check before name[0].
std::string display_name(const messages::ProgramId& program) {
    const std::string& id = program.text();
    std::string name = id.substr(id.rfind('.') + 1);
    if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name;
}

tl::expected<std::unique_ptr<Service>, std::string> Service::create(std::string data_folder, Answers answers,
                                                                   std::unique_ptr<DesktopContexts> desktop) {
    auto port = messages::ReceiveRight::create();
    if (!port) return tl::unexpected("Vessa has no port: " + port.error().text);
    // Made before anyone receives on the port; the registration copies it.
    auto registered = port->make_send();
    if (!registered) return tl::unexpected("Vessa has no port: " + registered.error().text);
    return std::unique_ptr<Service>(
        new Service(std::move(data_folder), answers, *std::move(port), *std::move(registered), std::move(desktop)));
}

// The bootstrap name is computed from the member data_folder_, since the parameter has been moved
// from by then. Members are initialised in the order of their declaration, so data_folder_ has to
// stay declared before bootstrap_name_.
Service::Service(std::string data_folder, Answers answers, messages::ReceiveRight port, SendRight registered,
                 std::unique_ptr<DesktopContexts> desktop)
    : data_folder_(std::move(data_folder)),
      bootstrap_name_(messages::bootstrap_name(data_folder_)),
      answers_(answers),
      registered_port_(std::move(port)),
      registered_(std::move(registered)),
      desktop_(std::move(desktop)) {}

Service::~Service() {
    // Listeners first: each destroys its port and joins its thread.
    sessions_.clear();
    hellos_.reset();
}

// Can succeed once: the receive right then moves into the listener. When the registration fails,
// the right stays in registered_port_, so a later call may try again.
tl::expected<void, std::string> Service::open() {
    if (!registered_port_) return tl::unexpected(std::string("Vessa is open already"));
    kern_return_t registered = bootstrap_register(bootstrap_port, bootstrap_name_.c_str(), registered_.name());
    if (registered == BOOTSTRAP_NAME_IN_USE) {
        return tl::unexpected("another Vessa serves the data folder " + data_folder_);
    }
    if (registered != BOOTSTRAP_SUCCESS) {
        return tl::unexpected(messages::SystemError::of_call("bootstrap_register", registered).text);
    }
    // The listener's number 0 marks arrivals at the registered port, and take() sends those to
    // hello(). No session may therefore be numbered 0.
    hellos_ = std::make_unique<PortListener>(0, *std::move(registered_port_), inbox_);
    // Moving the right out leaves the optional engaged, so without this reset the check at the top
    // would not see that the service is open.
    registered_port_.reset();
    LOG_INFO(target, "Vessa serves", vessa::log::display("data_folder", data_folder_),
             vessa::log::display("name", bootstrap_name_));
    return {};
}

// An arrival that yields no happening, such as a delayed picture or an unreadable hello, is dealt
// with inside the loop, and the wait goes on towards the same deadline. The session records change
// only while a caller is in here or in one of the calls that send, so a play that stops calling
// next() sees no news.
std::optional<Happening> Service::next(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (auto arrival = inbox_->pop(deadline)) {
        if (auto happened = take(*std::move(arrival))) return happened;
    }
    return std::nullopt;
}

Service::Live* Service::live(SessionId session) {
    auto found = sessions_.find(session);
    return found == sessions_.end() ? nullptr : &found->second;
}

const Session* Service::session(SessionId session) const {
    auto found = sessions_.find(session);
    return found == sessions_.end() ? nullptr : &found->second.session;
}

// Counts the sessions whose app is still there: a program that ended counts, as its app has not
// gone away yet, while refused and gone sessions do not. Both of those keep their entry in
// sessions_, so the size of the map would be too high.
std::size_t Service::live_sessions() const {
    std::size_t count = 0;
    for (const auto& [id, live] : sessions_) {
        auto stage = live.session.stage;
        if (stage == Session::Stage::said_hello || stage == Session::Stage::welcomed || stage == Session::Stage::ended) {
            ++count;
        }
    }
    return count;
}

// Turns one arrival into at most one happening. A result of nothing means that the arrival was
// handled here and that next() should go on waiting.
std::optional<Happening> Service::take(Arrival arrival) {
    if (std::holds_alternative<arrival::Stop>(arrival)) {
        LOG_INFO(target, "Vessa is asked to stop");
        return happening::Stopped{};
    }
    if (auto* exited = std::get_if<arrival::Exited>(&arrival)) {
        LOG_INFO(target, "a program's app that Vessa launched ended", vessa::log::display("pid", exited->pid),
                 vessa::log::display("status", exited->status));
        return happening::Exited{exited->pid, exited->status};
    }
    if (std::holds_alternative<arrival::Woken>(arrival)) return happening::Woken{};
    if (auto* drawn = std::get_if<arrival::Drawn>(&arrival)) {
        // A window that went while it was drawn needs no picture.
        const Session* session = this->session(drawn->session);
        if (session != nullptr && session->windows.contains(drawn->window)) {
            show_picture(drawn->session, drawn->window, {drawn->width, drawn->height});
        }
        return std::nullopt;
    }
    auto& received = std::get<arrival::Received>(arrival);
    if (received.port == 0) {
        if (!received.result) {
            LOG_ERROR(target, "Vessa's registered port failed", vessa::log::display("error", received.result.error().text));
            return std::nullopt;
        }
        return hello(*std::move(received.result));
    }
    // From here on the port number is a session id, because welcome() creates each session's
    // listener with that id.
    Live* session = live(received.port);
    if (session == nullptr) return std::nullopt;
    if (!received.result) {
        LOG_WARN(target, "a session's port failed", vessa::log::display("session", received.port),
                 vessa::log::display("error", received.result.error().text));
        session->session.stage = Session::Stage::gone;
        forget_contexts(session->session);
        return happening::Gone{received.port};
    }
    return from_session(*session, *std::move(received.result));
}

// Makes a session out of a readable Hello that carries at least one right; the first becomes the
// right by which the service sends to the app. Anything else is logged and dropped without a
// session, so a play sees nothing of it. The session starts in the stage before the welcome, and
// nothing is sent to the app until welcome() or refuse() is called.
std::optional<Happening> Service::hello(messages::Received received) {
    auto* message = std::get_if<messages::Received::Message>(&received.kind);
    if (message == nullptr) {
        if (auto* other = std::get_if<messages::Received::OtherId>(&received.kind)) {
            LOG_WARN(target, "a hello in another window protocol", vessa::log::display("id", other->id));
        }
        return std::nullopt;
    }
    auto decoded = messages::decode_from_window(message->bytes);
    if (!decoded) {
        LOG_WARN(target, "a hello that this build cannot read",
                 vessa::log::display("error", messages::describe(decoded.error())));
        return std::nullopt;
    }
    auto* said = std::get_if<messages::Hello>(&*decoded);
    if (said == nullptr || message->ports.empty()) {
        LOG_WARN(target, "the registered port heard what is not a hello with a port",
                 vessa::log::debug("message", messages::debug_form(*decoded)));
        return std::nullopt;
    }
    SessionId id = next_session_++;
    Live session{.session = {.id = id, .hello = *said}, .app = std::move(message->ports.front())};
    LOG_INFO(target, "a program's app says hello", vessa::log::display("session", id),
             vessa::log::debug("hello", messages::debug_form(*decoded)));
    sessions_.emplace(id, std::move(session));
    return happening::SaidHello{id, *std::move(said)};
}

// Handles what arrives at a welcomed app's own port. The end of the last send right counts as the
// app's end, since the welcome carried the only one. Unreadable messages are reported but leave
// the session as it is, so later messages are still taken.
std::optional<Happening> Service::from_session(Live& live, messages::Received received) {
    SessionId id = live.session.id;
    if (std::holds_alternative<messages::Received::NoSenders>(received.kind)) {
        LOG_INFO(target, "the program's app went away", vessa::log::display("session", id));
        live.session.stage = Session::Stage::gone;
        live.port.reset();
        forget_contexts(live.session);
        return happening::Gone{id};
    }
    if (auto* other = std::get_if<messages::Received::OtherId>(&received.kind)) {
        std::string error = "a message with the id " + std::to_string(other->id);
        LOG_WARN(target, "a message that this build cannot read", vessa::log::display("session", id),
                 vessa::log::display("error", error));
        return happening::Unreadable{id, error};
    }
    auto& message = std::get<messages::Received::Message>(received.kind);
    auto decoded = messages::decode_from_window(message.bytes);
    if (!decoded) {
        std::string error(messages::describe(decoded.error()));
        LOG_WARN(target, "a message that this build cannot read", vessa::log::display("session", id),
                 vessa::log::display("error", error));
        return happening::Unreadable{id, error};
    }
    LOG_INFO(target, "heard", vessa::log::display("session", id),
             vessa::log::debug("message", messages::debug_form(*decoded)));
    // Answered before the message is returned: when a play gets Heard, the session's records
    // already include it and the automatic answers have been sent.
    answer(live, *decoded, std::move(message.ports));
    return happening::Heard{id, *std::move(decoded)};
}

// Updates the records and sends the answers that answers_ asks for. An unset quit answer leaves
// the request for the play to answer.
void Service::answer(Live& live, const messages::FromWindow& message, std::vector<SendRight> ports) {
    SessionId id = live.session.id;
    auto& session = live.session;
    if (auto* key = std::get_if<from_window::Key>(&message)) {
        take_key(live, *key);
    } else if (std::holds_alternative<from_window::QuitRequested>(message)) {
        if (answers_.quit) send(id, to_window::QuitAnswered{*answers_.quit});
    } else if (auto* opened = std::get_if<from_window::WindowOpened>(&message)) {
        // The index operator adds a record if the window has none. The metrics are stored before
        // the picture is shown because draw_window() takes the pixel ratio from them.
        auto& seen = session.windows[opened->window];
        seen.open = true;
        seen.opened = opened->opened;
        seen.metrics = opened->opened.metrics;
        seen.screen = opened->opened.screen;
        seen.presence = opened->opened.presence;
        seen.frame = opened->opened.frame;
        seen.maximized = opened->opened.maximized;
        seen.fullscreen = opened->opened.fullscreen;
        seen.title_bar_action = opened->opened.title_bar_double_click_action;
        // The first picture: from now on the window's resizes wait for the pictures.
        show_picture(id, opened->window, {opened->opened.metrics.width, opened->opened.metrics.height});
        if (answers_.text_fields) {
            // The client is set first, then its editing state, then the input is shown, so the
            // field has its configuration and an empty value by the time it appears.
            messages::TextInputConfiguration field;
            field.input_type = messages::text_input_type::Text{};
            field.input_action = messages::TextInputAction::Done;
            call(id, opened->window, messages::view_call::TextInput{messages::text_input_call::SetClient{field}});
            set_field(id, opened->window, {});
            call(id, opened->window, messages::view_call::TextInput{messages::text_input_call::Show{}});
        }
    } else if (auto* refused = std::get_if<from_window::WindowRefused>(&message)) {
        if (auto found = session.windows.find(refused->window); found != session.windows.end()) {
            forget_context(found->second.context);
            session.windows.erase(found);
        }
    } else if (auto* closed = std::get_if<from_window::WindowClosed>(&message)) {
        if (auto found = session.windows.find(closed->window); found != session.windows.end()) {
            forget_context(found->second.context);
            session.windows.erase(found);
        }
    } else if (auto* prompt = std::get_if<from_window::Prompt>(&message)) {
        note_prompt(live, prompt->prompt, prompt->report);
    } else if (auto* view = std::get_if<from_window::View>(&message)) {
        // The order matters: note() stores the new metrics first, so the picture drawn further
        // down uses the new pixel ratio together with the new size.
        note(live, view->window, view->report, !ports.empty());
        take_input(live, view->window, view->report);
        if (auto* metrics = std::get_if<messages::view_report::MetricsChanged>(&view->report)) {
            // A fence: the app holds its resize until the picture of this size is shown.
            if (!ports.empty() && answers_.draw_time) {
                std::array<std::uint32_t, 2> size{metrics->metrics.width, metrics->metrics.height};
                if (answers_.draw_time->count() == 0) {
                    show_picture(id, view->window, size);
                } else {
                    inbox_->push_at(std::chrono::steady_clock::now() + *answers_.draw_time,
                                    arrival::Drawn{id, view->window, size[0], size[1]});
                }
            }
        } else if (std::holds_alternative<messages::view_report::CloseRequested>(view->report) &&
                   answers_.close_requested_windows) {
            send(id, to_window::View{view->window, messages::view_call::Window{messages::window_call::Close{}}});
        }
    }
    // The fence and any other right that came along are released here: the picture is committed.
}

// Records the report first and then lets the confirmation, if there is one, react to it. A prompt
// without a confirmation is drawn here on Shown and MetricsChanged; for one with a confirmation,
// the confirmation's outcome decides when to draw, and the metrics stored above are then in place
// for draw_prompt().
void Service::note_prompt(Live& live, std::uint64_t prompt, const messages::PromptReport& heard) {
    namespace r = messages::prompt_report;
    SessionId id = live.session.id;
    auto found = live.session.prompts.find(prompt);
    if (found == live.session.prompts.end()) return;  // hidden already: what was on its way is past
    auto& seen = found->second;
    // The window was closed without an answer. Prompts land in closed_prompts or in answered, not
    // in both, because either way the record is erased and later reports about the prompt are
    // ignored.
    if (std::holds_alternative<r::Closed>(heard)) {
        forget_context(seen.context);
        live.session.prompts.erase(found);
        live.session.closed_prompts.push_back(prompt);
        return;
    }
    if (const auto* shown = std::get_if<r::Shown>(&heard)) {
        seen.shown = true;
        seen.metrics = shown->metrics;
        if (!seen.confirmation) draw_prompt(seen);
    } else if (const auto* changed = std::get_if<r::MetricsChanged>(&heard)) {
        seen.metrics = changed->metrics;
        if (!seen.confirmation) draw_prompt(seen);
    } else if (const auto* in_sight = std::get_if<r::InSight>(&heard)) {
        seen.in_sight = in_sight->in_sight;
    } else if (const auto* focus = std::get_if<r::Focus>(&heard)) {
        seen.focus = focus->focus;
    } else if (const auto* pointer = std::get_if<r::Pointer>(&heard)) {
        ++seen.pointers;
        // The window process's report shows no position; where the pointer is matters here.
        LOG_INFO(target, "a pointer in a prompt", vessa::log::display("prompt", prompt),
                 vessa::log::debug("change", messages::debug_form(pointer->pointer.change)),
                 vessa::log::display("x", pointer->pointer.position[0]), vessa::log::display("y", pointer->pointer.position[1]));
    } else if (std::holds_alternative<r::Key>(heard)) {
        ++seen.keys;
    }
    if (!seen.confirmation) return;
    auto outcome = seen.confirmation->heard(heard);
    if (outcome.redrawn) {
        draw_prompt(seen);
        LOG_DEBUG(target, "the prompt is drawn", vessa::log::display("prompt", prompt), vessa::log::display("context", seen.context),
                  vessa::log::display("drawing", describe(seen.confirmation->drawing())));
    }
    if (outcome.cursor) send(id, to_window::Prompt{prompt, messages::prompt_call::SetCursor{*outcome.cursor}});
    if (outcome.answer) {
        LOG_INFO(target, "the prompt is answered", vessa::log::display("prompt", prompt),
                 vessa::log::display("choice", name_of(*outcome.answer)));
        // The choice is saved before the record goes. After the erase `seen` refers to nothing, so
        // what follows may use only the prompt's number. A Closed that the hiding brings about
        // finds no record and is passed over, so an answered prompt is not listed as closed too.
        live.session.answered[prompt] = *outcome.answer;
        forget_context(seen.context);
        live.session.prompts.erase(found);
        send(id, to_window::HidePrompt{prompt});
    }
}

// Keeps the latest value of each kind of report, not a history. fenced_reports counts the metrics
// reports that came with a port right, which are those whose resize waits for a picture. Reports
// about a window without a record are ignored.
void Service::note(Live& live, std::uint64_t window, const messages::ViewReport& report, bool fenced) {
    auto found = live.session.windows.find(window);
    if (found == live.session.windows.end()) return;
    auto& seen = found->second;
    namespace r = messages::view_report;
    if (auto* m = std::get_if<r::MetricsChanged>(&report)) {
        seen.metrics = m->metrics;
        if (fenced) ++seen.fenced_reports;
    } else if (auto* m = std::get_if<r::ScreenChanged>(&report)) {
        seen.screen = m->screen;
    } else if (auto* m = std::get_if<r::PresenceChanged>(&report)) {
        seen.presence = m->presence;
    } else if (auto* m = std::get_if<r::WindowFrameChanged>(&report)) {
        seen.frame = m->frame;
    } else if (auto* m = std::get_if<r::WindowMaximizedChanged>(&report)) {
        seen.maximized = m->maximized;
    } else if (auto* m = std::get_if<r::WindowFullscreenChanged>(&report)) {
        seen.fullscreen = m->fullscreen;
    } else if (auto* m = std::get_if<r::TitleBarDoubleClickActionChanged>(&report)) {
        seen.title_bar_action = m->action;
    } else if (auto* m = std::get_if<r::Focus>(&report)) {
        seen.focus = m->event;
    }
}

namespace {
constexpr std::uint64_t left_meta = 0x700E3, right_meta = 0x700E7;
// The range holds eight values and includes both command keys, so the command key itself counts as
// a modifier in take_key().
bool is_modifier(std::uint64_t physical) { return physical >= 0x700E0 && physical <= 0x700E7; }
// The left and top edges are inside, the right and bottom ones outside: with x 10 and width 20, 10
// is in and 30 is out, so rectangles that touch do not share a point.
bool within(const messages::PixelRect& r, double x, double y) {
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}
}  // namespace

// Decides whether the program handled the key, records the key with its window and replies. The
// reply goes out even if the window has no record, as the app asked about this very key.
void Service::take_key(Live& live, const from_window::Key& key) {
    // Held command keys are kept for the session, not for one window, and by physical key: with
    // both down, releasing one leaves the other in the set and shortcuts go on.
    auto& held = live.session.command_keys;
    bool command = key.event.physical == left_meta || key.event.physical == right_meta;
    if (command && key.event.kind == messages::KeyKind::Up) {
        held.erase(key.event.physical);
    } else if (command) {
        held.insert(key.event.physical);
    }
    bool handled = false;
    switch (answers_.keys) {
        case KeyRule::All: handled = true; break;
        case KeyRule::None: handled = false; break;
        case KeyRule::AllButCommandShortcuts:
            // A key pressed with the command key held is a shortcut: the menu bar's, not the program's.
            handled = held.empty() || is_modifier(key.event.physical);
            break;
    }
    if (auto found = live.session.windows.find(key.window); found != live.session.windows.end()) {
        found->second.keys.emplace_back(key.event, handled);
    }
    send(live.session.id, to_window::KeyReplied{key.key, handled});
}

// Plays the program's part for text, editing commands and the pointer. It runs after note() for
// each view report and does nothing for a window without a record.
void Service::take_input(Live& live, std::uint64_t window, const messages::ViewReport& report) {
    auto found = live.session.windows.find(window);
    if (found == live.session.windows.end()) return;
    auto& seen = found->second;
    namespace r = messages::view_report;
    if (auto* value = std::get_if<r::TextInputEditingValue>(&report)) {
        // The user edited the field: the program keeps the new value and tells the platform so.
        TextField field = seen.field;
        field.text = value->value.text;
        field.selection = value->value.selection;
        field.composing = value->value.composing;
        ++field.edits;
        set_field(live.session.id, window, std::move(field));
    } else if (auto* action = std::get_if<r::TextInputAction>(&report)) {
        seen.field.actions.push_back(action->action);
    } else if (std::holds_alternative<r::TextInputClosed>(report)) {
        ++seen.field.closes;
    } else if (std::holds_alternative<r::Copy>(report) || std::holds_alternative<r::Cut>(report) ||
               std::holds_alternative<r::Paste>(report) || std::holds_alternative<r::Edit>(report)) {
        seen.edits.push_back(messages::debug_form(report));
    } else if (auto* pointer = std::get_if<r::Pointer>(&report)) {
        // Stored before drawing, because draw_window() finds the pointer by searching this list
        // from its end.
        seen.pointers.push_back(pointer->event);
        draw_window(live.session, window, std::nullopt, false);
        // Where the pointer is, as the window process reports it, for whoever checks the pixels.
        LOG_INFO(target, "a pointer in a window", vessa::log::display("window", window),
                 vessa::log::debug("change", messages::debug_form(pointer->event.change)),
                 vessa::log::display("device", pointer->event.device), vessa::log::display("x", pointer->event.x),
                 vessa::log::display("y", pointer->event.y));
        // A pointer that was removed is over nothing, so its last position must not choose a
        // cursor.
        if (pointer->event.change == messages::PointerChange::Remove) return;
        bool over_link = std::any_of(answers_.links.begin(), answers_.links.end(), [&](const messages::PixelRect& link) {
            return within(link, pointer->event.x, pointer->event.y);
        });
        auto wanted = over_link ? messages::Cursor::Pointer : messages::Cursor::Default;
        // Sent on a change only. With a link from x 10 to 30 and the default cursor, moving from 9
        // to 10 sends Pointer, 11 sends nothing, and 30 sends Default.
        if (wanted != seen.cursor) {
            seen.cursor = wanted;
            call(live.session.id, window, messages::view_call::SetCursor{wanted});
        }
    }
}

// Replaces the window's whole field, its counters and actions included, so a caller that wants to
// keep those passes a changed copy. The field is stored and drawn before it is sent, and stays so
// if the app does not take the message, in which case the result is false.
bool Service::set_field(SessionId id, std::uint64_t window, TextField field) {
    Live* session = live(id);
    if (session == nullptr) return false;
    auto found = session->session.windows.find(window);
    if (found == session->session.windows.end()) return false;
    found->second.field = field;
    draw_window(session->session, window, std::nullopt, false);
    return call(id, window,
                messages::view_call::TextInput{
                    messages::text_input_call::SetEditingState{field.text, field.selection, field.composing}});
}

// Changes what the picture shows and sends the app nothing. An unchanged request ends early and so
// costs no drawing.
void Service::set_request(SessionId id, std::uint64_t window, std::string request) {
    Live* session = live(id);
    if (session == nullptr) return;
    auto found = session->session.windows.find(window);
    if (found == session->session.windows.end() || found->second.request == request) return;
    found->second.request = std::move(request);
    draw_window(session->session, window, std::nullopt, false);
}

// Draws the window at `size` and tells the app that this picture is shown. The size is passed on
// explicitly because `pictures` still ends with the previous one while drawing; it is added
// afterwards and becomes the size for redraws between pictures.
void Service::show_picture(SessionId id, std::uint64_t window, std::array<std::uint32_t, 2> size) {
    Live* session = live(id);
    if (session == nullptr) return;
    if (auto found = session->session.windows.find(window); found != session->session.windows.end()) {
        // Drawn before it is said to be shown: the window process shows the context as it is then.
        draw_window(session->session, window, size, true);
        found->second.pictures.push_back(size);
    }
    send(id, to_window::PictureShown{window, size});
}

// Gives a context that the desktop made or, without a desktop or when it made none, the next
// number from a counter. Callers therefore get a usable number in each case and need no error
// path.
std::uint32_t Service::new_context(std::array<double, 2> size) {
    if (desktop_) {
        if (auto made = desktop_->create(picture::whole_pixels(size[0]), picture::whole_pixels(size[1]))) return *made;
        LOG_WARN(target, "the desktop made no window for a layer context: it gets a number");
    }
    return next_context_++;
}

// Passes on whatever number a record holds, including one from the counter or one named by the
// caller of open_window(), so the desktop's destroy() has to cope with numbers it did not make.
void Service::forget_context(std::uint32_t context) {
    if (desktop_) desktop_->destroy(context);
}

// Lets go of the contexts when an app has gone. The window and prompt records themselves stay, so
// a play can still look at what the session had.
void Service::forget_contexts(const Session& session) {
    for (const auto& [id, window] : session.windows) forget_context(window.context);
    for (const auto& [id, prompt] : session.prompts) forget_context(prompt.context);
}

// Draws a window's content from its record. Without a size it redraws at the size last shown, and
// before the first picture it does nothing, as there is no such size yet.
void Service::draw_window(const Session& session, std::uint64_t window, std::optional<std::array<std::uint32_t, 2>> size,
                          bool wait) {
    if (!desktop_) return;
    auto found = session.windows.find(window);
    if (found == session.windows.end()) return;
    const auto& seen = found->second;
    if (!size) {
        // Between pictures, the content changes at the size last shown.
        if (seen.pictures.empty()) return;
        size = seen.pictures.back();
    }
    picture::WindowContent content{
        .program = session.name.empty() ? display_name(session.hello.program) : session.name,
        .text = seen.field.text,
        .composing = seen.field.composing,
        .selection = seen.field.selection,
        .links = answers_.links,
        .request = seen.request,
        .ratio = seen.metrics ? seen.metrics->device_pixel_ratio : 1,
    };
    // Searches backwards for the last event that is not a removal. After a move to (5, 6) and a
    // Remove, the pointer is drawn at (5, 6); with no other events the content has no pointer.
    for (auto pointer = seen.pointers.rbegin(); pointer != seen.pointers.rend(); ++pointer) {
        if (pointer->change == messages::PointerChange::Remove) continue;
        content.pointer = std::array<double, 2>{pointer->x, pointer->y};
        break;
    }
    desktop_->show(seen.context, (*size)[0], (*size)[1], std::move(content), wait);
}

// The size and the ratio come from the prompt's metrics, so nothing is drawn until the app has
// reported them. Without a confirmation the content is the ratio alone.
void Service::draw_prompt(const PromptSeen& prompt) {
    if (!desktop_ || !prompt.metrics) return;
    picture::PromptContent content{.ratio = prompt.metrics->device_pixel_ratio};
    if (prompt.confirmation) content.drawing = prompt.confirmation->drawing();
    desktop_->show(prompt.context, picture::whole_pixels(prompt.metrics->physical_size[0]),
                   picture::whole_pixels(prompt.metrics->physical_size[1]), std::move(content), true);
}

bool Service::call(SessionId id, std::uint64_t window, messages::ViewCall call) {
    return send(id, to_window::View{window, std::move(call)});
}

// Works once for each session, in the stage after its hello. If the port cannot be set up, the
// stage is unchanged and the call may be repeated. False after the stage has changed means that
// the message was not delivered, and then the session is reported as gone by a later next().
bool Service::welcome(SessionId id, std::string name) {
    Live* session = live(id);
    if (session == nullptr || session->session.stage != Session::Stage::said_hello) return false;
    auto port = messages::ReceiveRight::create();
    if (!port) {
        LOG_ERROR(target, "a session has no port", vessa::log::display("error", port.error().text));
        return false;
    }
    // The only send right to the port travels in the welcome, so its end is the app's.
    auto right = port->make_send();
    // The right was made first, so the port already has a sender when the notice about having none
    // is asked for.
    if (!right || !port->notify_when_no_senders()) {
        LOG_ERROR(target, "a session's port takes no right");
        return false;
    }
    // The listener runs before the welcome is sent, so the app's first messages find someone
    // receiving. The name is copied into the session here because the message takes the original
    // below.
    session->port = std::make_unique<PortListener>(id, *std::move(port), inbox_);
    session->session.name = name;
    session->session.stage = Session::Stage::welcomed;
    std::vector<SendRight> ports;
    ports.push_back(*std::move(right));
    // A welcome that the app did not take releases the right, and the session ends as gone.
    return send(id, messages::Welcome{std::move(name)}, std::move(ports));
}

// Possible only before a welcome. The stage changes whether or not the app takes the message, so a
// refused session cannot be welcomed later.
bool Service::refuse(SessionId id, std::string reason) {
    Live* session = live(id);
    if (session == nullptr || session->session.stage != Session::Stage::said_hello) return false;
    session->session.stage = Session::Stage::refused;
    return send(id, to_window::Refused{std::move(reason)});
}

// Only a welcomed session moves to the ended stage; in other stages the message is sent and the
// stage stays. The session goes on until its app goes away.
bool Service::end_program(SessionId id) {
    Live* session = live(id);
    if (session == nullptr) return false;
    if (session->session.stage == Session::Stage::welcomed) session->session.stage = Session::Stage::ended;
    return send(id, to_window::ProgramEnded{});
}

// Returns the number given to the window, or nothing if the session is unknown or the app did not
// take the message. A number means that the request was sent: the window is open only when
// WindowOpened is heard.
std::optional<std::uint64_t> Service::open_window(SessionId id, messages::WindowConfig config,
                                                 std::optional<std::uint32_t> named) {
    Live* session = live(id);
    if (session == nullptr) return std::nullopt;
    std::uint64_t window = session->next_window++;
    std::array<double, 2> size{1, 1};
    if (config.size) size = {config.size->width, config.size->height};
    // A context that the service did not make is neither drawn into nor destroyed by it.
    std::uint32_t context = named ? *named : new_context(size);
    // Recorded before sending and taken back if the send fails. The number is not reused then, so
    // the next window gets the one after it.
    session->session.windows[window] = WindowSeen{.context = context};
    if (!send(id, to_window::OpenWindow{window, std::move(config), {context}})) {
        forget_context(context);
        session->session.windows.erase(window);
        return std::nullopt;
    }
    return window;
}

// Works as open_window() does, with a count of its own, so a window and a prompt of one session
// can have the same number.
std::optional<std::uint64_t> Service::show_prompt(SessionId id, std::array<double, 2> size) {
    Live* session = live(id);
    if (session == nullptr) return std::nullopt;
    std::uint64_t prompt = session->next_prompt++;
    std::uint32_t context = new_context(size);
    session->session.prompts[prompt] = PromptSeen{.context = context};
    if (!send(id, to_window::ShowPrompt{prompt, size, {context}})) {
        forget_context(context);
        session->session.prompts.erase(prompt);
        return std::nullopt;
    }
    return prompt;
}

std::optional<std::uint64_t> Service::show_confirmation(SessionId id, ConfirmationText text, std::array<double, 2> size) {
    auto prompt = show_prompt(id, size);
    if (!prompt) return std::nullopt;
    auto& seen = live(id)->session.prompts.at(*prompt);
    // Attached after the request was sent, which is in time: reports wait in the inbox until
    // next() is called, so note_prompt() cannot run before this line. live() and at() find their
    // entries because show_prompt() has just made the record.
    seen.confirmation.emplace(std::move(text), size);
    LOG_INFO(target, "a confirmation is asked for", vessa::log::display("prompt", *prompt),
             vessa::log::display("context", seen.context));
    return prompt;
}

// Erases the record before sending, so reports still on their way, Closed among them, are ignored
// and the prompt does not appear in closed_prompts. The message is sent even if no record is left.
bool Service::hide_prompt(SessionId id, std::uint64_t prompt) {
    Live* session = live(id);
    if (session == nullptr) return false;
    if (auto found = session->session.prompts.find(prompt); found != session->session.prompts.end()) {
        forget_context(found->second.context);
        session->session.prompts.erase(found);
    }
    return send(id, to_window::HidePrompt{prompt});
}

// Encodes and logs the message, then delivers it. `with` is the Mach message id and need not be
// this build's version: a play can send a well-formed message under another id, which changes the
// log line but not the bytes.
bool Service::send(SessionId id, const messages::ToWindow& message, std::vector<SendRight> ports, mach_msg_id_t with) {
    auto bytes = messages::encode(message);
    if (!bytes) {
        LOG_ERROR(target, "a message cannot be written", vessa::log::display("error", messages::describe(bytes.error())),
                  vessa::log::debug("message", messages::debug_form(message)));
        return false;
    }
    if (with == protocol_version) {
        LOG_INFO(target, "sending", vessa::log::display("session", id),
                 vessa::log::debug("message", messages::debug_form(message)));
    } else {
        LOG_INFO(target, "sending in another window protocol", vessa::log::display("session", id),
                 vessa::log::display("id", with), vessa::log::debug("message", messages::debug_form(message)));
    }
    return deliver(id, *bytes, with, std::move(ports));
}

// Sends bytes as they are, without encoding or checking them, so a play can send what is not a
// valid message.
bool Service::send_bytes(SessionId id, std::span<const std::uint8_t> bytes, mach_msg_id_t with) {
    LOG_INFO(target, "sending bytes", vessa::log::display("session", id), vessa::log::display("id", with),
             vessa::log::display("bytes", bytes.size()));
    return deliver(id, bytes, with, {});
}

// Leaves out the log lines of send_bytes() and returns the error's text instead of a bare false,
// for callers that send often or examine the failure.
tl::expected<void, std::string> Service::send_quietly(SessionId id, std::span<const std::uint8_t> bytes,
                                                      mach_msg_id_t with) {
    Live* session = live(id);
    if (session == nullptr) return tl::unexpected(std::string("no such session"));
    return session->app.send(with, bytes, {}, send_patience).map_error([](const messages::SystemError& e) {
        return e.text;
    });
}

// The one way out for send() and send_bytes(). It may block for up to send_patience while the
// app's queue is full, and during that time no arrivals are taken.
bool Service::deliver(SessionId id, std::span<const std::uint8_t> bytes, mach_msg_id_t with,
                      std::vector<SendRight> ports) {
    Live* session = live(id);
    if (session == nullptr) return false;
    if (auto sent = session->app.send(with, bytes, std::move(ports), send_patience); !sent) {
        LOG_WARN(target, "the program's app did not take a message", vessa::log::display("session", id),
                 vessa::log::display("error", sent.error().text));
        return false;
    }
    return true;
}

// Starts the bundle's executable and returns its pid without waiting for it to say hello; that
// comes later through next(), as does its end.
tl::expected<pid_t, std::string> Service::launch(const std::string& bundle) {
    auto executable = foundation::Bundle::at(bundle).executable_path();
    if (!executable) return tl::unexpected("the program's app at " + bundle + " names no executable");
    std::string path = executable->string();
    std::string flag = launched_by_vessa;
    // posix_spawn takes pointers to non-const characters and a list that ends with null, hence the
    // local strings. They need to live only until the call returns.
    char* argv[] = {path.data(), flag.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number itself, so the text is made from `error` and not from
    // errno.
    if (int error = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ); error != 0) {
        return tl::unexpected("could not launch " + path + ": " + std::strerror(error));
    }
    LOG_INFO(target, "launching a program's app", vessa::log::display("app", bundle), vessa::log::display("pid", pid));
    // Its end comes to the inbox; the waiter holds nothing else of the service.
    std::thread([pid, inbox = inbox_] {
        int status = 0;
        // A signal can interrupt the wait before the child has ended, so EINTR starts it again.
        // Waiting also reaps the child, which would otherwise stay a zombie.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // Follows the shell's convention: an app that exits with 3 gives 3, and one killed by
        // signal 9 gives 128 + 9 = 137.
        inbox->push(arrival::Exited{pid, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)});
    }).detach();
    return pid;
}

}  // namespace vessa_peer
