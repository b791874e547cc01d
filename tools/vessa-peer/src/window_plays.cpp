/*
 * Plays a program's side of window handling against the window process: opening windows, being
 * refused, being resized at different drawing speeds, and taking input. A play welcomes the app
 * through with_welcomed, opens its window with open_window, and, where frames or input matter,
 * runs ready_to_resize before going on. The script's service holds the shared state: its answers
 * decide how resizes and keys are met, and its sessions record what is known of each window. Plays
 * that need the user then wait for the close, and a play that succeeds finishes by ending the
 * program. An error at any step is returned at once and the remaining steps are skipped.
 */
#include "window_plays.h"

#include <fmt/format.h>

#include "log.h"
#include "play_kit.h"

namespace vessa_peer {
namespace {

using namespace play_kit;
namespace window_call = messages::window_call;

constexpr const char* target = "vessa_peer::window_plays";

// The predicate sees the report only once the message is known to be a view's and of this window,
// so it need not check either itself.
bool is_report_of(const messages::FromWindow& message, std::uint64_t window, auto wanted) {
    auto* view = std::get_if<from_window::View>(&message);
    return view != nullptr && view->window == window && wanted(view->report);
}

// Serves the window until the user has closed it (the service closes a window on request), then
// ends the program.
Result until_closed_then_end(Script& script, SessionId session, std::uint64_t window) {
    // Matches on the window's number, so the close of another window in the session does not end
    // the wait.
    auto closed = script.heard(session, "the window's close", [&](const messages::FromWindow& m) {
        auto* closed = std::get_if<from_window::WindowClosed>(&m);
        return closed != nullptr && closed->window == window;
    });
    if (!closed) return tl::unexpected(closed.error());
    LOG_INFO(target, "the window is closed", vessa::log::display("window", window));
    return end_program(script, session);
}

// A window that opens, answers a frame request for its own frame, and is closed by the user.
Result window(Script& script, const PlaySettings& settings) {
    return with_welcomed(script, settings, [&](SessionId session) -> Result {
        auto window = open_window(script, session, shopping_list());
        if (!window) return tl::unexpected(window.error());
        if (auto ready = ready_to_resize(script, session, *window); !ready) return ready;
        return until_closed_then_end(script, session, *window);
    });
}

// For a desktop that refuses every view.
Result window_refused(Script& script, const PlaySettings& settings) {
    return with_welcomed(script, settings, [&](SessionId session) -> Result {
        auto window = open_window(script, session, shopping_list());
        // Here a returned number is the failure: the play passes only when open_window gives an
        // error.
        if (window) return tl::unexpected(fmt::format("window {} opened instead of being refused", *window));
        return end_program(script, session);
    });
}

// Two windows, then the program ends while they show.
Result windows_then_end(Script& script, const PlaySettings& settings) {
    return with_welcomed(script, settings, [&](SessionId session) -> Result {
        // Each window is answered before the next is asked for. Their numbers are not kept,
        // because the play never addresses them again and leaves them open when the program ends.
        for (int i = 0; i < 2; ++i) {
            if (auto window = open_window(script, session, shopping_list()); !window) return tl::unexpected(window.error());
        }
        LOG_INFO(target, "the windows are open");
        return end_program(script, session);
    });
}

// A window that the user resizes while the program draws each new size in `draw_time` (never,
// when none); `first_fence` may answer the first held resize instead of drawing it.
Result resized(Script& script, const PlaySettings& settings, std::optional<std::chrono::milliseconds> draw_time,
               bool file_dialog_at_first_fence) {
    return with_welcomed(script, settings, [&](SessionId session) -> Result {
        auto window = open_window(script, session, shopping_list());
        if (!window) return tl::unexpected(window.error());
        if (auto ready = ready_to_resize(script, session, *window); !ready) return ready;
        // Read after ready_to_resize, which has checked that the window is known, so that at finds
        // it, and so that held reports counted up to now are not taken for the user's resize. If
        // the count is 0 here, the first held resize makes it 1 and ends the wait below.
        int fenced_before = script.service().session(session)->windows.at(*window).fenced_reports;
        // In the file dialog play drawing is switched off first, so that the first held resize
        // stays undrawn until the dialog has been asked for. This must be set before the log line
        // that says the window is ready to be resized.
        script.service().answers().draw_time = file_dialog_at_first_fence ? std::nullopt : draw_time;
        LOG_INFO(target, "the window is ready to be resized", vessa::log::display("window", *window));
        if (file_dialog_at_first_fence) {
            // Looks at the service's count and not at the message itself. The window is looked up
            // anew each time, since it may have left the session while the play waits.
            auto fenced = script.heard(session, "a held resize", [&](const messages::FromWindow&) {
                const auto* s = script.service().session(session);
                auto found = s->windows.find(*window);
                return found != s->windows.end() && found->second.fenced_reports > fenced_before;
            });
            if (!fenced) return tl::unexpected(fenced.error());
            // Instead of drawing, the program asks for a file: the resize must not wait for it.
            script.service().send(session, to_window::OpenFileDialog{.dialog = 1, .parent = std::nullopt,
                                                                     .kind = messages::file_dialog::OpenFile{}});
            // From here on new sizes are drawn in the play's own time again, so later resizes go
            // the usual way.
            script.service().answers().draw_time = draw_time;
        }
        return until_closed_then_end(script, session, *window);
    });
}

// A window that takes input as a program's would: its text field holds a word with the caret
// after it and the caret's rectangle where the program draws it; served until the user closes it.
Result input(Script& script, const PlaySettings& settings, KeyRule keys) {
    // Set before the app is welcomed, so the rule already holds for the first key that could
    // arrive.
    script.service().answers().keys = keys;
    return with_welcomed(script, settings, [&](SessionId session) -> Result {
        auto window = open_window(script, session, shopping_list());
        if (!window) return tl::unexpected(window.error());
        if (auto ready = ready_to_resize(script, session, *window); !ready) return ready;
        TextField field;
        field.text = "Milk";
        // Start and end are both 4, the length of "Milk", which makes an empty selection: a caret
        // after the last letter.
        field.selection = messages::TextSelection{4, 4};
        // The field is set before its caret rectangle, and the second call is not made if the
        // first is not taken. Only then does the log say that the window takes input.
        if (!script.service().set_field(session, *window, std::move(field)) ||
            !script.service().call(session, *window,
                                   messages::view_call::TextInput{messages::text_input_call::SetCaretRect{{20, 40, 2, 30}}})) {
            return tl::unexpected(std::string("the app did not take the field"));
        }
        LOG_INFO(target, "the window takes input", vessa::log::display("window", *window));
        return until_closed_then_end(script, session, *window);
    });
}

}  // namespace

vessa_window_messages::WindowConfig shopping_list() {
    messages::WindowConfig config;
    config.title = "Shopping list";
    config.size = messages::Size{640, 400};
    return config;
}

// The service gives the window its number when the request is sent, before the desktop has
// decided. The wait therefore accepts either outcome, opened or refused, but only for that number.
// A refusal comes back as an error, so a returned number means that the window is open.
tl::expected<std::uint64_t, std::string> open_window(Script& script, SessionId session, messages::WindowConfig config,
                                                     std::optional<std::uint32_t> context) {
    auto window = script.service().open_window(session, std::move(config), context);
    if (!window) return tl::unexpected(std::string("the program's app did not take the window request"));
    auto answer = script.heard(session, "answer to the window request", [&](const messages::FromWindow& m) {
        auto* opened = std::get_if<from_window::WindowOpened>(&m);
        auto* refused = std::get_if<from_window::WindowRefused>(&m);
        return (opened && opened->window == *window) || (refused && refused->window == *window);
    });
    if (!answer) return tl::unexpected(answer.error());
    if (auto* refused = std::get_if<from_window::WindowRefused>(&*answer)) {
        LOG_INFO(target, "the window is refused", vessa::log::display("window", *window),
                 vessa::log::debug("error", messages::debug_form(refused->error)));
        return tl::unexpected(fmt::format("window {} is refused: {}", *window, messages::debug_form(refused->error)));
    }
    // The wait lets through just two kinds of message and the refusal has returned above, so this
    // get cannot throw.
    const auto& opened = std::get<from_window::WindowOpened>(*answer).opened;
    LOG_INFO(target, "the window is open", vessa::log::display("window", *window),
             vessa::log::display("width", opened.metrics.width), vessa::log::display("height", opened.metrics.height),
             vessa::log::debug("frame", messages::debug_form(opened.frame)));
    return *window;
}

// Asks for the frame that the window already has, so the request should leave its place and size
// as they are, and waits for the metrics report that answers it. Passing this shows that frame
// requests make the round trip before a play relies on resizing. It needs a window whose frame the
// service already knows, as is checked first, and fails otherwise.
tl::expected<void, std::string> ready_to_resize(Script& script, SessionId session, std::uint64_t window) {
    const auto* known = script.service().session(session);
    if (known == nullptr || !known->windows.contains(window) || !known->windows.at(window).frame) {
        return tl::unexpected(std::string("no frame is known of the window"));
    }
    auto frame = *known->windows.at(window).frame;
    if (!script.service().call(session, window, window_call::SetFrame{frame, std::nullopt})) {
        return tl::unexpected(std::string("the app did not take the frame request"));
    }
    auto answered = script.heard(session, "the answer to the frame request", [&](const messages::FromWindow& m) {
        // Other reports of the same window may arrive in between; they do not end the wait.
        return is_report_of(m, window, [](const messages::ViewReport& r) {
            return std::holds_alternative<messages::view_report::MetricsChanged>(r);
        });
    });
    if (!answered) return tl::unexpected(answered.error());
    LOG_INFO(target, "the frame request was answered", vessa::log::display("window", window),
             vessa::log::debug("report", messages::debug_form(std::get<from_window::View>(*answered).report)));
    return {};
}

// Each entry holds a name, a sentence on what it does, and the function to run. Where several
// plays share a function, a small lambda fixes the arguments: resized takes the drawing time (none
// means never drawn) and whether a file dialog comes first, and input takes the rule for keys. The
// file dialog play draws in 0 ms, but only once its dialog has been sent.
std::vector<Play> window_plays() {
    using namespace std::chrono_literals;
    return {
        {"window", "open a window, ask for its own frame, and end once the user closed it", window},
        {"window-refused", "open a window that the desktop refuses, then end", window_refused},
        {"windows-then-end", "open two windows, then end the program while they show", windows_then_end},
        {"resize-drawn-in-5ms", "open a window whose new sizes the program draws in 5 ms each; end once closed",
         [](Script& s, const PlaySettings& p) { return resized(s, p, 5ms, false); }},
        {"resize-never-drawn", "open a window whose new sizes the program never draws; end once closed",
         [](Script& s, const PlaySettings& p) { return resized(s, p, std::nullopt, false); }},
        {"input", "open a window whose text field and picture take the user's input; end once closed",
         [](Script& s, const PlaySettings& p) { return input(s, p, KeyRule::AllButCommandShortcuts); }},
        {"input-keys-handled", "as input, with every key handled",
         [](Script& s, const PlaySettings& p) { return input(s, p, KeyRule::All); }},
        {"input-keys-left", "as input, with every key left to the menu bar",
         [](Script& s, const PlaySettings& p) { return input(s, p, KeyRule::None); }},
        {"resize-file-dialog", "open a window; answer its first held resize with a file dialog; end once closed",
         [](Script& s, const PlaySettings& p) { return resized(s, p, 0ms, true); }},
    };
}

}  // namespace vessa_peer
