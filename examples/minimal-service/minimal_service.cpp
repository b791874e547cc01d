// A minimal Vessa service, for a reader who wants to write their own. It serves one program app
// from hello to end:
//
//   1. it registers a port under the bootstrap name of its data folder, where window processes
//      look for it;
//   2. it waits for a window process's Hello and answers it with a Welcome, which carries the
//      send right of a port of the service's own: the session's port;
//   3. it asks for one window, which shows a layer context of the service's;
//   4. it answers what the window process then says: the picture of each size is shown, each key
//      gets its reply, a click on the close button closes the window;
//   5. when its only window has closed, the program ends; the window process ends too, and when
//      the last send right to the session's port is gone, so does this service (status 0).
//
// It uses only what `cmake --install` provides (the headers under include/vessa and the protocol
// library), and writes one line to standard error for every message it hears or sends, in the
// debug form that hides what the user typed.
//
// Usage: minimal-service [DATA_FOLDER]; without the argument, $VESSA_DATA_FOLDER. A window
// process that starts it hidden (its Info.plist's VessaApp names this executable) gives it the
// argument "--launcher-closed", its own environment, and the null device as its standard streams.

#include <servers/bootstrap.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bootstrap_name.h"
#include "from_window.h"
#include "os/macos/ports.h"
#include "to_window.h"

namespace messages = vessa_window_messages;
namespace from_window = messages::from_window;
namespace to_window = messages::to_window;

namespace {

// The Mach message id of every message of the window protocol, in both directions: the protocol's
// version. A window process ends its connection on a message with any other id.
constexpr mach_msg_id_t protocol_version = 9;

// The service numbers its requests itself: this is the one window it asks for. The layer context
// is the service's too (see `show_picture`).
constexpr std::uint64_t the_window = 1;
constexpr std::uint32_t the_context = 1;

// How long a send waits while the app's queue is full, as a blocking send of a service may: a
// window process that reads slowly (a busy machine) still gets every message.
constexpr std::chrono::seconds send_patience{60};

// Keys by their HID usage: the command key is Meta, left or right.
constexpr std::uint64_t left_meta = 0x700E3, right_meta = 0x700E7;

void say(const std::string& line) { std::fprintf(stderr, "minimal-service: %s\n", line.c_str()); }

// Sends one message to the app's own port; the send rights in `ports` travel with it.
bool send(const messages::SendRight& app, const messages::ToWindow& message,
          std::vector<messages::SendRight> ports = {}) {
    auto bytes = messages::encode(message);
    if (!bytes) {
        say("cannot write " + messages::debug_form(message) + ": " + std::string(messages::describe(bytes.error())));
        return false;
    }
    say("sends " + messages::debug_form(message));
    if (auto sent = app.send(protocol_version, *bytes, std::move(ports), send_patience); !sent) {
        say("the app did not take it: " + sent.error().text);
        return false;
    }
    return true;
}

// A window process that said hello: what it said, and the send right to its own port, which
// came with the Hello and is where every message of the service goes.
struct Greeted {
    messages::Hello hello;
    messages::SendRight app;
};

// Waits on the registered port for a Hello that brings a port. Anything else is passed over.
std::optional<Greeted> wait_for_hello(const messages::ReceiveRight& registered) {
    while (true) {
        auto received = registered.receive(protocol_version);
        if (!received) {
            say("the registered port failed: " + received.error().text);
            return std::nullopt;
        }
        auto* message = std::get_if<messages::Received::Message>(&received->kind);
        if (message == nullptr) continue;  // a window process of another protocol version
        auto decoded = messages::decode_from_window(message->bytes);
        if (!decoded) {
            say("a hello that cannot be read: " + std::string(messages::describe(decoded.error())));
            continue;
        }
        auto* hello = std::get_if<messages::Hello>(&*decoded);
        if (hello == nullptr || message->ports.empty()) continue;
        say("heard " + messages::debug_form(*decoded));
        return Greeted{std::move(*hello), std::move(message->ports.front())};
    }
}

// The program's name, as the Welcome gives it: the identifier's last part, capitalised.
std::string name_of(const messages::ProgramId& program) {
    std::string name = program.text().substr(program.text().rfind('.') + 1);
    if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name;
}

// The window shows the service's picture of `width` × `height` physical pixels from now on.
//
// A service draws that picture into the window's layer context first and only then says it is
// shown. This one draws nothing. On the headless desktop a context is only a number, which is why
// any number serves here. On the GTK desktop a context is an unmapped X11 window that the service
// made (its id is the context id) and paints, which the window process takes into the program's
// window; drawing there takes an X client (vessa-peer does it with Xlib and cairo in
// tools/vessa-peer/src/desktop_contexts.cpp), which this example leaves out: on that desktop its
// window stays empty.
bool show_picture(const messages::SendRight& app, std::uint64_t window, std::uint32_t width, std::uint32_t height) {
    return send(app, to_window::PictureShown{window, {width, height}});
}

// Serves the session until the app is gone; the exit status.
int serve(const messages::ReceiveRight& session, const messages::SendRight& app) {
    bool program_ended = false;
    std::set<std::uint64_t> command_keys;  // the command keys held down
    auto end_program = [&] {
        if (program_ended) return;
        program_ended = true;
        send(app, to_window::ProgramEnded{});
    };

    while (true) {
        auto received = session.receive(protocol_version);
        if (!received) {
            say("the session's port failed: " + received.error().text);
            return 1;
        }
        // The app held the only send right to this port (the Welcome gave it): the app is gone.
        if (std::holds_alternative<messages::Received::NoSenders>(received->kind)) {
            say("the app is gone");
            return 0;
        }
        auto* message = std::get_if<messages::Received::Message>(&received->kind);
        if (message == nullptr) {
            say("a message of another protocol version");
            continue;
        }
        auto decoded = messages::decode_from_window(message->bytes);
        if (!decoded) {
            say("a message that cannot be read: " + std::string(messages::describe(decoded.error())));
            continue;
        }
        say("heard " + messages::debug_form(*decoded));

        if (auto* opened = std::get_if<from_window::WindowOpened>(&*decoded)) {
            // The window is there, at the size the desktop gave it: its first picture. From now on
            // a resize of the window waits for the picture of its new size.
            show_picture(app, opened->window, opened->opened.metrics.width, opened->opened.metrics.height);
        } else if (std::holds_alternative<from_window::WindowRefused>(*decoded)) {
            end_program();  // no window, nothing to do
        } else if (auto* view = std::get_if<from_window::View>(&*decoded)) {
            namespace report = messages::view_report;
            if (auto* metrics = std::get_if<report::MetricsChanged>(&view->report)) {
                // A report that brings a port (a fence) comes from a live resize: the window
                // process holds the new size on the screen until the picture of exactly that size
                // is shown, or a short while has passed. The fence is released with `message` once
                // the picture is shown.
                if (!message->ports.empty()) show_picture(app, view->window, metrics->metrics.width, metrics->metrics.height);
            } else if (std::holds_alternative<report::CloseRequested>(view->report)) {
                // The user clicked the close button; the program decides. This one closes it.
                send(app, to_window::View{view->window, messages::view_call::Window{messages::window_call::Close{}}});
            }
        } else if (auto* key = std::get_if<from_window::Key>(&*decoded)) {
            // Every key gets a reply, handled or not. This program takes every key but a shortcut
            // (a key pressed while the command key is held), which goes on to the menu bar.
            bool command = key->event.physical == left_meta || key->event.physical == right_meta;
            if (command && key->event.kind == messages::KeyKind::Up) {
                command_keys.erase(key->event.physical);
            } else if (command) {
                command_keys.insert(key->event.physical);
            }
            send(app, to_window::KeyReplied{key->key, command || command_keys.empty()});
        } else if (std::holds_alternative<from_window::WindowClosed>(*decoded)) {
            end_program();  // the program's only window is gone
        } else if (std::holds_alternative<from_window::QuitRequested>(*decoded)) {
            // The user quits the app: the program agrees, and the app ends.
            send(app, to_window::QuitAnswered{messages::AppExitResponse::Exit});
        }
        // Everything else this program does not need; the rights that came along go here.
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string data_folder;
    if (argc > 1 && std::string(argv[1]) != "--launcher-closed") {
        data_folder = argv[1];
    } else if (const char* folder = std::getenv("VESSA_DATA_FOLDER"); folder != nullptr) {
        data_folder = folder;
    }
    if (data_folder.empty()) {
        say("usage: minimal-service DATA_FOLDER (or VESSA_DATA_FOLDER set)");
        return 2;
    }

    // 1. The registered port: window processes send their Hello here. Its name is made from the
    // data folder exactly as the app bundles' Info.plist gives it (VessaDataFolder).
    auto registered = messages::ReceiveRight::create();
    auto right = registered ? registered->make_send() : tl::unexpected(registered.error());
    if (!right) {
        say("no port: " + right.error().text);
        return 1;
    }
    std::string name = messages::bootstrap_name(data_folder);
    if (kern_return_t result = bootstrap_register(bootstrap_port, name.c_str(), right->name());
        result != BOOTSTRAP_SUCCESS) {
        say(result == BOOTSTRAP_NAME_IN_USE ? "another service serves " + data_folder
                                            : messages::SystemError::of_call("bootstrap_register", result).text);
        return 1;
    }
    say("serves " + data_folder + " as " + name);

    // 2. The hello and the welcome. This service serves one app: a later Hello waits unanswered
    // in the registered port's queue. A service for many apps receives on it for as long as it
    // runs, with one session (and one session port) for each app.
    auto greeted = wait_for_hello(*registered);
    if (!greeted) return 1;
    auto session = messages::ReceiveRight::create();
    auto session_right = session ? session->make_send() : tl::unexpected(session.error());
    // Asked once the right exists: the port then tells when the last send right is gone.
    if (!session_right || !session->notify_when_no_senders()) {
        say("no session port");
        return 1;
    }
    std::vector<messages::SendRight> welcome_ports;
    welcome_ports.push_back(*std::move(session_right));  // the only send right: the app's from now on
    if (!send(greeted->app, messages::Welcome{name_of(greeted->hello.program)}, std::move(welcome_ports))) return 1;

    // 3. One window, 480 × 320 (logical size; the desktop's scale makes the physical pixels),
    // titled with the program's name (an empty title), showing the layer context.
    messages::WindowConfig config;
    config.size = messages::Size{480, 320};
    if (!send(greeted->app, to_window::OpenWindow{the_window, config, messages::HostedLayers{the_context}})) return 1;

    // 4 and 5.
    return serve(*session, greeted->app);
}
