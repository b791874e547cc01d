#pragma once

// The reference system service. It registers a port under the bootstrap name of a data folder,
// keeps a session for every program app that says hello there, welcomes or refuses it, and logs
// every message it hears in debug form (with the redactions of the window process's own log). It
// does by itself what every service must: it answers each key with KeyReplied and each quit
// request with QuitAnswered, names a layer context for each window and prompt, and answers each
// metrics report that brings a fence, and each opened window, with PictureShown of that size once
// it has drawn it. Where the window process hosts layers on a desktop, each context is a window
// of Vessa's own that it draws into (the program's name, its text field, the last pointer
// position, a prompt's buttons and the size drawn for), and a picture is drawn before it is said
// to be shown; elsewhere contexts are numbers and drawing takes no time. It takes input as a program does: each
// window has a text field that the platform's text input edits, keys are handled by a rule (by
// default all but command shortcuts, which go on to the menu bar), and the pointer over a link of
// the picture shows the pointing hand. It notices when an app goes away.
//
// One thread drives a service: it calls `next` and acts on what happens. The ports' listener
// threads and the waiters of launched apps only feed the inbox.

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "confirmation.h"
#include "desktop_contexts.h"
#include "from_window.h"
#include "inbox.h"
#include "os/macos/ports.h"
#include "port_listener.h"
#include "protocol.h"
#include "to_window.h"

namespace vessa_peer {

using SessionId = std::uint64_t;

// Which keys the program handles: all, none, or (as a program with a menu bar does) everything
// but shortcuts, the keys pressed while the command key is held, which reach the menu bar.
enum class KeyRule { All, None, AllButCommandShortcuts };

// What the service answers by itself.
struct Answers {
    KeyRule keys = KeyRule::AllButCommandShortcuts;
    // Each window has a text field that takes input from its opening: the service sets the
    // client and the field's value, and answers each edit with the field's new value.
    bool text_fields = true;
    // Regions of each window's picture (physical pixels) that are links: the pointer over one
    // shows the pointing hand, elsewhere the arrow.
    std::vector<vessa_window_messages::PixelRect> links = {{40, 40, 240, 48}};
    // Nothing: quit requests wait for a play's answer.
    std::optional<vessa_window_messages::AppExitResponse> quit = vessa_window_messages::AppExitResponse::Exit;
    // A window whose close button the user clicked is closed.
    bool close_requested_windows = true;
    // How long the program takes to draw a window's new size before its picture is shown;
    // nothing: it never draws a new size (only the first picture of each window is shown).
    std::optional<std::chrono::milliseconds> draw_time = std::chrono::milliseconds(0);
};

// The text field of a window, as the program keeps it: its value is the truth that the platform
// is told after every edit.
struct TextField {
    std::string text;
    std::optional<vessa_window_messages::TextSelection> selection;
    std::optional<vessa_window_messages::TextRange> composing;
    int edits = 0;                                               // editing values heard
    std::vector<vessa_window_messages::TextInputAction> actions;  // action keys heard
    int closes = 0;                                              // the platform closed the input
};

// A program window as the service knows it: the layer context it renders into and what the
// window process last reported about it.
struct WindowSeen {
    std::uint32_t context = 0;
    bool open = false;  // from WindowOpened until WindowClosed
    std::optional<vessa_window_messages::OpenedWindow> opened;
    std::optional<vessa_window_messages::Metrics> metrics;
    std::optional<std::uint64_t> screen;
    std::optional<vessa_window_messages::Presence> presence;
    std::optional<vessa_window_messages::Rect> frame;
    bool maximized = false;
    bool fullscreen = false;
    std::optional<vessa_window_messages::TitleBarAction> title_bar_action;
    std::optional<vessa_window_messages::ViewFocusEvent> focus;
    int fenced_reports = 0;  // metrics reports that held a live resize
    std::vector<std::array<std::uint32_t, 2>> pictures;  // every picture shown, in order
    TextField field;
    std::string request;  // what the tour asks of the person at the desktop, drawn in the window
    std::vector<vessa_window_messages::PointerEvent> pointers;  // every pointer event, in order
    std::vector<std::pair<vessa_window_messages::KeyEvent, bool>> keys;  // every key and whether it was handled
    std::vector<std::string> edits;  // copy, cut, paste and edit commands, in debug form
    vessa_window_messages::Cursor cursor = vessa_window_messages::Cursor::Default;  // as last asked
};

// A prompt as the service knows it: the layer context it draws into, what the window process
// reported about its window, and the confirmation drawn in it, if any.
struct PromptSeen {
    std::uint32_t context = 0;
    bool shown = false;
    std::optional<vessa_window_messages::PromptMetrics> metrics;
    std::optional<bool> in_sight;
    std::optional<vessa_window_messages::PromptFocus> focus;
    int pointers = 0;  // pointer reports heard
    int keys = 0;      // key reports heard
    std::optional<Confirmation> confirmation;
};

namespace happening {
// A program app said hello; its session is new.
struct SaidHello {
    SessionId session = 0;
    vessa_window_messages::Hello hello;
};
// A message of a welcomed app, after the service did its own part of it.
struct Heard {
    SessionId session = 0;
    vessa_window_messages::FromWindow message;
};
// A message of a welcomed app that this service cannot read.
struct Unreadable {
    SessionId session = 0;
    std::string error;
};
// The app let go of every right to its session's port: it went away.
struct Gone {
    SessionId session = 0;
};
// A program app that the service launched has ended.
struct Exited {
    pid_t pid = 0;
    int status = 0;
};
// The service was asked to stop.
struct Stopped {};
// A thread beside the service is done (see `Service::waker`).
struct Woken {};
}  // namespace happening

using Happening = std::variant<happening::SaidHello, happening::Heard, happening::Unreadable, happening::Gone,
                               happening::Exited, happening::Stopped, happening::Woken>;

struct Session {
    enum class Stage { said_hello, welcomed, refused, ended, gone };

    SessionId id = 0;
    vessa_window_messages::Hello hello;
    Stage stage = Stage::said_hello;
    std::string name;                                // as the welcome gave it
    std::map<std::uint64_t, WindowSeen> windows;     // each window asked for and not yet gone
    std::map<std::uint64_t, PromptSeen> prompts;     // each prompt shown and neither closed nor hidden
    std::map<std::uint64_t, Choice> answered;        // each confirmation answered, and hidden for it
    std::vector<std::uint64_t> closed_prompts;       // each prompt whose window closed, in order
    std::set<std::uint64_t> command_keys;            // the command keys held, as the keys told
};

class Service {
public:
    // Makes the service's port; `open` registers it. With `desktop`, layer contexts are windows
    // on it that the service draws into.
    static tl::expected<std::unique_ptr<Service>, std::string> create(std::string data_folder, Answers answers = {},
                                                                     std::unique_ptr<DesktopContexts> desktop = nullptr);
    ~Service();

    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Registers the port under the data folder's bootstrap name: program apps find it from now on.
    tl::expected<void, std::string> open();

    // What happens next, once the service has done its own part of it; nothing within `limit`.
    std::optional<Happening> next(std::chrono::milliseconds limit);

    // Answers a hello. The welcome brings the session's own port, whose end the service notices.
    bool welcome(SessionId session, std::string name);
    bool refuse(SessionId session, std::string reason);
    // Tells the app that the program ended; the app then goes away.
    bool end_program(SessionId session);

    // Asks the app for a window with a new layer context, or with `context` as a hostile service
    // names one it did not make; the window's id, or nothing when the app did not take the request.
    std::optional<std::uint64_t> open_window(SessionId session, vessa_window_messages::WindowConfig config,
                                             std::optional<std::uint32_t> context = std::nullopt);
    // Sends a call for one of the app's windows; false when it was not taken.
    bool call(SessionId session, std::uint64_t window, vessa_window_messages::ViewCall call);
    bool call(SessionId session, std::uint64_t window, vessa_window_messages::WindowCall call) {
        return this->call(session, window, vessa_window_messages::ViewCall(vessa_window_messages::view_call::Window{std::move(call)}));
    }
    // Sets the text field of a window and tells the platform; false when it was not taken.
    bool set_field(SessionId session, std::uint64_t window, TextField field);
    // Draws what the tour asks of the person at the desktop into a window ("" for nothing).
    void set_request(SessionId session, std::uint64_t window, std::string request);
    // What the service answers by itself from now on.
    Answers& answers() { return answers_; }

    // Asks the app to show a prompt of `size` with a new layer context; its id, or nothing.
    std::optional<std::uint64_t> show_prompt(SessionId session, std::array<double, 2> size);
    // The same, for a confirmation that the service draws in it and hides once it is answered.
    std::optional<std::uint64_t> show_confirmation(SessionId session, ConfirmationText text, std::array<double, 2> size);
    // Withdraws a prompt; the app says nothing more of it.
    bool hide_prompt(SessionId session, std::uint64_t prompt);

    // Sends any message, with any message id, to the app's own port; false when it was not taken.
    bool send(SessionId session, const vessa_window_messages::ToWindow& message,
              std::vector<vessa_window_messages::SendRight> ports = {}, mach_msg_id_t id = protocol_version);
    // Sends bytes as they stand: what a service of another build might send.
    bool send_bytes(SessionId session, std::span<const std::uint8_t> bytes, mach_msg_id_t id = protocol_version);
    // The same without a log line, as a flood sends; the transport's error text when not taken.
    tl::expected<void, std::string> send_quietly(SessionId session, std::span<const std::uint8_t> bytes,
                                                 mach_msg_id_t id = protocol_version);

    // Starts the program app bundle at `bundle` as the service does, with "--launched-by-vessa";
    // its end is reported as Exited.
    tl::expected<pid_t, std::string> launch(const std::string& bundle);

    // Makes `next` return Stopped; from any thread.
    void stop() { inbox_->push(arrival::Stop{}); }
    // Makes `next` return Woken, from a thread that may outlive the service.
    [[nodiscard]] std::function<void()> waker() const {
        return [inbox = inbox_] { inbox->push(arrival::Woken{}); };
    }
    // The same, for a thread that may outlive the service.
    [[nodiscard]] std::function<void()> stopper() const {
        return [inbox = inbox_] { inbox->push(arrival::Stop{}); };
    }

    [[nodiscard]] const Session* session(SessionId session) const;
    // Sessions whose app is still to go: said hello, welcomed or ended, not yet gone.
    [[nodiscard]] std::size_t live_sessions() const;
    [[nodiscard]] const std::string& data_folder() const { return data_folder_; }
    [[nodiscard]] const std::string& bootstrap_name() const { return bootstrap_name_; }

private:
    struct Live {
        Session session;
        vessa_window_messages::SendRight app;  // the app's own port, from its hello
        std::unique_ptr<PortListener> port;    // the session's port, from the welcome on
        std::uint64_t next_window = 1;
        std::uint64_t next_prompt = 1;
    };

    Service(std::string data_folder, Answers answers, vessa_window_messages::ReceiveRight port,
            vessa_window_messages::SendRight registered, std::unique_ptr<DesktopContexts> desktop);

    Live* live(SessionId session);
    // Turns one arrival into a happening, or nothing when it was the service's business only.
    std::optional<Happening> take(Arrival arrival);
    std::optional<Happening> hello(vessa_window_messages::Received received);
    std::optional<Happening> from_session(Live& live, vessa_window_messages::Received received);
    bool deliver(SessionId session, std::span<const std::uint8_t> bytes, mach_msg_id_t id,
                 std::vector<vessa_window_messages::SendRight> ports);
    // The service's own answers to a message it heard.
    void answer(Live& live, const vessa_window_messages::FromWindow& message,
                std::vector<vessa_window_messages::SendRight> ports);
    // Keeps what a prompt reported and lets its confirmation answer.
    void note_prompt(Live& live, std::uint64_t prompt, const vessa_window_messages::PromptReport& report);
    // Keeps what a window reported.
    void note(Live& live, std::uint64_t window, const vessa_window_messages::ViewReport& report, bool fenced);
    // The service's part of the program's input: key replies, the text field and the cursor.
    void take_key(Live& live, const vessa_window_messages::from_window::Key& key);
    void take_input(Live& live, std::uint64_t window, const vessa_window_messages::ViewReport& report);
    // The picture of `size` of a window is shown, once drawn.
    void show_picture(SessionId session, std::uint64_t window, std::array<std::uint32_t, 2> size);
    // A new layer context: a window on the desktop, or the next number.
    std::uint32_t new_context(std::array<double, 2> size);
    // Draws what a window or a prompt shows now, on the desktop (nothing without one); a window at
    // `size`, or at the size of its last picture. With `wait`, returns once the server has it.
    void draw_window(const Session& session, std::uint64_t window, std::optional<std::array<std::uint32_t, 2>> size,
                     bool wait);
    void draw_prompt(const PromptSeen& prompt);
    void forget_context(std::uint32_t context);
    // The contexts of every window and prompt of a session that went.
    void forget_contexts(const Session& session);

    std::string data_folder_;
    std::string bootstrap_name_;
    Answers answers_;
    std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
    std::optional<vessa_window_messages::ReceiveRight> registered_port_;  // until `open` listens on it
    vessa_window_messages::SendRight registered_;  // the right that the registration copies
    std::unique_ptr<PortListener> hellos_;
    std::map<SessionId, Live> sessions_;
    SessionId next_session_ = 1;
    std::uint32_t next_context_ = 1;
    std::unique_ptr<DesktopContexts> desktop_;
};

// The name a program goes by: the last part of its identifier, capitalised ("dev.vessa.notes"
// goes by "Notes").
std::string display_name(const vessa_window_messages::ProgramId& program);

}  // namespace vessa_peer
