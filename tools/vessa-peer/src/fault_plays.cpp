#include "fault_plays.h"

#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <thread>

#include "log.h"
#include "play_kit.h"
#include "prompt_plays.h"
#include "window_plays.h"

namespace vessa_peer {
namespace {

using namespace play_kit;

constexpr const char* target = "vessa_peer::fault_plays";

// What a flood sends: as many messages as a careless service might in a burst.
constexpr int flood_size = 10'000;

// Vessa is killed here, as a crash or the user's kill would end it: no message says goodbye.
Result die(std::string_view when) {
    LOG_INFO(target, "Vessa dies", vessa::log::display("when", when));
    std::fflush(stderr);
    ::kill(::getpid(), SIGKILL);
    return tl::unexpected(std::string("Vessa outlived its own kill"));
}

// The user's sign that a play may go on: a file opened with the app.
Result user_sign(Script& script, SessionId session, std::string_view what) {
    return script.heard(session, what, [](const messages::FromWindow& m) { return std::holds_alternative<from_window::Opened>(m); })
        .map([](auto&&) {});
}

// The app carries out messages in order: once it answers this context menu (for a window that
// never was, so at once), it has carried out everything sent before.
Result carried_out(Script& script, SessionId session, std::uint64_t menu) {
    if (!script.service().send(session, to_window::ShowContextMenu{menu, 0xdead'0000'0000, {1, 1}, {}})) {
        return tl::unexpected(std::string("the app did not take the context menu"));
    }
    return script
        .heard(session, "the answer to the context menu that marks the order",
               [&](const messages::FromWindow& m) {
                   auto* closed = std::get_if<from_window::ContextMenuClosed>(&m);
                   return closed != nullptr && closed->menu == menu;
               })
        .map([](auto&&) {});
}

// Welcomes the first app and opens a window for it; then `then`.
Result with_window(Script& script, const PlaySettings& settings,
                   const std::function<Result(SessionId, std::uint64_t)>& then) {
    return with_welcomed(script, settings, [&](SessionId session) -> Result {
        auto window = open_window(script, session, shopping_list());
        if (!window) return tl::unexpected(window.error());
        if (auto ready = ready_to_resize(script, session, *window); !ready) return ready;
        return then(session, *window);
    });
}

// Sends `count` messages made by `make` as fast as the app's port takes them: a full queue is
// waited out, as a service's blocking send waits.
Result flood(Script& script, SessionId session, int count, const std::function<messages::ToWindow(int)>& make) {
    for (int i = 0; i < count; ++i) {
        auto bytes = messages::encode(make(i));
        if (!bytes) return tl::unexpected(std::string(messages::describe(bytes.error())));
        if (auto sent = script.service().send_quietly(session, *bytes); !sent) {
            return tl::unexpected(fmt::format("the app took {} messages of the flood, then: {}", i, sent.error()));
        }
    }
    LOG_INFO(target, "the flood is sent", vessa::log::display("messages", count));
    return {};
}

// A window; once the user gives the sign, `count` messages of `make`; once they are carried out
// and the user gives the sign again, the program ends.
Result flooding(Script& script, const PlaySettings& settings, const std::function<messages::ToWindow(std::uint64_t, int)>& make) {
    return with_window(script, settings, [&](SessionId session, std::uint64_t window) -> Result {
        LOG_INFO(target, "ready for the flood", vessa::log::display("window", window));
        if (auto sign = user_sign(script, session, "the user's sign to flood"); !sign) return sign;
        if (auto sent = flood(script, session, flood_size, [&](int i) { return make(window, i); }); !sent) return sent;
        if (auto done = carried_out(script, session, 1); !done) return done;
        LOG_INFO(target, "the flood is carried out", vessa::log::display("window", window));
        if (auto sign = user_sign(script, session, "the user's sign to end"); !sign) return sign;
        return end_program(script, session);
    });
}

// A window; once the user gives the sign, twice a flood of windows more, as fast as the app's port
// takes them, until the app goes (the user ends it meanwhile).
Result flood_windows(Script& script, const PlaySettings& settings) {
    return with_window(script, settings, [&](SessionId session, std::uint64_t window) -> Result {
        LOG_INFO(target, "ready for the flood", vessa::log::display("window", window));
        if (auto sign = user_sign(script, session, "the user's sign to flood"); !sign) return sign;
        // Refused by an app that is gone: what matters is that it goes.
        (void)flood(script, session, 2 * flood_size, [&](int i) {
            return messages::ToWindow(to_window::OpenWindow{window + 1 + static_cast<std::uint64_t>(i), shopping_list(), {99}});
        });
        return script.gone(session);
    });
}

// A window, then bytes that no sound service sends; the app must end by itself.
Result hostile_bytes(Script& script, const PlaySettings& settings, std::vector<std::uint8_t> bytes, mach_msg_id_t id) {
    return with_window(script, settings, [&](SessionId session, std::uint64_t) -> Result {
        if (!script.service().send_bytes(session, bytes, id)) return tl::unexpected(std::string("the app did not take the bytes"));
        return script.gone(session);
    });
}

// A file dialog whose one file type lists `count` empty extensions, a byte on the wire each and a
// string in memory.
messages::Bytes empty_extensions(std::size_t count) {
    to_window::OpenFileDialog dialog{1, std::nullopt,
                                     messages::file_dialog::OpenFile{messages::OpenOptions{{messages::FileType{"MARK", {}, {}}}, {}, {}, false}}};
    messages::Bytes bytes = *messages::encode(messages::ToWindow(dialog));
    const std::string mark = "\x04MARK";
    auto at = std::search(bytes.begin(), bytes.end(), mark.begin(), mark.end()) + static_cast<std::ptrdiff_t>(mark.size());
    messages::Bytes spliced(bytes.begin(), at);  // then the count of extensions, none, in place of `count`
    for (std::size_t left = count; ; left >>= 7) {
        spliced.push_back(static_cast<std::uint8_t>(left & 0x7f) | (left >= 0x80 ? 0x80 : 0));
        if (left < 0x80) break;
    }
    spliced.resize(spliced.size() + count, 0);
    spliced.insert(spliced.end(), at + 1, bytes.end());
    return spliced;
}

// A window, then `message`; the app must end by itself.
Result hostile_message(Script& script, const PlaySettings& settings, const messages::ToWindow& message) {
    return with_window(script, settings, [&](SessionId session, std::uint64_t) -> Result {
        auto bytes = messages::encode(message);
        if (!bytes) return tl::unexpected(std::string(messages::describe(bytes.error())));
        // Logged by its size only: a debug form of 100,000 entries helps nobody.
        if (!script.service().send_bytes(session, *bytes)) return tl::unexpected(std::string("the app did not take it"));
        return script.gone(session);
    });
}

messages::MenuEntry submenu(std::uint32_t id, std::optional<std::uint32_t> parent) {
    return {id, parent, messages::menu_entry_kind::Submenu{fmt::format("Menu {}", id), true}};
}

// `depth` submenus, each in the one before, and an item in the last.
std::vector<messages::MenuEntry> nested_menus(std::uint32_t depth) {
    std::vector<messages::MenuEntry> entries;
    for (std::uint32_t id = 1; id <= depth; ++id) entries.push_back(submenu(id, id == 1 ? std::nullopt : std::optional(id - 1)));
    // A named entry, not a temporary in push_back: GCC 12 at -O3 warns of the temporary's variant
    // being used uninitialized (maybe-uninitialized), which it is not.
    messages::MenuEntry deepest{depth + 1, depth, messages::menu_entry_kind::Item{messages::MenuItem{"Deepest", true, {}, {}, {}}}};
    entries.push_back(std::move(deepest));
    return entries;
}

// A few dozen entries whose repeated ids make every level hold each submenu of the level below
// twice over: as a tree, 2^40 entries.
std::vector<messages::MenuEntry> doubling_menus() {
    std::vector<messages::MenuEntry> entries{submenu(1, std::nullopt)};
    for (std::uint32_t id = 2; id <= 41; ++id) {
        entries.push_back(submenu(id, id - 1));
        entries.push_back(submenu(id, id - 1));
    }
    return entries;
}

// The words of the one view's window on the desktop.
tl::expected<std::vector<std::string>, std::string> only_window(Script& script) {
    auto user = script.user();
    if (!user) return tl::unexpected(user.error());
    auto views = (*user)->ask({"views"});
    if (!views) return tl::unexpected(views.error());
    if (views->size() != 1) return tl::unexpected(fmt::format("{} views instead of one", views->size()));
    return (*user)->ask({"window", views->front()});
}

// Messages of the transport's limits: a payload of exactly 64 KiB travels inline, one byte more
// out of line, and a large one grows the receive buffer. Each is a short SetTitle followed by
// zero bytes, which the app ignores, so the title shows what it carried out.
Result size_limits(Script& script, const PlaySettings& settings) {
    return with_window(script, settings, [&](SessionId session, std::uint64_t window) -> Result {
        std::uint64_t marker = 1;
        for (std::size_t size : {std::size_t{65'536}, std::size_t{65'537}, std::size_t{8} << 20}) {
            std::string title = fmt::format("A message of {} bytes", size);
            auto bytes = messages::encode(messages::ToWindow(to_window::View{window, messages::view_call::Window{messages::window_call::SetTitle{title}}}));
            if (!bytes) return tl::unexpected(std::string(messages::describe(bytes.error())));
            bytes->resize(size, 0);
            if (!script.service().send_bytes(session, *bytes)) return tl::unexpected("the app did not take " + title);
            if (auto done = carried_out(script, session, marker++); !done) return done;
            auto shown = only_window(script);
            if (!shown) return tl::unexpected(shown.error());
            if (shown->size() < 2 || (*shown)[1] != title) {
                return tl::unexpected(fmt::format("after {} the window's title is {}", title, shown->size() < 2 ? "none" : (*shown)[1]));
            }
            LOG_INFO(target, "the message is carried out", vessa::log::display("bytes", size));
        }
        return end_program(script, session);
    });
}

// Numbers that name nothing: calls on a prompt, dialog, notification, key and window that never
// were, a context menu on a window that never was and a file dialog whose parent never was.
// The requests among them are answered once each; the rest changes nothing.
Result wrong_ids(Script& script, const PlaySettings& settings) {
    return with_window(script, settings, [&](SessionId session, std::uint64_t) -> Result {
        constexpr std::uint64_t nothing = 4242;
        auto& service = script.service();
        std::vector<messages::ToWindow> sent{
            to_window::Prompt{nothing, messages::prompt_call::SetCursor{messages::PromptCursor::Wait}},
            to_window::HidePrompt{nothing},
            to_window::CloseFileDialog{nothing},
            to_window::RemoveNotification{"never posted"},
            to_window::KeyReplied{nothing, true},
            to_window::View{nothing, messages::view_call::Window{messages::window_call::Close{}}},
            to_window::PictureShown{nothing, {10, 10}},
            to_window::ShowContextMenu{77, nothing, {10, 10}, {}},
            to_window::OpenFileDialog{78, nothing, messages::file_dialog::OpenFile{}},
        };
        for (const auto& message : sent) {
            if (!service.send(session, message)) return tl::unexpected("the app did not take " + messages::debug_form(message));
        }
        if (auto done = carried_out(script, session, 79); !done) return done;
        LOG_INFO(target, "the wrong numbers are sent");
        // The user answers the dialog, which showed without a parent.
        auto answered = script.heard(session, "the file dialog's answer", [](const messages::FromWindow& m) {
            auto* closed = std::get_if<from_window::FileDialogClosed>(&m);
            return closed != nullptr && closed->dialog == 78;
        });
        if (!answered) return tl::unexpected(answered.error());
        if (auto sign = user_sign(script, session, "the user's sign to end"); !sign) return sign;
        return end_program(script, session);
    });
}

// A prompt number that shows already, asked for again: one dialog, and the second request
// dropped unanswered.
Result prompt_twice(Script& script, const PlaySettings& settings) {
    return with_window(script, settings, [&](SessionId session, std::uint64_t) -> Result {
        auto prompt = show_confirmation(script, session, {.message = "Delete the shopping list?", .confirm = "Delete"},
                                        {400, 160});
        if (!prompt) return tl::unexpected(prompt.error());
        const auto* known = script.service().session(session);
        std::uint32_t context = known->prompts.at(*prompt).context;
        if (!script.service().send(session, to_window::ShowPrompt{*prompt, {300, 120}, {context}})) {
            return tl::unexpected(std::string("the app did not take the second prompt"));
        }
        if (auto done = carried_out(script, session, 1); !done) return done;
        LOG_INFO(target, "the prompt is asked for twice", vessa::log::display("prompt", *prompt));
        if (auto sign = user_sign(script, session, "the user's sign to end"); !sign) return sign;
        return end_program(script, session);
    });
}

// A window number that is open already, asked for again: one window, and the second request
// refused at once.
Result window_twice(Script& script, const PlaySettings& settings) {
    return with_window(script, settings, [&](SessionId session, std::uint64_t window) -> Result {
        if (!script.service().send(session, to_window::OpenWindow{window, shopping_list(), {99}})) {
            return tl::unexpected(std::string("the app did not take the second window"));
        }
        if (auto done = carried_out(script, session, 1); !done) return done;
        LOG_INFO(target, "the window is asked for twice", vessa::log::display("window", window));
        if (auto sign = user_sign(script, session, "the user's sign to end"); !sign) return sign;
        return end_program(script, session);
    });
}

Result die_in_resize(Script& script, const PlaySettings& settings) {
    return with_window(script, settings, [&](SessionId session, std::uint64_t window) -> Result {
        int fenced_before = script.service().session(session)->windows.at(window).fenced_reports;
        // Vessa never draws: the resize waits until Vessa dies.
        script.service().answers().draw_time = std::nullopt;
        LOG_INFO(target, "the window is ready to be resized", vessa::log::display("window", window));
        auto fenced = script.heard(session, "a held resize", [&](const messages::FromWindow&) {
            const auto* s = script.service().session(session);
            auto found = s->windows.find(window);
            return found != s->windows.end() && found->second.fenced_reports > fenced_before;
        });
        if (!fenced) return tl::unexpected(fenced.error());
        return die("the window process waits for the picture of a resize");
    });
}

Result die_with_dialogs(Script& script, const PlaySettings& settings) {
    return with_window(script, settings, [&](SessionId session, std::uint64_t window) -> Result {
        if (!script.service().send(session, to_window::OpenFileDialog{1, window, messages::file_dialog::OpenFile{}})) {
            return tl::unexpected(std::string("the app did not take the file dialog"));
        }
        auto prompt = show_confirmation(script, session, {.message = "Keep the list?"}, {400, 160});
        if (!prompt) return tl::unexpected(prompt.error());
        auto user = script.user();
        if (!user) return tl::unexpected(user.error());
        // The dialog was asked for before the prompt, so it shows by now.
        auto dialogs = (*user)->ask({"file-dialogs"});
        if (!dialogs) return tl::unexpected(dialogs.error());
        if (dialogs->empty()) return tl::unexpected(std::string("no file dialog shows"));
        return die("a file dialog and a prompt show");
    });
}

Result die_with_notifications_queued(Script& script, const PlaySettings& settings) {
    return with_welcomed(script, settings, [&](SessionId session) -> Result {
        for (std::uint64_t post = 1; post <= 5; ++post) {
            messages::Notification notification{.id = fmt::format("note {}", post), .title = "Lunch"};
            if (!script.service().send(session, to_window::PostNotification{post, notification, std::nullopt})) {
                return tl::unexpected(std::string("the app did not take a notification"));
            }
        }
        if (!script.service().send(session, to_window::RequestNotificationPermission{9})) {
            return tl::unexpected(std::string("the app did not take the permission request"));
        }
        auto user = script.user();
        if (!user) return tl::unexpected(user.error());
        // The posts wait for the user's permission, which the desktop asks for and nobody gives.
        auto give_up = std::chrono::steady_clock::now() + script.limit();
        while (true) {
            auto prompts = (*user)->ask({"permission-prompts"});
            if (!prompts) return tl::unexpected(prompts.error());
            if (!prompts->empty() && prompts->front() != "0") break;
            if (std::chrono::steady_clock::now() > give_up) return tl::unexpected(std::string("no permission prompt showed"));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return die("notifications wait for the user's permission");
    });
}

// The X windows that VESSA_PEER_TAKE_OVER names, as decimal ids separated by spaces.
std::vector<std::uint32_t> windows_to_take_over() {
    std::vector<std::uint32_t> windows;
    const char* named = std::getenv("VESSA_PEER_TAKE_OVER");
    std::istringstream words(named != nullptr ? named : "");
    for (std::uint32_t window = 0; words >> window;) windows.push_back(window);
    return windows;
}

// A window for each X window of another client that VESSA_PEER_TAKE_OVER names, each such window
// named as the layer context of its own; ends once the user has closed them all.
Result take_over_windows(Script& script, const PlaySettings& settings) {
    auto named = windows_to_take_over();
    if (named.empty()) return tl::unexpected(std::string("VESSA_PEER_TAKE_OVER names no window"));
    return with_welcomed(script, settings, [&](SessionId session) -> Result {
        std::vector<std::uint64_t> windows;
        for (std::uint32_t context : named) {
            auto window = open_window(script, session, shopping_list(), context);
            if (!window) return tl::unexpected(window.error());
            if (auto ready = ready_to_resize(script, session, *window); !ready) return ready;
            windows.push_back(*window);
        }
        LOG_INFO(target, "windows name other clients' windows as their layers", vessa::log::display("windows", windows.size()));
        for (std::uint64_t window : windows) {
            auto closed = script.heard(session, "the window's close", [&](const messages::FromWindow& m) {
                auto* closed = std::get_if<from_window::WindowClosed>(&m);
                return closed != nullptr && closed->window == window;
            });
            if (!closed) return tl::unexpected(closed.error());
        }
        return end_program(script, session);
    });
}

// Two windows; a context menu on the first, which Vessa then closes: the menu is answered, closed
// with nothing chosen. Then a context menu on the second, which still shows as the program ends.
Result context_menu_of_closed_window(Script& script, const PlaySettings& settings) {
    return with_welcomed(script, settings, [&](SessionId session) -> Result {
        std::vector<std::uint64_t> windows;
        for (int i = 0; i < 2; ++i) {
            auto window = open_window(script, session, shopping_list());
            if (!window) return tl::unexpected(window.error());
            if (auto ready = ready_to_resize(script, session, *window); !ready) return ready;
            windows.push_back(*window);
        }
        std::vector<messages::MenuEntry> entries{{1, std::nullopt, messages::menu_entry_kind::Item{messages::MenuItem{"Cut", true, {}, {}, {}}}}};
        auto& service = script.service();
        if (!service.send(session, to_window::ShowContextMenu{1, windows[0], {20, 20}, entries}) ||
            !service.call(session, windows[0], messages::window_call::Close{})) {
            return tl::unexpected(std::string("the app did not take the menu or the close"));
        }
        auto answered = script.heard(session, "the answer to the menu of the closed window", [](const messages::FromWindow& m) {
            auto* closed = std::get_if<from_window::ContextMenuClosed>(&m);
            return closed != nullptr && closed->menu == 1;
        });
        if (!answered) return tl::unexpected(answered.error());
        LOG_INFO(target, "the menu of the closed window is answered");
        if (!service.send(session, to_window::ShowContextMenu{2, windows[1], {20, 20}, entries})) {
            return tl::unexpected(std::string("the app did not take the second menu"));
        }
        if (auto done = carried_out(script, session, 3); !done) return done;
        LOG_INFO(target, "a context menu shows as the program ends");
        return end_program(script, session);
    });
}

// A window and a file dialog over it that starts in `folder`, which no dialog can show; served
// until the app goes (the user ends it while the dialog shows).
Result file_dialog_in(Script& script, const PlaySettings& settings, std::string folder) {
    return with_window(script, settings, [&](SessionId session, std::uint64_t window) -> Result {
        messages::OpenOptions options;
        options.initial_folder = folder;
        if (!script.service().send(session, to_window::OpenFileDialog{1, window, messages::file_dialog::OpenFile{options}})) {
            return tl::unexpected(std::string("the app did not take the file dialog"));
        }
        if (auto done = carried_out(script, session, 2); !done) return done;
        LOG_INFO(target, "a file dialog of a folder that no dialog shows is asked for");
        return script.gone(session);
    });
}

// Windows of sizes that no desktop holds: one 65,536 points wide, which opens made smaller, and
// one of each size that names no window, each refused. Then frames and size limits of such sizes
// for the window that opened, each answered as a frame request is; then the program ends.
Result window_sizes(Script& script, const PlaySettings& settings) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    return with_welcomed(script, settings, [&](SessionId session) -> Result {
        auto config = shopping_list();
        config.size = messages::Size{65'536, 400};
        auto window = open_window(script, session, config);
        if (!window) return tl::unexpected(window.error());
        for (messages::Size size : {messages::Size{nan, 400}, {640, inf}, {-5, 400}, {0, 0}}) {
            config.size = size;
            if (auto refused = open_window(script, session, config); refused) {
                return tl::unexpected(fmt::format("a window of {} × {} opened", size.width, size.height));
            }
        }
        for (messages::Size size : {messages::Size{nan, 300}, {100'000, 300}, {-inf, 300}}) {
            if (!script.service().call(session, *window, messages::window_call::SetFrame{{{0, 0}, size}, std::nullopt})) {
                return tl::unexpected(std::string("the app did not take the frame"));
            }
        }
        if (!script.service().call(session, *window, messages::window_call::SetMinSize{messages::Size{nan, 10}}) ||
            !script.service().call(session, *window, messages::window_call::SetMaxSize{messages::Size{70'000, 70'000}})) {
            return tl::unexpected(std::string("the app did not take the size limits"));
        }
        if (auto done = carried_out(script, session, 1); !done) return done;
        LOG_INFO(target, "windows of sizes that no desktop holds are asked for");
        return end_program(script, session);
    });
}

// 10,000 title changes of the window; the last one holds.
messages::ToWindow title_call(std::uint64_t window, int i) {
    return to_window::View{window, messages::view_call::Window{messages::window_call::SetTitle{fmt::format("Title {}", i + 1)}}};
}

}  // namespace

std::vector<Play> fault_plays() {
    using Bytes = std::vector<std::uint8_t>;
    std::vector<Play> all{
        {"take-over-windows",
         "open a window for each X window of another client that VESSA_PEER_TAKE_OVER names, with it as its layers; "
         "end once the user closed them",
         take_over_windows},
        {"context-menu-window-closes",
         "open two windows; show a context menu on the first and close that window; end with a menu on the second",
         context_menu_of_closed_window},
        {"file-dialog-long-folder",
         "open a window and a file dialog in a folder whose name is 300 bytes long; serve until the app goes",
         [](Script& s, const PlaySettings& p) { return file_dialog_in(s, p, "/tmp/" + std::string(300, 'f')); }},
        {"window-sizes", "open windows and set frames of sizes that no desktop holds (65,536 wide, NaN, infinite, "
                         "negative, zero), then end",
         window_sizes},
        {"die-before-welcome", "hear the first program app's hello, then die",
         [](Script& script, const PlaySettings& settings) -> Result {
             if (auto opened = script.open(settings.launch); !opened) return opened;
             auto said = script.hello();
             if (!said) return tl::unexpected(said.error());
             return die("the hello is heard");
         }},
        {"die-with-windows", "open two windows, then die",
         [](Script& script, const PlaySettings& settings) {
             return with_welcomed(script, settings, [&](SessionId session) -> Result {
                 for (int i = 0; i < 2; ++i) {
                     if (auto window = open_window(script, session, shopping_list()); !window) return tl::unexpected(window.error());
                 }
                 return die("two windows are open");
             });
         }},
        {"die-in-resize", "open a window and die once the user's resize waits for its picture", die_in_resize},
        {"die-with-dialogs", "open a window, a file dialog and a prompt over it, then die", die_with_dialogs},
        {"die-with-notifications-queued", "post notifications that wait for the user's permission, then die",
         die_with_notifications_queued},
        {"flood-view-calls", "open a window; on the user's sign change its title 10,000 times; end on the next sign",
         [](Script& script, const PlaySettings& settings) { return flooding(script, settings, title_call); }},
        {"flood-windows", "open a window; on the user's sign ask for 20,000 windows more, until the app goes", flood_windows},
        {"flood-key-replies", "open a window; on the user's sign reply to 10,000 keys never sent; end on the next sign",
         [](Script& script, const PlaySettings& settings) {
             return flooding(script, settings, [](std::uint64_t, int i) {
                 return messages::ToWindow(to_window::KeyReplied{static_cast<std::uint64_t>(i), true});
             });
         }},
        {"flood-unknown-windows",
         "open a window; on the user's sign send 10,000 calls for windows that never were; end on the next sign",
         [](Script& script, const PlaySettings& settings) {
             return flooding(script, settings, [](std::uint64_t window, int i) {
                 return i % 2 == 0 ? title_call(window + 1000 + static_cast<std::uint64_t>(i), i)
                                   : messages::ToWindow(to_window::View{window + 1000 + static_cast<std::uint64_t>(i),
                                                                        messages::view_call::Window{messages::window_call::Close{}}});
             });
         }},
        {"size-limits", "open a window; set its title in messages of 64 KiB, 64 KiB and a byte, and 8 MiB", size_limits},
        {"wrong-ids", "open a window; send calls and requests whose numbers name nothing; end on the user's sign", wrong_ids},
        {"prompt-twice", "open a window and a prompt, and ask for the same prompt number again; end on the user's sign",
         prompt_twice},
        {"window-twice", "open a window and ask for the same window number again; end on the user's sign", window_twice},
        {"menu-bar-64-deep", "open a window and set a menu bar of 64 nested submenus; end on the user's sign",
         [](Script& script, const PlaySettings& settings) {
             return with_window(script, settings, [&](SessionId session, std::uint64_t) -> Result {
                 if (!script.service().send_bytes(session, *messages::encode(messages::ToWindow(to_window::SetMenuBar{nested_menus(64)})))) {
                     return tl::unexpected(std::string("the app did not take the menu bar"));
                 }
                 if (auto done = carried_out(script, session, 1); !done) return done;
                 LOG_INFO(target, "the menu bar is set");
                 if (auto sign = user_sign(script, session, "the user's sign to end"); !sign) return sign;
                 return end_program(script, session);
             });
         }},
        {"menu-bar-65-deep", "open a window and set a menu bar of 65 nested submenus",
         [](Script& s, const PlaySettings& p) { return hostile_message(s, p, to_window::SetMenuBar{nested_menus(65)}); }},
        {"menu-bar-100000-deep", "open a window and set a menu bar of 100,000 nested submenus",
         [](Script& s, const PlaySettings& p) { return hostile_message(s, p, to_window::SetMenuBar{nested_menus(100'000)}); }},
        {"context-menu-100000-deep", "open a window and show a context menu of 100,000 nested submenus on it",
         [](Script& s, const PlaySettings& p) {
             return hostile_message(s, p, to_window::ShowContextMenu{1, 1, {10, 10}, nested_menus(100'000)});
         }},
        {"menu-bar-doubling", "open a window and set a menu bar of 81 entries that repeat ids to make 2^40",
         [](Script& s, const PlaySettings& p) { return hostile_message(s, p, to_window::SetMenuBar{doubling_menus()}); }},
        {"empty-texts-16-mib", "open a window, then send a file dialog of 16 MiB of empty extensions",
         [](Script& s, const PlaySettings& p) { return hostile_bytes(s, p, empty_extensions(std::size_t{16} << 20), protocol_version); }},
        {"empty-texts-128-mib", "open a window, then send a file dialog of 128 MiB of empty extensions",
         [](Script& s, const PlaySettings& p) { return hostile_bytes(s, p, empty_extensions(std::size_t{128} << 20), protocol_version); }},
        // A case index 5 bytes long whose last byte holds bits beyond 32.
        {"garbage", "open a window, then send bytes that are no message",
         [](Script& s, const PlaySettings& p) { return hostile_bytes(s, p, Bytes{0xff, 0xff, 0xff, 0xff, 0xff, 0x13}, protocol_version); }},
        {"empty-message", "open a window, then send a message without a byte",
         [](Script& s, const PlaySettings& p) { return hostile_bytes(s, p, Bytes{}, protocol_version); }},
        // SetMenuBar with a count of 2^64 - 1 entries and none.
        {"huge-count", "open a window, then send a menu bar that claims 2^64 - 1 entries",
         [](Script& s, const PlaySettings& p) {
             return hostile_bytes(s, p, Bytes{0x09, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}, protocol_version);
         }},
        // View { window: 1, Window(SetTitle) } with a title of 2^62 bytes and none.
        {"huge-text", "open a window, then send a title that claims 2^62 bytes",
         [](Script& s, const PlaySettings& p) {
             return hostile_bytes(s, p, Bytes{0x03, 0x01, 0x05, 0x01, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x40},
                                  protocol_version);
         }},
        {"another-version-later", "open a window, then speak window protocol 10",
         [](Script& s, const PlaySettings& p) {
             return hostile_bytes(s, p, *messages::encode(messages::ToWindow(to_window::ReadNotificationPermission{})), protocol_version + 1);
         }},
    };
    return all;
}

}  // namespace vessa_peer
