/*
 * Plays a confirmation prompt from its showing to its end, and a prompt that is hidden before it
 * can appear. show_confirmation asks the service for a prompt and waits until the app reports its
 * window; prompt_settled then waits until the service no longer lists the prompt, and gives the
 * choice if one was made. The confirmation plays call them in that order, between opening a window
 * and ending the program. The early-hide play calls the service directly, because waiting for the
 * window would defeat its purpose. Each play runs inside with_welcomed, which supplies the
 * session.
 */
#include "prompt_plays.h"

#include <fmt/format.h>

#include <algorithm>

#include "log.h"
#include "play_kit.h"
#include "window_plays.h"

namespace vessa_peer {
namespace {

using namespace play_kit;

constexpr const char* target = "vessa_peer::prompt_plays";

// The user's sign that the play may go on: a file opened with the app.
tl::expected<void, std::string> until_the_user_opens(Script& script, SessionId session, std::string_view what) {
    // The message itself is of no interest, so `map` drops it and keeps just the success or the
    // error.
    return script.heard(session, what, [](const messages::FromWindow& m) { return std::holds_alternative<from_window::Opened>(m); })
        .map([](auto&&) {});
}

// A window of the program's, then a confirmation over it: once the user opens a file, or at once
// for desktops whose user cannot open files with the app. The program ends once the user has
// answered or closed the prompt and closed the window.
Result confirmation(Script& script, const PlaySettings& settings, bool at_once) {
    return with_welcomed(script, settings, [&](SessionId session) -> Result {
        messages::WindowConfig list = shopping_list();
        // Where a second screen begins, when the desktop has one.
        if (!at_once) list.position = messages::Point{1600, 120};
        // The window's id is kept so that its close can be recognised at the end of the play.
        auto window = open_window(script, session, list);
        if (!window) return tl::unexpected(window.error());
        if (!at_once) {
            if (auto opened = until_the_user_opens(script, session, "the user's sign to ask"); !opened) return opened;
        }
        auto prompt = show_confirmation(script, session, {.message = "Delete the shopping list?", .confirm = "Delete"},
                                        {400, 160});
        if (!prompt) return tl::unexpected(prompt.error());
        // Which way the prompt was settled does not matter here: an answer and a close without one
        // both let the play go on, and only an error stops it.
        auto settled = prompt_settled(script, session, *prompt);
        if (!settled) return tl::unexpected(settled.error());
        // Matched by id, so the close of another window does not end the wait.
        auto closed = script.heard(session, "the window's close", [&](const messages::FromWindow& m) {
            auto* closed = std::get_if<from_window::WindowClosed>(&m);
            return closed != nullptr && closed->window == *window;
        });
        if (!closed) return tl::unexpected(closed.error());
        return end_program(script, session);
    });
}

// A prompt that Vessa withdraws before its window can have come; nothing may be heard of it.
Result hidden_early(Script& script, const PlaySettings& settings) {
    return with_welcomed(script, settings, [&](SessionId session) -> Result {
        auto& service = script.service();
        // Not the show_confirmation of this file, which would wait for the prompt's window before
        // it returned.
        auto prompt = service.show_confirmation(session, {.message = "Never mind"}, {300, 120});
        // Evaluated from left to right up to the first failure, so the show, the hide and the read
        // go out in just this order. The read has to be last, because its answer is the mark that
        // the hide was handled.
        if (!prompt || !service.hide_prompt(session, *prompt) ||
            !service.send(session, messages::to_window::ReadNotificationPermission{})) {
            return tl::unexpected(std::string("the program's app did not take the prompt"));
        }
        // The app answers in order: once the read's answer is heard, it has hidden the prompt. The
        // first permission report is the one that the app sends on its own at the welcome.
        for (int reports = 0; reports < 2;) {
            // The count goes to 1 with the report from the welcome and to 2 with the answer to the
            // read, which ends the loop. Stopping at 1 would prove nothing, as that report can
            // have been sent before the hide arrived.
            auto read = script.heard(session, "the app's answer after the hidden prompt", [](const messages::FromWindow& m) {
                // Prompt reports pass the filter too, so that one fails the play instead of being
                // passed over.
                return std::holds_alternative<from_window::NotificationPermission>(m) ||
                       std::holds_alternative<from_window::Prompt>(m);
            });
            if (!read) return tl::unexpected(read.error());
            if (std::holds_alternative<from_window::Prompt>(*read)) {
                return tl::unexpected("the hidden prompt was heard of: " + messages::debug_form(*read));
            }
            ++reports;
        }
        LOG_INFO(target, "the prompt is hidden before its window came", vessa::log::display("prompt", *prompt));
        // A report could still follow after the hide was handled, so the play listens on until the
        // user opens a file. Whichever of the two comes first decides the outcome.
        auto next = script.heard(session, "the user's sign that the window came and went", [&](const messages::FromWindow& m) {
            return std::holds_alternative<from_window::Opened>(m) || std::holds_alternative<from_window::Prompt>(m);
        });
        if (!next) return tl::unexpected(next.error());
        if (std::holds_alternative<from_window::Prompt>(*next)) {
            return tl::unexpected("the hidden prompt was heard of: " + messages::debug_form(*next));
        }
        LOG_INFO(target, "nothing was heard of the hidden prompt", vessa::log::display("prompt", *prompt));
        return end_program(script, session);
    });
}

}  // namespace

// Returns the prompt's id once the app has reported a window for it; prompt_settled takes that id
// to follow the prompt further.
tl::expected<std::uint64_t, std::string> show_confirmation(Script& script, SessionId session, ConfirmationText text,
                                                           std::array<double, 2> size) {
    auto prompt = script.service().show_confirmation(session, std::move(text), size);
    if (!prompt) return tl::unexpected(std::string("the program's app did not take the prompt"));
    auto answer = script.heard(session, "the prompt's window", [&](const messages::FromWindow& m) {
        auto* heard = std::get_if<from_window::Prompt>(&m);
        // Reports on other prompts, and other kinds of report on this one, do not count. Closed is
        // accepted beside Shown because a prompt that gets no window would otherwise leave this
        // waiting for a Shown that does not come.
        return heard != nullptr && heard->prompt == *prompt &&
               (std::holds_alternative<messages::prompt_report::Shown>(heard->report) ||
                std::holds_alternative<messages::prompt_report::Closed>(heard->report));
    });
    if (!answer) return tl::unexpected(answer.error());
    if (std::holds_alternative<messages::prompt_report::Closed>(std::get<from_window::Prompt>(*answer).report)) {
        return tl::unexpected(fmt::format("prompt {} got no window", *prompt));
    }
    // The filter accepts two kinds of report and Closed has returned above, so this one holds
    // Shown and the `get` cannot throw.
    const auto& metrics = std::get<messages::prompt_report::Shown>(std::get<from_window::Prompt>(*answer).report).metrics;
    LOG_INFO(target, "the prompt is shown", vessa::log::display("prompt", *prompt),
             vessa::log::display("width", metrics.physical_size[0]), vessa::log::display("height", metrics.physical_size[1]));
    return *prompt;
}

tl::expected<std::optional<Choice>, std::string> prompt_settled(Script& script, SessionId session, std::uint64_t prompt) {
    // Judged by the service's records and not by a message: a prompt is settled when it is no
    // longer among the session's open ones.
    auto settled = [&] {
        const auto* known = script.service().session(session);
        return known == nullptr || !known->prompts.contains(prompt);
    };
    // The prompt may have been settled before this call. Waiting regardless would then need one
    // more message from the app, which might not come.
    if (!settled()) {
        // The content of the message is ignored; its arrival is the occasion to look at the
        // records again.
        auto heard = script.heard(session, "the prompt's answer", [&](const messages::FromWindow&) { return settled(); });
        if (!heard) return tl::unexpected(heard.error());
    }
    const auto& answered = script.service().session(session)->answered;
    // An answered prompt gives its choice. One closed without an answer gives an empty optional,
    // which is a success and which callers must tell apart from an error.
    if (auto found = answered.find(prompt); found != answered.end()) return found->second;
    LOG_INFO(target, "the prompt is closed unanswered", vessa::log::display("prompt", prompt));
    return std::nullopt;
}

std::vector<Play> prompt_plays() {
    // The two confirmation plays share one function and differ in its last argument: false places
    // the window and waits for the user's file before asking, true does neither.
    return {
        {"confirmation",
         "open a window; once the user opens a file, ask a confirmation over it; end once it is settled and the window "
         "closed",
         [](Script& script, const PlaySettings& settings) { return confirmation(script, settings, false); }},
        {"confirmation-at-once",
         "open a window and ask a confirmation over it at once; end once it is settled and the window closed",
         [](Script& script, const PlaySettings& settings) { return confirmation(script, settings, true); }},
        {"prompt-hidden-early", "show a prompt and hide it at once; end once the user opens a file", hidden_early},
    };
}

}  // namespace vessa_peer
