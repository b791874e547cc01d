#include "service_plays.h"

#include <fmt/format.h>

#include <charconv>
#include <set>

#include "log.h"
#include "window_plays.h"

namespace vessa_peer {
namespace {

namespace messages = vessa_window_messages;
namespace from_window = messages::from_window;
namespace to_window = messages::to_window;
namespace file_dialog = messages::file_dialog;
using Result = tl::expected<void, std::string>;

constexpr const char* target = "vessa_peer::service_plays";

tl::expected<std::uint64_t, std::string> number_of(const std::string& word) {
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size()) return tl::unexpected("not a number: " + word);
    return value;
}

// Asks the desktop again every few milliseconds until `holds` says yes (or fails), within the
// script's limit: what the user sees may still be on its way.
template <typename T>
tl::expected<T, std::string> until_on_screen(Script& script, std::string_view what,
                                             const std::function<tl::expected<std::optional<T>, std::string>()>& holds) {
    auto give_up = std::chrono::steady_clock::now() + script.limit();
    while (true) {
        auto held = holds();
        if (!held) return tl::unexpected(held.error());
        if (*held) return **held;
        if (std::chrono::steady_clock::now() >= give_up) return tl::unexpected(fmt::format("no {} on the screen", what));
        // Serving meanwhile, as a service does; a stop ends the wait.
        auto happened = script.next(std::chrono::milliseconds(5));
        if (!happened) continue;
        if (std::holds_alternative<happening::Stopped>(*happened)) {
            return tl::unexpected(fmt::format("Vessa was asked to stop before {} showed", what));
        }
        if (auto* said = std::get_if<happening::SaidHello>(&*happened)) {
            script.service().welcome(said->session, display_name(said->hello.program));
        }
    }
}

// The dialogs on the screen once there are `count` of them.
tl::expected<std::vector<DialogOnScreen>, std::string> until_dialogs(Script& script, std::size_t count) {
    auto user = script.user();
    if (!user) return tl::unexpected(user.error());
    return until_on_screen<std::vector<DialogOnScreen>>(
        script, fmt::format("{} file dialogs", count),
        [&]() -> tl::expected<std::optional<std::vector<DialogOnScreen>>, std::string> {
            auto words = (*user)->ask({"file-dialogs"});
            if (!words) return tl::unexpected(words.error());
            auto dialogs = dialogs_on_screen(*words);
            if (!dialogs) return tl::unexpected(dialogs.error());
            if (dialogs->size() != count) return std::nullopt;
            return *dialogs;
        });
}

bool is_dialog_answer(const messages::FromWindow& message, std::uint64_t dialog) {
    auto* closed = std::get_if<from_window::FileDialogClosed>(&message);
    return closed != nullptr && closed->dialog == dialog;
}

messages::OpenOptions text_files() {
    return {.types = {{"Text", {"txt", "md"}, {"text/plain"}}}, .initial_folder = std::nullopt,
            .confirm_label = "Open", .writable = false};
}

// One dialog of each kind; the first and third belong to `window`, the last to a window that is gone.
std::vector<to_window::OpenFileDialog> one_of_each(std::uint64_t first, std::uint64_t window) {
    return {
        {first, window, file_dialog::OpenFile{text_files()}},
        {first + 1, std::nullopt, file_dialog::OpenFiles{text_files()}},
        {first + 2, window, file_dialog::OpenFolder{{std::nullopt, "Choose", true}}},
        {first + 3, window + 100, file_dialog::SaveFile{{{}, std::nullopt, "Shopping list.txt", "Save"}}},
    };
}

// Sends the dialogs and waits for each one's answer, in any order.
Result asked_and_answered(Script& script, SessionId session, const std::vector<to_window::OpenFileDialog>& dialogs) {
    for (const auto& dialog : dialogs) {
        if (!script.service().send(session, dialog)) return tl::unexpected(std::string("the app did not take a dialog"));
    }
    std::set<std::uint64_t> waiting;
    for (const auto& dialog : dialogs) waiting.insert(dialog.dialog);
    while (!waiting.empty()) {
        auto answer = script.heard(session, "a file dialog's answer", [&](const messages::FromWindow& m) {
            auto* closed = std::get_if<from_window::FileDialogClosed>(&m);
            return closed != nullptr && waiting.contains(closed->dialog);
        });
        if (!answer) return tl::unexpected(answer.error());
        const auto& closed = std::get<from_window::FileDialogClosed>(*answer);
        LOG_INFO(target, "the file dialog is answered", vessa::log::display("dialog", closed.dialog));
        waiting.erase(closed.dialog);
    }
    return {};
}

// Four dialogs that the user answers, four that the user cancels, four that Vessa withdraws while
// they show (twice each), and a last one whose answer ends the program.
Result file_dialogs(Script& script, const PlaySettings& settings) {
    return with_welcomed(script, settings, [&](SessionId session) -> Result {
        messages::WindowConfig config;
        config.title = "Shopping list";
        auto window = open_window(script, session, config);
        if (!window) return tl::unexpected(window.error());
        LOG_INFO(target, "the dialogs' window is open", vessa::log::display("window", *window));
        for (std::uint64_t first : {1, 5}) {
            if (auto done = asked_and_answered(script, session, one_of_each(first, *window)); !done) return done;
        }
        for (const auto& dialog : one_of_each(9, *window)) script.service().send(session, dialog);
        if (auto shown = until_dialogs(script, 4); !shown) return tl::unexpected(shown.error());
        for (std::uint64_t dialog = 9; dialog <= 12; ++dialog) {
            for (int time = 0; time < 2; ++time) script.service().send(session, to_window::CloseFileDialog{dialog});
            LOG_INFO(target, "the file dialog is withdrawn", vessa::log::display("dialog", dialog));
        }
        if (auto done = asked_and_answered(script, session, {{13, std::nullopt, file_dialog::OpenFile{}}}); !done) {
            return done;
        }
        return end_program(script, session);
    });
}

// The user quits twice: the program keeps its app the first time and lets it go the second.
Result quit_cancelled_then_allowed(Script& script, const PlaySettings& settings) {
    return with_welcomed(script, settings, [&](SessionId session) -> Result {
        auto& answers = script.service().answers();
        answers.quit = messages::AppExitResponse::Cancel;
        LOG_INFO(target, "the program keeps its app when the user quits");
        auto asked = script.heard(session, "a quit request", [](const messages::FromWindow& m) {
            return std::holds_alternative<from_window::QuitRequested>(m);
        });
        if (!asked) return tl::unexpected(asked.error());
        answers.quit = messages::AppExitResponse::Exit;
        LOG_INFO(target, "the program lets its app go when the user quits");
        asked = script.heard(session, "a second quit request", [](const messages::FromWindow& m) {
            return std::holds_alternative<from_window::QuitRequested>(m);
        });
        if (!asked) return tl::unexpected(asked.error());
        return script.gone(session);
    });
}

}  // namespace

tl::expected<std::vector<DialogOnScreen>, std::string> dialogs_on_screen(const std::vector<std::string>& words) {
    std::vector<DialogOnScreen> dialogs;
    auto bad = [&](std::size_t at) {
        return tl::unexpected(fmt::format("file-dialogs: unexpected words at {}", at));
    };
    std::size_t at = 0;
    auto take = [&]() -> const std::string* { return at < words.size() ? &words[at++] : nullptr; };
    while (at < words.size()) {
        // dialog NUMBER KIND parent VIEW|none initial-folder X confirm-label X
        //   then writable B or suggested-name X, then (not for a folder) types N {LABEL EXT MIME}...
        if (words[at] != "dialog" || at + 9 > words.size()) return bad(at);
        ++at;
        DialogOnScreen dialog;
        auto number = number_of(*take());
        if (!number) return tl::unexpected(number.error());
        dialog.number = *number;
        dialog.kind = *take();
        if (*take() != "parent") return bad(at);
        if (const auto& parent = *take(); parent != "none") {
            auto view = number_of(parent);
            if (!view) return tl::unexpected(view.error());
            dialog.parent = *view;
        }
        at += 4;  // initial-folder X confirm-label X
        at += 2;  // writable B, or suggested-name X
        if (dialog.kind != "open-folder") {
            if (at + 2 > words.size() || words[at] != "types") return bad(at);
            auto types = number_of(words[at + 1]);
            if (!types) return tl::unexpected(types.error());
            at += 2 + 3 * *types;
        }
        if (at > words.size()) return bad(at);
        dialogs.push_back(std::move(dialog));
    }
    return dialogs;
}

tl::expected<std::string, std::string> tour_file_dialog(TourStage& stage) {
    if (!stage.window) return std::string("skipped, with no window");
    auto user = stage.script.user();
    if (!user) return fmt::format("skipped, with no user to pick a file ({})", user.error());
    to_window::OpenFileDialog asked{1, *stage.window, file_dialog::OpenFile{text_files()}};
    if (!stage.script.service().send(stage.session, asked)) {
        return tl::unexpected(std::string("the program's app did not take the dialog"));
    }
    auto shown = until_dialogs(stage.script, 1);
    if (!shown) return tl::unexpected(shown.error());
    std::string path = stage.script.service().data_folder() + "/Shopping list.txt";
    if (auto picked = (*user)->answer_file_dialog(shown->front().number, {path}); !picked) {
        return tl::unexpected(picked.error());
    }
    auto answer = stage.script.heard(stage.session, "the dialog's answer",
                                     [](const messages::FromWindow& m) { return is_dialog_answer(m, 1); });
    if (!answer) return tl::unexpected(answer.error());
    const auto& picked = std::get<from_window::FileDialogClosed>(*answer).picked;
    if (!picked || picked->size() != 1 || picked->front() != path) {
        return tl::unexpected("the dialog answered " + messages::debug_form(*answer));
    }
    return fmt::format("the open dialog showed on the window{}; the user picked {} and Vessa got its path",
                       shown->front().parent ? "" : " (unattached)", vessa::log::quote_if_needed(path));
}

tl::expected<std::string, std::string> tour_quit(TourStage& stage) {
    auto user = stage.script.user();
    if (!user) return tl::unexpected(fmt::format("no user to quit the app ({})", user.error()));
    stage.script.service().answers().quit = messages::AppExitResponse::Exit;
    if (auto quit = (*user)->quit(); !quit) return tl::unexpected(quit.error());
    auto asked = stage.script.heard(stage.session, "the quit request", [](const messages::FromWindow& m) {
        return std::holds_alternative<from_window::QuitRequested>(m);
    });
    if (!asked) return tl::unexpected(asked.error());
    if (auto gone = stage.script.gone(stage.session); !gone) return tl::unexpected(gone.error());
    return "the window process asked the program, the program agreed, and the app quit";
}

std::vector<Play> service_plays() {
    return {
        {"file-dialogs", "ask for file dialogs of every kind: answered, cancelled and withdrawn by the user and Vessa",
         file_dialogs},
        {"quit-cancelled-then-allowed", "keep the app when the user quits first, let it go the second time",
         quit_cancelled_then_allowed},
    };
}

}  // namespace vessa_peer
