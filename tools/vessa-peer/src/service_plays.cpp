/*
 * Scripted runs of the reference service for file dialogs, quitting, notifications and menus, plus
 * tour stages that try the same on a live desktop. A play welcomes an app, sends it requests
 * through the script's service, and waits for the reports that answer them, matching by number
 * where several may be under way. A stage does one such exchange and returns a sentence for the
 * tour, either with a scripted user whose desktop can be questioned or with a person who is told
 * what to do. Both rest on the same waits, and what the app says while the screen is being polled
 * is handed back for the waits that follow. The service's answers are shared, changeable state, so
 * a play sets them before the event they are meant for.
 */
#include "service_plays.h"

#include <fmt/format.h>

#include <charconv>
#include <set>
#include <thread>

#include "log.h"
#include "play_kit.h"
#include "window_plays.h"

namespace vessa_peer {
namespace {

using namespace play_kit;
namespace file_dialog = messages::file_dialog;

constexpr const char* target = "vessa_peer::service_plays";

// Takes the whole word or fails: "12" gives 12, while "12x" stops short of the end and is refused.
// An empty word, a minus sign, a leading space or a value beyond 64 bits is refused too.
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
    // The steady clock keeps the limit true when the wall clock is set meanwhile.
    auto give_up = std::chrono::steady_clock::now() + script.limit();
    // What the app says meanwhile is for the waits that follow.
    std::vector<Happening> heard;
    // A destructor does the handing back, so it happens on every way out: found, failed, timed out
    // or stopped. Without it, a wait after this one would miss a report that came during the
    // polling, such as the answer to a post.
    struct HandBack {
        Script& script;
        std::vector<Happening>& heard;
        ~HandBack() { script.put_back(std::move(heard)); }
    } hand_back{script, heard};
    // The screen is asked before the time is checked, so it is asked at least once, and a last
    // look after the limit can still succeed.
    while (true) {
        auto held = holds();
        if (!held) return tl::unexpected(held.error());
        // Two layers come off here: the outer one is failure, the inner one "not yet". Only an
        // empty inner value leads to another round.
        if (*held) return **held;
        if (std::chrono::steady_clock::now() >= give_up) return tl::unexpected(fmt::format("no {} on the screen", what));
        // Serving meanwhile, as a service does; a stop ends the wait.
        auto happened = script.next(std::chrono::milliseconds(5));
        // Nothing came within the 5 milliseconds, which also serve as the pause between two looks
        // at the screen.
        if (!happened) continue;
        if (std::holds_alternative<happening::Stopped>(*happened)) {
            return tl::unexpected(fmt::format("Vessa was asked to stop before {} showed", what));
        }
        // A hello has to be answered here, since it is not among the happenings handed back; an
        // app that starts during the polling would otherwise wait for its welcome.
        if (auto* said = std::get_if<happening::SaidHello>(&*happened)) {
            script.service().welcome(said->session, display_name(said->hello.program));
        } else if (std::holds_alternative<happening::Heard>(*happened) || std::holds_alternative<happening::Gone>(*happened)) {
            // Kept in the order of arrival, and handed back together at the end. Putting them back
            // at once could make the next round receive the same happening again.
            heard.push_back(*std::move(happened));
        }
    }
}

// The dialogs on the screen once there are `count` of them.
tl::expected<std::vector<DialogOnScreen>, std::string> until_dialogs(Script& script, std::size_t count) {
    // Counting dialogs takes a scripted user, who is the one that can be asked about the desktop;
    // without one this fails at once.
    auto user = script.user();
    if (!user) return tl::unexpected(user.error());
    return until_on_screen<std::vector<DialogOnScreen>>(
        script, fmt::format("{} file dialogs", count),
        [&]() -> tl::expected<std::optional<std::vector<DialogOnScreen>>, std::string> {
            auto words = (*user)->ask({"file-dialogs"});
            if (!words) return tl::unexpected(words.error());
            auto dialogs = dialogs_on_screen(*words);
            if (!dialogs) return tl::unexpected(dialogs.error());
            // The count must match exactly. Too many dialogs keep the wait going just as too few
            // do, so dialogs left from an earlier step have to be gone first.
            if (dialogs->size() != count) return std::nullopt;
            return *dialogs;
        });
}

// True for the closing report of this one dialog, whatever its outcome: a choice, a cancel or an
// error all arrive as the same message.
bool is_dialog_answer(const messages::FromWindow& message, std::uint64_t dialog) {
    auto* closed = std::get_if<from_window::FileDialogClosed>(&message);
    return closed != nullptr && closed->dialog == dialog;
}

// The options shared by the plays and by both forms of the tour's dialog, so that each offers the
// same filter, "txt" and "md".
messages::OpenOptions text_files() {
    return {.types = {{"Text", {"txt", "md"}, {"text/plain"}}}, .initial_folder = std::nullopt,
            .confirm_label = "Open", .writable = false};
}

// One dialog of each kind; the first and third belong to `window`, the last to a window that is gone.
std::vector<to_window::OpenFileDialog> one_of_each(std::uint64_t first, std::uint64_t window) {
    // Takes the four numbers from `first` on, so calls must be at least four apart: the play uses
    // 1, 5 and 9 for 1 to 4, 5 to 8 and 9 to 12. The offset of 100 names a window far beyond those
    // the play opens.
    return {
        {first, window, file_dialog::OpenFile{text_files()}},
        {first + 1, std::nullopt, file_dialog::OpenFiles{text_files()}},
        {first + 2, window, file_dialog::OpenFolder{{std::nullopt, "Choose", true}}},
        {first + 3, window + 100, file_dialog::SaveFile{{{}, std::nullopt, "Shopping list.txt", "Save"}}},
    };
}

// Sends the dialogs and waits for each one's answer, in any order.
Result asked_and_answered(Script& script, SessionId session, const std::vector<to_window::OpenFileDialog>& dialogs) {
    // All dialogs are sent before any answer is awaited, so that several are pending at once and
    // the user may take them in any order.
    for (const auto& dialog : dialogs) {
        if (!script.service().send(session, dialog)) return tl::unexpected(std::string("the app did not take a dialog"));
    }
    // The numbers still without an answer. With 1 to 4 sent and 3 answered first, 1, 2 and 4
    // remain and the wait goes on; dialogs that share a number would count as one.
    std::set<std::uint64_t> waiting;
    for (const auto& dialog : dialogs) waiting.insert(dialog.dialog);
    while (!waiting.empty()) {
        auto answer = script.heard(session, "a file dialog's answer", [&](const messages::FromWindow& m) {
            auto* closed = std::get_if<from_window::FileDialogClosed>(&m);
            // Tested against the shrinking set, so a second answer for a dialog already settled
            // does not end a later wait.
            return closed != nullptr && waiting.contains(closed->dialog);
        });
        if (!answer) return tl::unexpected(answer.error());
        const auto& closed = std::get<from_window::FileDialogClosed>(*answer);
        LOG_INFO(target, "the file dialog is answered", vessa::log::display("dialog", closed.dialog));
        waiting.erase(closed.dialog);
    }
    // Reached at once for an empty list, and otherwise only when each dialog has its answer;
    // whether files were picked or the user cancelled makes no difference here.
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
        // The user's part differs between the rounds, not the program's: numbers 1 to 4 are there
        // to be answered and 5 to 8 to be cancelled, and both rounds wait in the same way.
        for (std::uint64_t first : {1, 5}) {
            if (auto done = asked_and_answered(script, session, one_of_each(first, *window)); !done) return done;
        }
        for (const auto& dialog : one_of_each(9, *window)) script.service().send(session, dialog);
        // Waits for all four to be on the screen, so that the withdrawals meet dialogs that really
        // show and not requests still on their way. A dialog that was not taken shows up here as a
        // count never reached.
        if (auto shown = until_dialogs(script, 4); !shown) return tl::unexpected(shown.error());
        for (std::uint64_t dialog = 9; dialog <= 12; ++dialog) {
            // The second withdrawal names a dialog that the first has already dealt with, so the
            // app has to cope with a number it may no longer know.
            for (int time = 0; time < 2; ++time) script.service().send(session, to_window::CloseFileDialog{dialog});
            LOG_INFO(target, "the file dialog is withdrawn", vessa::log::display("dialog", dialog));
        }
        // This dialog goes out after the withdrawals, so its answer also shows that the app still
        // serves dialogs after them. It has no parent window and default options.
        if (auto done = asked_and_answered(script, session, {{13, std::nullopt, file_dialog::OpenFile{}}}); !done) {
            return done;
        }
        return end_program(script, session);
    });
}

// The user quits twice: the program keeps its app the first time and lets it go the second.
Result quit_cancelled_then_allowed(Script& script, const PlaySettings& settings) {
    return with_welcomed(script, settings, [&](SessionId session) -> Result {
        // A reference to the service's own settings, not a copy: what is assigned here decides how
        // the service answers the next quit request.
        auto& answers = script.service().answers();
        answers.quit = messages::AppExitResponse::Cancel;
        LOG_INFO(target, "the program keeps its app when the user quits");
        // The service replies to a quit request before it passes the message on, so when this wait
        // returns, the first request has already been answered with Cancel.
        auto asked = script.heard(session, "a quit request", [](const messages::FromWindow& m) {
            return std::holds_alternative<from_window::QuitRequested>(m);
        });
        if (!asked) return tl::unexpected(asked.error());
        // Must come after the first request was heard. Set earlier, it would let the app go on the
        // first quit, and the wait for a second one would fail.
        answers.quit = messages::AppExitResponse::Exit;
        LOG_INFO(target, "the program lets its app go when the user quits");
        asked = script.heard(session, "a second quit request", [](const messages::FromWindow& m) {
            return std::holds_alternative<from_window::QuitRequested>(m);
        });
        if (!asked) return tl::unexpected(asked.error());
        // The app leaves by itself once its quit is allowed, so the play only waits for that and
        // does not end the program.
        return script.gone(session);
    });
}

// --- Notifications ---

messages::Notification lunch() {
    // The id "lunch" is what the tour looks for on the desktop, clicks and removes, and "reply" is
    // the action it answers through; change them together. Of the two actions, only "reply"
    // carries the extra text that goes with a typed answer.
    return {.id = "lunch",
            .title = "Lunch",
            .body = "at noon, in the garden",
            .image = std::nullopt,
            .actions = {{"ok", "On my way", std::nullopt}, {"reply", "Reply", "Say something"}},
            .silent = false};
}

// Waits for a message of one type and returns it unwrapped. Without `wanted`, the first message of
// that type will do; with it, others of the type are passed over. The type has to be named at the
// call, since it cannot be deduced from a lambda.
template <typename Message>
tl::expected<Message, std::string> heard_of(Script& script, SessionId session, std::string_view what,
                                            const std::function<bool(const Message&)>& wanted = {}) {
    auto heard = script.heard(session, what, [&](const messages::FromWindow& m) {
        auto* message = std::get_if<Message>(&m);
        return message != nullptr && (!wanted || wanted(*message));
    });
    if (!heard) return tl::unexpected(heard.error());
    return std::get<Message>(*std::move(heard));
}

// Posts a notification and waits until the platform has taken it.
Result posted(Script& script, SessionId session, std::uint64_t post, messages::Notification notification,
              std::optional<messages::SystemTime> at = std::nullopt) {
    if (!script.service().send(session, to_window::PostNotification{post, std::move(notification), at})) {
        return tl::unexpected(std::string("the app did not take the notification"));
    }
    // Matched by post number, so the answer to another post cannot be taken for this one.
    auto answer = heard_of<from_window::NotificationPosted>(
        script, session, "the post's answer", [&](const from_window::NotificationPosted& p) { return p.post == post; });
    if (!answer) return tl::unexpected(answer.error());
    // An answer that says no is a failure here, unlike in `tried`, and its debug form carries the
    // reason into the error.
    if (!answer->posted) return tl::unexpected("the notification was not posted: " + messages::debug_form(messages::FromWindow(*answer)));
    LOG_INFO(target, "the notification is posted", vessa::log::display("post", post));
    return {};
}

// A notification whose clicks the user makes: the notification itself, then its reply action.
// Then one scheduled for later and removed again, and the permission read and asked.
Result notifications(Script& script, const PlaySettings& settings) {
    return with_welcomed(script, settings, [&](SessionId session) -> Result {
        // Nothing has been asked yet, so this is the permission the app tells of its own accord.
        // The read further down waits for the same type of message, so this one has to be heard
        // first.
        if (auto told = heard_of<from_window::NotificationPermission>(script, session, "the permission"); !told) {
            return tl::unexpected(told.error());
        }
        if (auto done = posted(script, session, 1, lunch()); !done) return done;
        // Two activations are awaited, and their action and reply are logged but not checked; the
        // log shows which click was which.
        for (int click = 0; click < 2; ++click) {
            auto activated = heard_of<from_window::NotificationActivated>(script, session, "a click on the notification");
            if (!activated) return tl::unexpected(activated.error());
            const auto& activation = activated->activation;
            LOG_INFO(target, "the notification is clicked", vessa::log::display("id", activation.id),
                     vessa::log::display("action", activation.action.value_or("none")),
                     vessa::log::display("reply", activation.reply ? "typed" : "none"));
        }
        // The same content under an id of its own, so that the removal below names this
        // notification and leaves "lunch" alone.
        auto later = lunch();
        later.id = "later";
        // An hour ahead is far beyond the play, so the notification is still waiting when it is
        // removed. `posted` returns only after the app has answered, so the removal follows a post
        // that is known to be in place.
        if (auto done = posted(script, session, 2, later, std::chrono::system_clock::now() + std::chrono::hours(1)); !done) {
            return done;
        }
        script.service().send(session, to_window::RemoveNotification{"later"});
        script.service().send(session, to_window::ReadNotificationPermission{});
        auto read = heard_of<from_window::NotificationPermission>(script, session, "the permission read");
        if (!read) return tl::unexpected(read.error());
        // Asking is answered by a message type of its own, so it cannot be mistaken for the answer
        // to the read before it.
        script.service().send(session, to_window::RequestNotificationPermission{7});
        auto asked = heard_of<from_window::NotificationPermissionAnswered>(script, session, "the permission asked");
        if (!asked) return tl::unexpected(asked.error());
        LOG_INFO(target, "the notifications are done");
        return end_program(script, session);
    });
}

// Posts a notification and waits for the answer: whether it was posted, and why not.
tl::expected<bool, std::string> tried(Script& script, SessionId session, std::uint64_t post) {
    // Each try has its own id, such as "lunch-3" for post 3, so that it counts as a new
    // notification and does not stand in for an earlier one.
    auto note = lunch();
    note.id = "lunch-" + std::to_string(post);
    if (!script.service().send(session, to_window::PostNotification{post, std::move(note), std::nullopt})) {
        return tl::unexpected(std::string("the app did not take the notification"));
    }
    auto answer = heard_of<from_window::NotificationPosted>(
        script, session, "the post's answer", [&](const from_window::NotificationPosted& p) { return p.post == post; });
    if (!answer) return tl::unexpected(answer.error());
    // A refusal is an ordinary result here, returned as false; an error means that the app did not
    // take the request or gave no answer. Callers that watch a server come and go need the two
    // apart.
    if (answer->posted) {
        LOG_INFO(target, "the notification is posted", vessa::log::display("post", post));
        return true;
    }
    LOG_INFO(target, "the notification is not posted", vessa::log::display("post", post),
             vessa::log::display("answer", messages::debug_form(messages::FromWindow(*answer))));
    return false;
}

// The desktop's notification server goes away and comes back while the program posts: posts until
// one is posted, then until one is not, then until one is posted again; then the program ends.
Result notifications_come_and_go(Script& script, const PlaySettings& settings) {
    return with_welcomed(script, settings, [&](SessionId session) -> Result {
        // Counts on through all three phases, so each try has a fresh number and an answer cannot
        // be matched to a try from an earlier phase.
        std::uint64_t post = 0;
        // With the answers yes, yes, no, no, yes, post 1 ends the first phase, post 2 is tried
        // again, post 3 ends the second, and post 5 ends the third. Each phase starts with a new
        // post, so one answer does not serve two phases.
        for (bool wanted : {true, false, true}) {
            // Set anew for each phase, so a slow departure of the server takes nothing from the
            // time allowed for its return.
            auto give_up = std::chrono::steady_clock::now() + script.limit();
            while (true) {
                auto posted = tried(script, session, ++post);
                if (!posted) return tl::unexpected(posted.error());
                // Compared before the clock is read, so a fitting answer counts even when it comes
                // after the limit.
                if (*posted == wanted) break;
                if (std::chrono::steady_clock::now() >= give_up) {
                    return tl::unexpected(fmt::format("no post was {} within the limit", wanted ? "posted" : "refused"));
                }
                // Paced, so that the log tells each post while the server comes or goes.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        return end_program(script, session);
    });
}

// A notification and a file dialog that the user answers: both tell what the desktop could do.
Result notification_and_file_dialog(Script& script, const PlaySettings& settings) {
    return with_welcomed(script, settings, [&](SessionId session) -> Result {
        auto window = open_window(script, session, shopping_list());
        if (!window) return tl::unexpected(window.error());
        // Only the lack of an answer ends the play here. Posted or refused, it goes on to the
        // dialog, since on some desktops either may be what there is to see.
        if (auto posted = tried(script, session, 1); !posted) return tl::unexpected(posted.error());
        if (auto done = asked_and_answered(script, session, {{1, *window, file_dialog::OpenFile{}}}); !done) return done;
        return end_program(script, session);
    });
}

// --- Menus ---

messages::MenuEntry submenu(std::uint32_t id, std::optional<std::uint32_t> parent, std::string label) {
    // Menus travel as a flat list in which each entry names its parent by id; an entry without a
    // parent stands at the top level.
    return {id, parent, messages::menu_entry_kind::Submenu{std::move(label), true}};
}
// The defaults make a plain item with no shortcut, so the context menu's entries need only an id,
// a parent and a label.
messages::MenuEntry item(std::uint32_t id, std::optional<std::uint32_t> parent, std::string label,
                         messages::ItemCheck check = messages::item_check::Plain{},
                         std::optional<messages::Shortcut> shortcut = std::nullopt) {
    return {id, parent,
            messages::menu_entry_kind::Item{messages::MenuItem{std::move(label), true, check, shortcut, std::nullopt}}};
}
// Carries no label: the entry says which of the standard items is meant, and `menu_path` therefore
// has to name it by number.
messages::MenuEntry provided(std::uint32_t id, std::optional<std::uint32_t> parent, messages::ProvidedItem which) {
    return {id, parent, messages::menu_entry_kind::Provided{which, true}};
}

// The command key and a letter, as a shortcut names them.
messages::Shortcut command(char letter) {
    // The letter goes in as its character code, so 'b' becomes 98. Pass a plain ASCII letter: a
    // negative char would widen to a huge number.
    return {static_cast<std::uint64_t>(letter), {messages::ShortcutModifiers::meta}};
}

// The program's menu bar: the app's menu with provided items, and an Edit menu with a checked
// item, shortcuts and a submenu.
std::vector<messages::MenuEntry> menu_bar() {
    // The ids are what a choice reports back, so they must be unique within the list. Item 13 lies
    // under 12, which lies under 10, making Edit ▸ Find ▸ Find…; `tour_menu` chooses it by that
    // number, and the person's stage asks for item 11 by name.
    return {
        submenu(1, std::nullopt, "Notes"),
        provided(2, 1, messages::ProvidedItem::About),
        {3, 1, messages::menu_entry_kind::Separator{}},
        provided(4, 1, messages::ProvidedItem::Quit),
        submenu(10, std::nullopt, "Edit"),
        item(11, 10, "Bold", messages::item_check::Checkbox{messages::CheckState::On}, command('b')),
        submenu(12, 10, "Find"),
        item(13, 12, "Find…", messages::item_check::Plain{}, command('f')),
        provided(14, 10, messages::ProvidedItem::Copy),
    };
}

// Every entry is at the top level, and the ids start at 20, clear of the menu bar's, so a number
// in the log tells which menu it came from.
std::vector<messages::MenuEntry> context_entries() {
    return {item(20, std::nullopt, "Cut"), item(21, std::nullopt, "Paste"), {22, std::nullopt, messages::menu_entry_kind::Separator{}},
            item(23, std::nullopt, "Look up")};
}

// A secondary-button press of the user in `window`: where, in physical pixels.
tl::expected<std::array<double, 2>, std::string> right_click(Script& script, SessionId session, std::uint64_t window) {
    // Takes only a press, in the given window, with the bit of value 2 set among the buttons: 2
    // and 3 qualify, 1 does not. Moves and releases with that button held are passed over, so one
    // click opens one menu.
    auto heard = script.heard(session, "a right click", [&](const messages::FromWindow& m) {
        auto* view = std::get_if<from_window::View>(&m);
        if (view == nullptr || view->window != window) return false;
        auto* pointer = std::get_if<messages::view_report::Pointer>(&view->report);
        return pointer != nullptr && pointer->event.change == messages::PointerChange::Down &&
               (pointer->event.buttons & 2) != 0;
    });
    if (!heard) return tl::unexpected(heard.error());
    const auto& event = std::get<messages::view_report::Pointer>(std::get<from_window::View>(*heard).report).event;
    // Handed on unscaled, as `ShowContextMenu` is given the same numbers that the pointer event
    // brought.
    return std::array<double, 2>{event.x, event.y};
}

// Shows a context menu where the user right-clicked; its answer.
tl::expected<std::optional<std::uint32_t>, std::string> context_menu(Script& script, SessionId session,
                                                                    std::uint64_t window, std::uint64_t menu) {
    // The click comes first because the menu is placed where it happened.
    auto at = right_click(script, session, window);
    if (!at) return tl::unexpected(at.error());
    script.service().send(session, to_window::ShowContextMenu{menu, window, *at, context_entries()});
    LOG_INFO(target, "the context menu is asked for", vessa::log::display("menu", menu));
    // Matched by menu number, so that a late answer to the first menu cannot settle the second.
    auto closed = heard_of<from_window::ContextMenuClosed>(
        script, session, "the context menu's answer", [&](const from_window::ContextMenuClosed& c) { return c.menu == menu; });
    if (!closed) return tl::unexpected(closed.error());
    LOG_INFO(target, "the context menu is closed", vessa::log::display("menu", menu),
             vessa::log::display("chosen", closed->chosen ? std::to_string(*closed->chosen) : std::string("none")));
    // Empty when the user closed the menu without choosing, which is a result and not a failure;
    // failures are carried by the outer layer.
    return closed->chosen;
}

// The menu bar, two choices in it, and two context menus on right clicks.
Result menus(Script& script, const PlaySettings& settings) {
    return with_welcomed(script, settings, [&](SessionId session) -> Result {
        messages::WindowConfig config;
        config.title = "Shopping list";
        auto window = open_window(script, session, config);
        if (!window) return tl::unexpected(window.error());
        script.service().send(session, to_window::SetMenuBar{menu_bar()});
        LOG_INFO(target, "the menu bar is set", vessa::log::display("window", *window));
        // Choices by pointer and by shortcut arrive as the same message, so one wait serves for
        // both.
        for (int choice = 0; choice < 2; ++choice) {
            auto chosen = heard_of<from_window::MenuBarChosen>(script, session, "a menu choice");
            if (!chosen) return tl::unexpected(chosen.error());
            LOG_INFO(target, "the menu item is chosen", vessa::log::display("id", chosen->id));
        }
        // What the window's text field took meanwhile: a shortcut is no text.
        if (const auto* known = script.service().session(session)) {
            // Looked up again instead of assumed, since a window leaves the session's map once it
            // has gone; the log line is then left out and the play goes on.
            if (auto seen = known->windows.find(*window); seen != known->windows.end()) {
                LOG_INFO(target, "the field holds", vessa::log::debug("text", "\"" + seen->second.field.text + "\""),
                         vessa::log::display("edits", seen->second.field.edits));
            }
        }
        // What was chosen is logged inside the call and not judged here; only a missing click or a
        // missing answer stops the play.
        for (std::uint64_t menu : {1, 2}) {
            if (auto closed = context_menu(script, session, *window, menu); !closed) return tl::unexpected(closed.error());
        }
        return end_program(script, session);
    });
}

}  // namespace

// Reads the desktop's flat list of words into dialogs, keeping number, kind and parent and
// stepping over the rest. No words give an empty list, which `until_dialogs` compares with the
// count it wants; one malformed entry fails the whole list.
tl::expected<std::vector<DialogOnScreen>, std::string> dialogs_on_screen(const std::vector<std::string>& words) {
    std::vector<DialogOnScreen> dialogs;
    auto bad = [&](std::size_t at) {
        return tl::unexpected(fmt::format("file-dialogs: unexpected words at {}", at));
    };
    std::size_t at = 0;
    // Gives the next word and moves past it, or null at the end. The callers below dereference it
    // unchecked, which holds because the length check at the top of each entry covers the words
    // they take.
    auto take = [&]() -> const std::string* { return at < words.size() ? &words[at++] : nullptr; };
    while (at < words.size()) {
        // dialog NUMBER KIND parent VIEW|none initial-folder X confirm-label X
        //   then writable B or suggested-name X, then (not for a folder) types N {LABEL EXT MIME}...
        if (words[at] != "dialog" || at + 9 > words.size()) return bad(at);
        // An entry that starts at 0 has its parent's view at 4, so reading goes on at 5; the two
        // skips below lead to 11, where a folder's entry ends. An entry with one file type goes on
        // for 2 + 3 words and ends at 16.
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
            // Stays unset for "none", which is how the tour later knows that a dialog is
            // unattached.
            dialog.parent = *view;
        }
        at += 4;  // initial-folder X confirm-label X
        at += 2;  // writable B, or suggested-name X
        if (dialog.kind != "open-folder") {
            // The length is tested first, so that neither "types" nor its count is read beyond the
            // end.
            if (at + 2 > words.size() || words[at] != "types") return bad(at);
            auto types = number_of(words[at + 1]);
            if (!types) return tl::unexpected(types.error());
            // Two words for "types" and its count, then three for each type: with two types, 8
            // words are skipped.
            at += 2 + 3 * *types;
        }
        // The skips above move on without looking, so this catches an entry cut off in its middle.
        // Landing exactly on the end is fine: it was the last entry.
        if (at > words.size()) return bad(at);
        dialogs.push_back(std::move(dialog));
    }
    return dialogs;
}

// Needs a window in the stage, which `tour_file_dialog` has checked before it calls this. A cancel
// by the person counts as success, since it too shows that the dialog appeared and its answer came
// back.
tl::expected<std::string, std::string> file_dialog_by_person(TourStage& stage) {
    Asking asking(stage, "Pick any file in the dialog that Notes shows.");
    if (!stage.script.service().send(stage.session, to_window::OpenFileDialog{1, *stage.window, file_dialog::OpenFile{text_files()}})) {
        return tl::unexpected(std::string("the program's app did not take the dialog"));
    }
    auto answer = stage.script.heard(stage.session, "the dialog's answer",
                                     [](const messages::FromWindow& m) { return is_dialog_answer(m, 1); });
    if (!answer) {
        // Withdrawn so that the unanswered dialog does not stay open over the stages that follow.
        stage.script.service().send(stage.session, to_window::CloseFileDialog{1});
        return no_answer(stage, "Vessa withdrew the dialog");
    }
    const auto& picked = std::get<from_window::FileDialogClosed>(*answer).picked;
    // An answer without a value is a failure to show or run the dialog; an empty list, tested
    // next, is a cancel. Only after both tests may the first path be read.
    if (!picked) return tl::unexpected("the dialog answered " + messages::debug_form(*answer));
    if (picked->empty()) return std::string("the open dialog showed on the window; the user cancelled it");
    return fmt::format("the open dialog showed on the window; the user picked {} and Vessa got its path",
                       vessa::log::quote_if_needed(picked->front().string()));
}

// Does its work with a person or a scripted user, whichever the stage has. Having no window or no
// user gives a "skipped" sentence as a success, so the tour can go on; an error is kept for
// something that went wrong.
tl::expected<std::string, std::string> tour_file_dialog(TourStage& stage) {
    if (!stage.window) return std::string("skipped, with no window");
    if (person_acts(stage)) return file_dialog_by_person(stage);
    auto user = stage.script.user();
    if (!user) return fmt::format("skipped, with no user to pick a file ({})", user.error());
    to_window::OpenFileDialog asked{1, *stage.window, file_dialog::OpenFile{text_files()}};
    if (!stage.script.service().send(stage.session, asked)) {
        return tl::unexpected(std::string("the program's app did not take the dialog"));
    }
    // The dialog must be on the screen before the user can answer it, and this also yields the
    // number that the desktop knows it by, which is not the number 1 that was sent.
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
    // Exactly the path that the user gave has to come back: an error, a cancel, a second file or a
    // changed path all fail the stage.
    if (!picked || picked->size() != 1 || picked->front() != path) {
        return tl::unexpected("the dialog answered " + messages::debug_form(*answer));
    }
    return fmt::format("the open dialog showed on the window{}; the user picked {} and Vessa got its path",
                       shown->front().parent ? "" : " (unattached)", vessa::log::quote_if_needed(path));
}

// Leaves the app gone on its good paths, so stages that need the session have to come before it.
// Without a scripted user, it asks a person to quit.
tl::expected<std::string, std::string> tour_quit(TourStage& stage) {
    // Set before anyone quits, because the service answers the request by itself as soon as it
    // comes. With any other answer the app would stay and the wait for its going would run out.
    stage.script.service().answers().quit = messages::AppExitResponse::Exit;
    auto user = stage.script.user();
    if (!user) {
        Asking asking(stage, "Quit Notes: press Ctrl+Q, or choose Notes ▸ Quit Notes from the menu bar.");
        auto asked = stage.script.heard(stage.session, "the quit request", [](const messages::FromWindow& m) {
            return std::holds_alternative<from_window::QuitRequested>(m);
        });
        if (!asked) {
            // Nobody quit, so the program is ended from this side, and the app does not outlive
            // the tour's last request.
            if (auto ended = end_program(stage.script, stage.session); !ended) return tl::unexpected(ended.error());
            return no_answer(stage, "Vessa ended the program and the app went");
        }
        if (auto gone = stage.script.gone(stage.session); !gone) return tl::unexpected(gone.error());
        return std::string("the user quit the app; the window process asked the program, the program agreed, and the "
                           "app quit");
    }
    if (auto quit = (*user)->quit(); !quit) return tl::unexpected(quit.error());
    auto asked = stage.script.heard(stage.session, "the quit request", [](const messages::FromWindow& m) {
        return std::holds_alternative<from_window::QuitRequested>(m);
    });
    if (!asked) return tl::unexpected(asked.error());
    // Hearing the request shows only that the program was asked; the app's going shows that its
    // agreement was acted on.
    if (auto gone = stage.script.gone(stage.session); !gone) return tl::unexpected(gone.error());
    return "the window process asked the program, the program agreed, and the app quit";
}

// The person may click the notification, choose an action or type a reply, and the sentence
// returned tells which. Nothing here requires a particular answer.
tl::expected<std::string, std::string> notification_by_person(TourStage& stage) {
    Asking asking(stage, "Answer the notification that Notes posts.");
    if (!stage.script.service().send(stage.session, to_window::PostNotification{1, lunch(), std::nullopt})) {
        return tl::unexpected(std::string("the program's app did not take the notification"));
    }
    auto answer = heard_of<from_window::NotificationPosted>(stage.script, stage.session, "the post's answer");
    if (!answer) return tl::unexpected(answer.error());
    // Told as a finding and not as an error, unlike with the scripted user: a person's desktop may
    // not allow notifications.
    if (!answer->posted) {
        return fmt::format("the desktop did not show the notification: {}", messages::debug_form(messages::FromWindow(*answer)));
    }
    LOG_INFO(target, "the notification is posted", vessa::log::display("post", 1));
    auto activated = heard_of<from_window::NotificationActivated>(stage.script, stage.session, "the click");
    if (!activated) {
        // Removal goes by the notification's id, not by the post number 1 that its answer was
        // matched to.
        stage.script.service().send(stage.session, to_window::RemoveNotification{"lunch"});
        return no_answer(stage, "Vessa took the notification back");
    }
    const auto& activation = activated->activation;
    // No action means that the notification's body was clicked. The reply is worked out
    // separately, as an action may come with or without one.
    std::string how = activation.action ? fmt::format("its action {}", vessa::log::quote_if_needed(*activation.action))
                                        : std::string("the notification itself");
    std::string reply = activation.reply ? fmt::format("the reply {}", vessa::log::quote_if_needed(*activation.reply))
                                         : std::string("no reply");
    return fmt::format("the notification showed; the user clicked {}, and Vessa got the click with {}", how, reply);
}

// The post's answer is awaited only after the notification shows. The app may hold that answer
// back until permission is given, and the user gives it inside the polling, so waiting for the
// answer first could block both.
tl::expected<std::string, std::string> tour_notification(TourStage& stage) {
    if (person_acts(stage)) return notification_by_person(stage);
    auto user = stage.script.user();
    if (!user) return fmt::format("skipped, with no user to click a notification ({})", user.error());
    if (!stage.script.service().send(stage.session, to_window::PostNotification{1, lunch(), std::nullopt})) {
        return tl::unexpected(std::string("the program's app did not take the notification"));
    }
    // The first post asks the user for permission, where the desktop has not been answered yet.
    bool allowed_now = false;
    auto shown = until_on_screen<bool>(stage.script, "notification", [&]() -> tl::expected<std::optional<bool>, std::string> {
        auto shown = (*user)->ask({"notifications"});
        if (!shown) return tl::unexpected(shown.error());
        // The length is tested before the second word is read, as a desktop that shows nothing may
        // say less.
        if (shown->size() > 1 && (*shown)[1] == "lunch") return true;
        auto prompts = (*user)->ask({"permission-prompts"});
        auto permission = (*user)->ask({"permission"});
        if (!prompts || !permission) return tl::unexpected(std::string("the desktop did not say"));
        // Both must hold: a prompt is up and the permission is still open. Once it has been
        // granted, later rounds skip this and just look for the notification.
        if (prompts->at(0) != "0" && permission->at(0) == "not-asked") {
            if (auto granted = (*user)->ask({"answer-permission", "grant"}); !granted) return tl::unexpected(granted.error());
            allowed_now = true;
        }
        // Also taken right after granting, since the notification can appear only after that; the
        // next round looks for it.
        return std::nullopt;
    });
    if (!shown) return tl::unexpected(shown.error());
    // This answer may well have come during the polling above; it is found here because
    // `until_on_screen` hands back what it heard.
    auto answer = heard_of<from_window::NotificationPosted>(stage.script, stage.session, "the post's answer");
    if (!answer) return tl::unexpected(answer.error());
    if (!answer->posted) return tl::unexpected("the notification was not posted: " + messages::debug_form(messages::FromWindow(*answer)));
    if (auto clicked = (*user)->ask({"click-notification", "lunch", "action", "reply", "reply", "See you there"}); !clicked) {
        return tl::unexpected(clicked.error());
    }
    auto activated = heard_of<from_window::NotificationActivated>(stage.script, stage.session, "the click");
    if (!activated) return tl::unexpected(activated.error());
    const auto& activation = activated->activation;
    // Both are optional, and an empty one compares unequal to the text, so a click without action
    // or reply fails here as well.
    if (activation.action != "reply" || activation.reply != "See you there") {
        return tl::unexpected(std::string("the click came without its reply"));
    }
    return fmt::format("{}the notification showed; the user typed a reply to it and Vessa got the click with the reply",
                       allowed_now ? "the user allowed notifications, " : "");
}

// The path of menus to an item of `entries`, as a person reads it: "Edit ▸ Find ▸ Find…".
std::string menu_path(const std::vector<messages::MenuEntry>& entries, std::uint32_t id) {
    std::string path;
    // Climbs from the item to its top menu. For 13 the path grows from "Find…" to "Find ▸ Find…"
    // to "Edit ▸ Find ▸ Find…", and ends as Edit has no parent. The parents must not form a
    // circle, or the climb would not end.
    for (std::optional<std::uint32_t> at = id; at;) {
        auto found = std::find_if(entries.begin(), entries.end(), [&](const messages::MenuEntry& e) { return e.id == *at; });
        // An unknown id gives an empty path, and an unknown parent ends the path at what was found
        // so far.
        if (found == entries.end()) break;
        std::string label;
        if (auto* sub = std::get_if<messages::menu_entry_kind::Submenu>(&found->kind)) label = sub->label;
        if (auto* item = std::get_if<messages::menu_entry_kind::Item>(&found->kind)) label = item->item.label;
        // A provided item has no label of its own in the list, so About, entry 2, reads as "Notes
        // ▸ item 2".
        if (std::holds_alternative<messages::menu_entry_kind::Provided>(found->kind)) label = fmt::format("item {}", found->id);
        path = path.empty() ? label : label + " ▸ " + path;
        at = found->parent;
    }
    return path;
}

// Any choice is accepted, not only Bold: the path is worked out from the id that came back, so the
// sentence tells what the person really chose. The entries are kept for that lookup.
tl::expected<std::string, std::string> menu_by_person(TourStage& stage) {
    auto entries = menu_bar();
    stage.script.service().send(stage.session, to_window::SetMenuBar{entries});
    Asking asking(stage, "Choose Edit ▸ Bold from the menu bar.");
    auto chosen = heard_of<from_window::MenuBarChosen>(stage.script, stage.session, "the menu choice");
    if (!chosen) return no_answer(stage);
    return fmt::format("the menu bar shows the program's menus; the user chose {} and Vessa heard item {}",
                       menu_path(entries, chosen->id), chosen->id);
}

tl::expected<std::string, std::string> tour_menu(TourStage& stage) {
    if (person_acts(stage)) return menu_by_person(stage);
    auto user = stage.script.user();
    if (!user) return fmt::format("skipped, with no user to choose from a menu ({})", user.error());
    stage.script.service().send(stage.session, to_window::SetMenuBar{menu_bar()});
    auto shown = until_on_screen<bool>(stage.script, "menu bar", [&]() -> tl::expected<std::optional<bool>, std::string> {
        auto bar = (*user)->ask({"menu-bar"});
        if (!bar) return tl::unexpected(bar.error());
        // No words or "none" means that the bar is not up yet, and the wait goes on. Choosing
        // before it shows would give the user nothing to choose from.
        if (bar->empty() || bar->front() == "none") return std::nullopt;
        return true;
    });
    if (!shown) return tl::unexpected(shown.error());
    // Item 13 is Find… in `menu_bar`, two menus deep, so the choice also tries a nested submenu.
    // The sentence below spells out its path, so the id, the list and the sentence must be changed
    // together.
    if (auto chosen = (*user)->choose_menu_item(13); !chosen) return tl::unexpected(chosen.error());
    auto chosen = heard_of<from_window::MenuBarChosen>(stage.script, stage.session, "the menu choice");
    if (!chosen) return tl::unexpected(chosen.error());
    return fmt::format("the menu bar shows the program's menus; the user chose Edit, Find, Find… and Vessa heard item {}",
                       chosen->id);
}

// The plays above are local to this source, so this table is how the rest of the program reaches
// them; a new play has to be added here. The tour's stages are not plays and are called directly.
std::vector<Play> service_plays() {
    return {
        {"file-dialogs", "ask for file dialogs of every kind: answered, cancelled and withdrawn by the user and Vessa",
         file_dialogs},
        {"quit-cancelled-then-allowed", "keep the app when the user quits first, let it go the second time",
         quit_cancelled_then_allowed},
        {"notifications", "post a notification the user clicks, and its reply action; schedule, remove, read and ask",
         notifications},
        {"menus", "set a menu bar the user chooses from, by item and by shortcut, and show context menus on right clicks",
         menus},
        {"notifications-come-and-go",
         "post notifications until one is posted, one is not (the server went away) and one is posted again; then end",
         notifications_come_and_go},
        {"notification-and-file-dialog",
         "open a window, post a notification and ask for a file dialog; end once the dialog is answered",
         notification_and_file_dialog},
    };
}

}  // namespace vessa_peer
