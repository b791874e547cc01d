// The control channel's table: every request, the `Desktop` call or setting it mirrors, how its
// words are read and how its answer is written.

#include "requests.h"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "debug_text.h"
#include "ui/fence_ports.h"

namespace headless::requests {
namespace {

using control::Kind;

// --- Reading words ---

template <typename T>
using Read = tl::expected<T, std::string>;

// Takes plain decimal digits and nothing else. std::from_chars skips no spaces and accepts no plus
// sign, and no minus for an unsigned type. The comparison with the end of the text refuses a
// number with a tail: "12a" parses as 12 but stops at the "a". A value that does not fit 64 bits
// is refused through the error code.
Read<std::uint64_t> number(const std::string& text) {
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return tl::unexpected("not a number: " + vessa::quoted(text));
    }
    return value;
}

Read<std::uint32_t> number32(const std::string& text) {
    // The range is tested before the cast, since narrowing would wrap: 4294967297 would turn into
    // 1 and name another item. 4294967295 still passes. An error from number goes through map
    // unchanged.
    auto value = number(text);
    if (value && *value > UINT32_MAX) return tl::unexpected("too large: " + text);
    return value.map([](std::uint64_t v) { return static_cast<std::uint32_t>(v); });
}

// Works as number does, but accepts a leading minus: "-3" is read, "+3" is not.
Read<std::int64_t> signed_number(const std::string& text) {
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return tl::unexpected("not a number: " + vessa::quoted(text));
    }
    return value;
}

// Reads a text position for select. Negative values within 32 bits pass, so whether a position
// lies in the text is left to Desktop::select. 2147483648 is one past the largest value and is
// refused before the cast.
Read<std::int32_t> offset(const std::string& text) {
    auto value = signed_number(text);
    if (value && (*value < INT32_MIN || *value > INT32_MAX)) return tl::unexpected("out of range: " + text);
    return value.map([](std::int64_t v) { return static_cast<std::int32_t>(v); });
}

// std::from_chars reads "inf" and "nan" as numbers, so finiteness is tested separately; sizes and
// positions built from this are then finite. Exponents are accepted, so "1e3" is 1000, while
// "1e400" fails as out of range.
Read<double> real(const std::string& text) {
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return tl::unexpected("not a finite number: " + vessa::quoted(text));
    }
    return value;
}

// The two spellings mean the same wherever a flag is read, whatever the usage text shows, so a
// setting written on|off also takes true. Matching is exact, so "True" is refused. Answers are
// written by flag, with true and false.
Read<bool> boolean(const std::string& text) {
    if (text == "true" || text == "on") return true;
    if (text == "false" || text == "off") return false;
    return tl::unexpected("not true or false: " + vessa::quoted(text));
}

// Names of an enumeration's values, in the order of the values.
template <typename E, std::size_t N>
struct Names {
    // A name's position is the numeric value, so this works for enumerations that count up from 0
    // without gaps. Inserting or moving an enumerator without the same change here shifts the
    // words after it, and the compiler does not notice.
    std::array<const char*, N> names;
    // An out-of-range value gives "unknown" rather than a read past the array. A negative one
    // becomes a very large index in the cast and ends up there too.
    [[nodiscard]] std::string of(E value) const {
        auto index = static_cast<std::size_t>(value);
        return index < N ? names[index] : "unknown";
    }
    // The inverse of of: the index of the matching word becomes the value. On failure the message
    // lists the accepted words, for brightnesses "not one of light, dark", so the person typing
    // need not look them up.
    [[nodiscard]] Read<E> read(const std::string& text) const {
        for (std::size_t i = 0; i < N; ++i) {
            if (text == names[i]) return static_cast<E>(i);
        }
        std::string known;
        for (const char* name : names) known += std::string(known.empty() ? "" : ", ") + name;
        return tl::unexpected("not one of " + known + ": " + vessa::quoted(text));
    }
};
// Takes N from the number of arguments, so the array cannot be left with null entries at its end.
// The outer braces are for Names, the inner ones for its std::array.
template <typename E, typename... Name>
Names<E, sizeof...(Name)> names(Name... each) {
    return {{each...}};
}

const auto key_types = names<ui::KeyEventType>("down", "up", "repeat");
const auto pointer_kinds = names<ui::PointerEventKind>(
    "added", "removed", "enter", "exit", "hover", "down", "move", "up", "cancel", "scroll", "scroll-inertia-cancel",
    "scale", "pan-zoom-start", "pan-zoom-update", "pan-zoom-end");
// pointer_event casts the value found here to the eight-bit device_kind of the event, so the order
// matters there as well.
const auto pointer_devices = names<ui::PointerDeviceKind>("touch", "mouse", "stylus", "inverted-stylus", "trackpad");
const auto drag_phases = names<ui::DragPhase>("entered", "updated", "exited", "dropped");
const auto brightnesses = names<ui::Brightness>("light", "dark");
// "nothing" is an action in its own right. The word "none", which withdraws the choice, is left
// out here and handled by set-title-bar-double-click-action.
const auto title_bar_actions = names<ui::TitleBarAction>("maximize", "minimize", "nothing");
const auto lifecycles = names<ui::AppLifecycleState>("detached", "resumed", "inactive", "hidden", "paused");
// Used in both directions: the notification-permission setting reads these words and the
// permission request writes them, so an answer can be given back as a setting.
const auto permissions = names<ui::PermissionState>("granted", "denied", "not-asked");
const auto dialog_kinds = names<FileDialogKind>("open-file", "open-files", "open-folder", "save-file");
const auto checks = names<ui::MenuCheck>("plain", "checkbox", "radio");
const auto levels = names<ui::WindowLevel>("normal", "always-on-top", "always-on-bottom");
// system_bars_word puts "none", "shown" and "released" in the same place as these names, so a new
// name must differ from those three.
const auto bar_behaviors = names<ui::SystemBarsBehavior>("hidden-until-swipe", "transient-until-swipe");
const auto text_actions = names<ui::TextInputAction>("none", "unspecified", "done", "go", "search", "send", "next",
                                                      "previous", "continue-action", "join", "route",
                                                      "emergency-call", "newline");
const auto text_kinds = names<ui::TextInputKind>("text", "multiline", "number", "phone", "datetime", "email-address",
                                                  "url", "visible-password", "name", "street-address", "none",
                                                  "web-search", "twitter");
const auto capitalizations = names<ui::TextCapitalization>("words", "sentences", "characters", "none");
const auto provided_items = names<ui::ProvidedMenuItem>(
    "about", "services", "hide", "hide-others", "show-all", "quit", "minimize", "zoom", "toggle-full-screen",
    "bring-all-to-front", "undo", "redo", "cut", "copy", "paste", "select-all", "delete");
const auto cursors = names<ui::SystemCursor>(
    "none", "basic", "click", "forbidden", "wait", "progress", "context-menu", "help", "text", "vertical-text", "cell",
    "precise", "move", "grab", "grabbing", "no-drop", "alias", "copy", "disappearing", "all-scroll",
    "resize-left-right", "resize-up-down", "resize-up-left-down-right", "resize-up-right-down-left", "resize-up",
    "resize-down", "resize-left", "resize-right", "resize-up-left", "resize-up-right", "resize-down-left",
    "resize-down-right", "resize-column", "resize-row", "zoom-in", "zoom-out");

// A kind other than Critical is reported as informational, including one added later.
std::string attention_kind(ui::AttentionKind kind) {
    return kind == ui::AttentionKind::Critical ? "critical" : "informational";
}

// Pairs of a name and its value from `from` on; `take` reads one and says why not.
Read<void> options(const Words& args, std::size_t from,
                   const std::function<Read<void>(const std::string& name, const std::string& value)>& take) {
    // The first test keeps the unsigned subtraction from wrapping. With 2 words and from at 4, the
    // difference would be a huge even number, and the missing words would pass as an empty list of
    // options.
    if (args.size() < from || (args.size() - from) % 2 != 0) return tl::unexpected(std::string("options are pairs: NAME VALUE"));
    // Pairs are taken from left to right and the first refusal ends the loop. What take stored
    // before that stays in the caller's object, so the callers build into a local and drop it on
    // an error.
    for (std::size_t i = from; i < args.size(); i += 2) {
        if (auto taken = take(args[i], args[i + 1]); !taken) return taken;
    }
    return {};
}

// Keeps the order and any duplicates. No pairs at all is valid and gives an empty vector, which
// answer-file-dialog uses for a cancelled dialog and drag for a drag without items.
Read<std::vector<ui::Pick>> picks(const Words& args, std::size_t from) {
    std::vector<ui::Pick> picked;
    auto read = options(args, from, [&](const std::string& kind, const std::string& text) -> Read<void> {
        if (kind == "path") {
            picked.push_back(ui::Pick::of_path(text));
        } else if (kind == "url") {
            picked.push_back(ui::Pick::of_url(text));
        } else {
            return tl::unexpected(std::string("picks are pairs: path TEXT or url TEXT"));
        }
        return {};
    });
    if (!read) return tl::unexpected(read.error());
    return picked;
}

// --- Writing answers ---

std::string flag(bool value) { return value ? "true" : "false"; }
// fmt writes the shortest decimal that reads back as the same double, so 0.1 stays 0.1 and real
// recovers the exact value. An infinite value comes out as "inf", which real refuses.
std::string num(double value) { return fmt::format("{}", value); }
// Strings are passed on as they are. Other types go through fmt, so T must be something fmt can
// format; the branch is chosen at compile time, so each type compiles just its own.
template <typename T>
std::string text_or_none(const std::optional<T>& value) {
    if (!value) return "none";
    if constexpr (std::is_same_v<T, std::string>) {
        return *value;
    } else {
        return fmt::format("{}", *value);
    }
}

// The answer is a flat run of words, so their order here is the format that a reader of the answer
// depends on.
void add(Words& out, std::initializer_list<std::string> words) { out.insert(out.end(), words); }
// Four words when there is a rectangle, one when there is none. A reader must look at the first
// word before counting on. The last two numbers are a width and a height, not the right and bottom
// edges.
void add_rect(Words& out, const std::optional<ui::Rect>& rect) {
    if (!rect) {
        out.emplace_back("none");
        return;
    }
    add(out, {num(rect->origin.x), num(rect->origin.y), num(rect->size.width), num(rect->size.height)});
}
// Two words or the single word "none", by the same rule as add_rect.
void add_size(Words& out, const std::optional<ui::Size>& size) {
    if (!size) {
        out.emplace_back("none");
        return;
    }
    add(out, {num(size->width), num(size->height)});
}
// The order is left, top, right, bottom, the L T R B of the metrics usage text.
void add_insets(Words& out, const ui::Insets& insets) {
    add(out, {num(insets.left), num(insets.top), num(insets.right), num(insets.bottom)});
}

// Joins the logical key and the held modifiers into one word, in a fixed order whatever the
// application used: key 99 with shift and meta becomes "99+meta+shift". An equal shortcut thus
// gives an equal word, which can be compared as text.
std::string shortcut_word(const std::optional<ui::MenuShortcut>& shortcut) {
    if (!shortcut) return "none";
    std::string word = std::to_string(shortcut->logical);
    if (shortcut->meta) word += "+meta";
    if (shortcut->control) word += "+control";
    if (shortcut->alt) word += "+alt";
    if (shortcut->shift) word += "+shift";
    return word;
}

// Writes the dimensions alone, such as "64x32". Two different images of one size give the same
// word.
std::string image_word(const std::optional<ui::Image>& image) {
    if (!image) return "none";
    return fmt::format("{}x{}", image->width, image->height);
}

// Flattens the menu tree depth first. A submenu has no count; its children follow it and "end"
// closes the submenu opened last. Submenu 1 "File" holding just separator 2 becomes: submenu 1
// File true separator 2 end. An empty submenu still gets its "end".
void add_menu(Words& out, const std::vector<ui::MenuEntry>& entries) {
    for (const auto& entry : entries) {
        if (const auto* submenu = std::get_if<ui::MenuSubmenu>(&entry.kind)) {
            add(out, {"submenu", std::to_string(submenu->id), submenu->label, flag(submenu->enabled)});
            add_menu(out, submenu->children);
            out.emplace_back("end");
        } else if (const auto* item = std::get_if<ui::MenuItem>(&entry.kind)) {
            add(out, {"item", std::to_string(item->id), item->label, flag(item->enabled), checks.of(item->check),
                      std::to_string(item->state), shortcut_word(item->shortcut), image_word(item->icon)});
        } else if (const auto* provided = std::get_if<ui::MenuProvided>(&entry.kind)) {
            add(out, {"provided", std::to_string(provided->id), provided_items.of(provided->item),
                      flag(provided->enabled)});
        } else {
            // Takes what is left to be a separator. If the variant gains another kind without a
            // branch above, std::get throws std::bad_variant_access here.
            add(out, {"separator", std::to_string(std::get<ui::MenuSeparator>(entry.kind).id)});
        }
    }
}

// The leading count tells a reader where the list stops. Each type is then three words, with the
// lists joined by commas. "Images" with png and jpg and no MIME types gives: 1, "Images",
// "png,jpg" and an empty word, which keeps the three places filled.
void add_types(Words& out, const std::vector<ui::FileType>& types) {
    out.push_back(std::to_string(types.size()));
    for (const auto& type : types) {
        std::string extensions, mimes;
        for (const auto& e : type.extensions) extensions += (extensions.empty() ? "" : ",") + e;
        for (const auto& m : type.mime_types) mimes += (mimes.empty() ? "" : ",") + m;
        add(out, {type.label, extensions, mimes});
    }
}

// Starts with what dialogs of each kind have and then adds what depends on the options type.
// Open-file and open-files give writable and types, open-folder gives writable alone, and
// save-file gives suggested-name and types.
void add_dialog(Words& out, const FileDialogState& dialog) {
    add(out, {"dialog", std::to_string(dialog.number), dialog_kinds.of(dialog.kind), "parent", text_or_none(dialog.parent)});
    std::visit(
        [&](const auto& options) {
            using O = std::decay_t<decltype(options)>;
            add(out, {"initial-folder", text_or_none(options.initial_folder), "confirm-label",
                      text_or_none(options.confirm_label)});
            // The visitor is compiled once for each options type. With if constexpr the branch not
            // taken is dropped, so a member has to exist only in the types that print it.
            if constexpr (!std::is_same_v<O, ui::SaveOptions>) {
                add(out, {"writable", flag(options.writable)});
            } else {
                add(out, {"suggested-name", text_or_none(options.suggested_name)});
            }
            if constexpr (!std::is_same_v<O, ui::FolderOptions>) {
                out.emplace_back("types");
                add_types(out, options.types);
            }
        },
        dialog.options);
}

// The number of actions comes before them, as notifications follow one another in one answer
// without a separator. Each action adds three words, the last being "none" when it takes no reply.
void add_notification(Words& out, const ui::Notification& n) {
    add(out, {"notification", n.id, n.title, text_or_none(n.body), "silent", flag(n.silent), "image",
              image_word(n.image), "actions", std::to_string(n.actions.size())});
    for (const auto& action : n.actions) add(out, {action.id, action.label, text_or_none(action.reply_placeholder)});
}

// Tells four cases apart: no value gives "none", the bool gives "shown" or "released", and the
// other alternative gives the behavior's name. &* is there because std::get_if wants a pointer to
// the variant inside the optional.
std::string system_bars_word(const WindowState& window) {
    if (!window.system_bars) return "none";
    if (const auto* shown = std::get_if<bool>(&*window.system_bars)) return *shown ? "shown" : "released";
    return bar_behaviors.of(std::get<ui::SystemBarsBehavior>(*window.system_bars));
}

// --- Building entries ---

Answerer done(bool found, std::string missing) {
    // The action has already run by the time this is called; the answerer merely carries the
    // outcome. The text in missing is used only when found is false, so actions that have no
    // failure to report pass {} for it.
    if (found) return [] { return Reply(Words{}); };
    return [missing = std::move(missing)] { return Reply(tl::unexpected(missing)); };
}

// The reason is moved into the closure because the answerer may be run after the handler has
// returned. Running it copies the reason, so it can be run again with the same reply.
Answerer refused(std::string reason) {
    return [reason = std::move(reason)] { return Reply(tl::unexpected(reason)); };
}

// Fixes the words while the request is being handled, as an action's result such as a new view
// number should be. A read uses reader instead and collects its words later.
Answerer answer(Words words) {
    return [words = std::move(words)] { return Reply(words); };
}

std::string missing_view(std::uint64_t view) { return "no view " + std::to_string(view); }

// An entry that takes exactly `count` words (the checks of the words themselves are its own).
Entry entry(Kind kind, std::string name, std::string usage, std::string mirrors, std::size_t count,
            std::function<Answerer(Desktop&, const Words&)> serve) {
    Entry made;
    // name is copied here and not moved, since the closure below needs it for its message.
    // configure stays empty, and that is how headless::requests::configure knows to pass this
    // entry over.
    made.info = {name, kind, std::move(usage), std::move(mirrors)};
    made.serve = [name, count, serve = std::move(serve)](Desktop& desktop, const Words& args) {
        // Handlers made through here index their words without testing the size, so this check
        // must come before the call to serve. The count leaves out the request's own name.
        if (args.size() != count) {
            return refused(fmt::format("{} takes {} words, not {}", name, count, args.size()));
        }
        return serve(desktop, args);
    };
    return made;
}

// An entry whose words vary in number; it checks them itself.
Entry varying(Kind kind, std::string name, std::string usage, std::string mirrors,
              std::function<Answerer(Desktop&, const Words&)> serve) {
    Entry made;
    made.info = {std::move(name), kind, std::move(usage), std::move(mirrors)};
    // No count is checked on the way in, so a handler given to varying has to test args.size()
    // itself before it indexes.
    made.serve = std::move(serve);
    return made;
}

// A read of the desktop: `read` runs when the answer is due.
Entry reader(std::string name, std::string usage, std::string mirrors, std::size_t count,
             std::function<Reply(Desktop&, const Words&)> read) {
    return entry(Kind::Read, std::move(name), std::move(usage), std::move(mirrors), count,
                 [read = std::move(read)](Desktop& desktop, const Words& args) -> Answerer {
                     // The desktop is captured by reference and must outlive the answerer. The
                     // words are copied, as the caller's list may be gone when the answer is due.
                     // Malformed words are thus reported at that later moment too.
                     return [&desktop, args, read] { return read(desktop, args); };
                 });
}

// A view's own action: VIEW first, then what `act` reads.
Entry on_view(std::string name, std::string usage, std::string mirrors, std::size_t count,
              std::function<Read<bool>(Desktop&, ui::ViewId, const Words&)> act) {
    // count includes VIEW, so a request with one word of its own passes 2. act gets the full list,
    // with VIEW at args[0] and its own words from args[1] on.
    return entry(Kind::Act, std::move(name), std::move(usage), std::move(mirrors), count,
                 [act = std::move(act)](Desktop& desktop, const Words& args) -> Answerer {
                     auto view = number(args[0]);
                     if (!view) return refused(view.error());
                     // act runs now, and its result has three outcomes: an error refuses with that
                     // reason, false means that there is no such view, and true answers with no
                     // words. Bad words are therefore told apart from a missing view.
                     auto acted = act(desktop, *view, args);
                     if (!acted) return refused(acted.error());
                     return done(*acted, missing_view(*view));
                 });
}

Entry configuring(std::string name, std::string usage, std::string mirrors, std::size_t arity,
                  std::function<Read<void>(Settings&, const Words&)> configure) {
    Entry made;
    made.info = {std::move(name), Kind::Configure, std::move(usage), std::move(mirrors)};
    // Settings stand one after another in a single list of words, so the arity is needed to know
    // where the next one begins. configure tests it before it calls the function. serve stays
    // empty, which keeps settings out of the requests a running desktop answers.
    made.arity = arity;
    made.configure = std::move(configure);
    return made;
}

// Which service a `service` setting names.
const std::vector<std::pair<const char*, bool Services::*>>& service_names() {
    // Pointers to members let the single service setting write whichever flag is named. A new flag
    // in Services cannot be set from the words until it has a row here. The list is built on the
    // first call and reused.
    static const std::vector<std::pair<const char*, bool Services::*>> known = {
        {"views", &Services::views},
        {"compositor", &Services::compositor},
        {"text-input", &Services::text_input},
        {"menu-bar", &Services::menu_bar},
        {"context-menus", &Services::context_menus},
        {"file-dialogs", &Services::file_dialogs},
        {"notifications", &Services::notifications},
        {"notification-permission", &Services::notification_permission},
        {"notification-replies", &Services::notification_replies},
        {"notification-scheduling", &Services::notification_scheduling},
        {"screens", &Services::screens},
        {"app-exit", &Services::app_exit},
        {"app-control", &Services::app_control},
        {"layer-hosting", &Services::layer_hosting},
        {"system-bars", &Services::system_bars},
        {"size-limits", &Services::size_limits},
    };
    return known;
}

Read<ui::KeyModifiers> modifiers(const std::string& text) {
    ui::KeyModifiers held;
    // "none" counts only as the whole text; "none+shift" goes on to the loop and is refused there.
    if (text == "none") return held;
    std::size_t at = 0;
    // Cuts the text at each plus. For "shift+alt" the pieces are 0 to 5 and 6 to 9, and then at is
    // 10 and the loop ends. The test is <= so that an empty last piece is still looked at:
    // "shift+" reaches at 6, finds an empty name and is refused, as is an empty text. Repeating a
    // name changes nothing.
    while (at <= text.size()) {
        std::size_t end = text.find('+', at);
        if (end == std::string::npos) end = text.size();
        std::string name = text.substr(at, end - at);
        if (name == "shift") {
            held.shift = true;
        } else if (name == "control") {
            held.control = true;
        } else if (name == "alt") {
            held.alt = true;
        } else if (name == "meta") {
            held.meta = true;
        } else {
            return tl::unexpected("not modifiers (shift, control, alt, meta joined by +, or none): " + vessa::quoted(text));
        }
        at = end + 1;
    }
    return held;
}

// Expects VIEW TYPE PHYSICAL LOGICAL in front and leaves VIEW to the caller, which must also have
// made sure that there are four words. Options not given keep the defaults of ui::KeyData.
Read<ui::KeyData> key_data(const Words& args) {
    auto type = key_types.read(args[1]);
    if (!type) return tl::unexpected(type.error());
    auto physical = number(args[2]);
    if (!physical) return tl::unexpected(physical.error());
    auto logical = number(args[3]);
    if (!logical) return tl::unexpected(logical.error());
    ui::KeyData key;
    key.type = *type;
    key.physical = *physical;
    key.logical = *logical;
    // Options may come in any order, and when one is repeated the last value stays, because each
    // pair simply assigns.
    auto read = options(args, 4, [&](const std::string& name, const std::string& value) -> Read<void> {
        if (name == "character") {
            key.character = value;
        } else if (name == "modifiers") {
            auto held = modifiers(value);
            if (!held) return tl::unexpected(held.error());
            key.modifiers = *held;
        } else if (name == "device-type") {
            auto device = number(value);
            // The limit is tested on the 64-bit value, before the cast to eight bits; otherwise
            // 256 would wrap to 0 and be accepted.
            if (!device || *device > 4) return tl::unexpected("not a key device type (0 to 4): " + vessa::quoted(value));
            key.device_type = static_cast<std::uint8_t>(*device);
        } else if (name == "synthesized") {
            auto synthesized = boolean(value);
            if (!synthesized) return tl::unexpected(synthesized.error());
            key.synthesized = *synthesized;
        } else if (name == "timestamp") {
            auto ns = number(value);
            if (!ns) return tl::unexpected(ns.error());
            key.timestamp = std::chrono::nanoseconds(*ns);
        } else {
            return tl::unexpected("not a key option: " + vessa::quoted(name));
        }
        return {};
    });
    if (!read) return tl::unexpected(read.error());
    return key;
}

// Reads five fixed words and then options, so the caller must have checked for at least five. It
// reads VIEW itself, unlike key_data, since the event carries its view. Whether that view exists
// is left to the caller.
Read<ui::PointerEvent> pointer_event(const Words& args) {
    auto view = number(args[0]);
    if (!view) return tl::unexpected(view.error());
    auto kind = pointer_kinds.read(args[1]);
    if (!kind) return tl::unexpected(kind.error());
    auto device_kind = pointer_devices.read(args[2]);
    if (!device_kind) return tl::unexpected(device_kind.error());
    auto x = real(args[3]);
    if (!x) return tl::unexpected(x.error());
    auto y = real(args[4]);
    if (!y) return tl::unexpected(y.error());
    ui::PointerEvent event;
    event.view = *view;
    event.kind = *kind;
    event.device_kind = static_cast<std::uint8_t>(*device_kind);
    event.position = {*x, *y};
    // Maps option names to the event's plain double members, so adding one takes just a row. The
    // offsets for scroll and pan lie inside nested values, which such a pointer cannot reach, and
    // are handled by name below.
    static const std::vector<std::pair<const char*, double ui::PointerEvent::*>> reals = {
        {"pressure", &ui::PointerEvent::pressure},         {"pressure-min", &ui::PointerEvent::pressure_min},
        {"pressure-max", &ui::PointerEvent::pressure_max}, {"distance", &ui::PointerEvent::distance},
        {"distance-max", &ui::PointerEvent::distance_max}, {"size", &ui::PointerEvent::size},
        {"radius-major", &ui::PointerEvent::radius_major}, {"radius-minor", &ui::PointerEvent::radius_minor},
        {"radius-min", &ui::PointerEvent::radius_min},     {"radius-max", &ui::PointerEvent::radius_max},
        {"orientation", &ui::PointerEvent::orientation},   {"tilt", &ui::PointerEvent::tilt},
        {"scale", &ui::PointerEvent::scale},               {"rotation", &ui::PointerEvent::rotation},
    };
    auto read = options(args, 5, [&](const std::string& name, const std::string& value) -> Read<void> {
        // The integer options come before the general case, so that "1.5" is refused for them and
        // large values do not pass through a double.
        if (name == "device" || name == "buttons") {
            auto n = signed_number(value);
            if (!n) return tl::unexpected(n.error());
            (name == "device" ? event.device : event.buttons) = *n;
            return {};
        }
        // Has its own branch because nanoseconds are read as a whole number; a double would lose
        // the last digits of large values.
        if (name == "timestamp") {
            auto ns = number(value);
            if (!ns) return tl::unexpected(ns.error());
            event.timestamp = std::chrono::nanoseconds(*ns);
            return {};
        }
        // The remaining options are real numbers, so the value is read before the name is looked
        // up. An unknown option with a bad value is therefore reported for its value.
        auto r = real(value);
        if (!r) return tl::unexpected(r.error());
        // The comma operator does the assignment first and then yields an empty Read<void>, which
        // means success.
        if (name == "scroll-x") return (event.scroll_delta.x = *r), Read<void>();
        if (name == "scroll-y") return (event.scroll_delta.y = *r), Read<void>();
        if (name == "pan-x") return (event.pan.x = *r), Read<void>();
        if (name == "pan-y") return (event.pan.y = *r), Read<void>();
        for (const auto& [known, member] : reals) {
            if (name == known) return (event.*member = *r), Read<void>();
        }
        return tl::unexpected("not a pointer option: " + vessa::quoted(name));
    });
    if (!read) return tl::unexpected(read.error());
    return event;
}

// Labels precede the values, but readers may also go by position, so the order has to agree with
// the usage text of the window request. The frame is given as its four edges, not as an origin and
// a size.
Words window_words(const WindowState& w) {
    Words out{"title", w.title, "visible", flag(w.visible), "focused", flag(w.focused), "minimized",
              flag(w.minimized), "maximized", flag(w.maximized), "fullscreen", flag(w.fullscreen), "frame",
              num(w.frame.left), num(w.frame.top), num(w.frame.right), num(w.frame.bottom)};
    add(out, {"fullscreen-screen", text_or_none(w.fullscreen_screen), "occluded", flag(w.occluded), "min-size"});
    add_size(out, w.min_size);
    out.emplace_back("max-size");
    add_size(out, w.max_size);
    add(out, {"level", levels.of(w.config.level), "request", text_or_none(w.request), "initial-data", w.initial_data,
              "animation",
              w.last_animation ? std::to_string(w.last_animation->count()) : std::string("none"), "drags",
              std::to_string(w.drags), "text-input-hides", std::to_string(w.text_input_hides), "system-bars",
              system_bars_word(w), "cursors", std::to_string(w.cursors.size())});
    // The count written just before says how many pairs follow. The pointers after them are
    // counted in the same way, with three words each.
    for (const auto& [device, cursor] : w.cursors) add(out, {std::to_string(device), cursors.of(cursor)});
    add(out, {"pointers", std::to_string(w.pointers.size())});
    for (const auto& [device, at] : w.pointers) add(out, {std::to_string(device), num(at.x), num(at.y)});
    return out;
}

// Keeps to the order in the usage text of the metrics request. Title-bar is followed by three
// words or by "none", so the places of the later words depend on it; the labels help a reader to
// find its way again.
Words metrics_words(const ui::ViewMetrics& m) {
    Words out{"screen", text_or_none(m.screen), "title-bar"};
    if (m.title_bar_area) {
        add(out, {num(m.title_bar_area->height), num(m.title_bar_area->left_inset), num(m.title_bar_area->right_inset)});
    } else {
        out.emplace_back("none");
    }
    add(out, {"physical-size", num(m.physical_size.width), num(m.physical_size.height), "constraints",
              num(m.physical_constraints.min_width), num(m.physical_constraints.max_width),
              num(m.physical_constraints.min_height), num(m.physical_constraints.max_height), "device-pixel-ratio",
              num(m.device_pixel_ratio), "padding"});
    add_insets(out, m.padding);
    out.emplace_back("view-padding");
    add_insets(out, m.view_padding);
    out.emplace_back("view-insets");
    add_insets(out, m.view_insets);
    out.emplace_back("system-gesture-insets");
    add_insets(out, m.system_gesture_insets);
    return out;
}

// The configuration is written whether or not an input is attached, so a reader must look at
// attached before relying on it. The optional parts, value, caret, composing and editable-size,
// each shrink to the single word "none" when absent.
Words text_input_words(const TextInputState& t) {
    const auto& c = t.configuration;
    Words out{"attached", flag(t.attached), "shown", flag(t.shown), "view", text_or_none(c.view_id), "type",
              text_kinds.of(c.input_type.kind), "action", text_actions.of(c.input_action), "obscure",
              flag(c.obscure_text), "autocorrect", flag(c.autocorrect), "suggestions", flag(c.enable_suggestions),
              "capitalization", capitalizations.of(c.text_capitalization), "read-only", flag(c.read_only),
              "action-label", text_or_none(c.action_label), "value"};
    if (t.editing_state) {
        const auto& v = *t.editing_state;
        // Five words: the text, the two ends of the selection and the two ends of the composing
        // range. Base and extent are kept apart and not sorted, so a backward selection can be
        // seen.
        add(out, {v.text, std::to_string(v.selection_base), std::to_string(v.selection_extent),
                  std::to_string(v.composing_start), std::to_string(v.composing_end)});
    } else {
        out.emplace_back("none");
    }
    out.emplace_back("caret");
    add_rect(out, t.caret_rect);
    out.emplace_back("composing");
    add_rect(out, t.composing_rect);
    out.emplace_back("editable-size");
    add_size(out, t.editable_size);
    add(out, {"closes-acknowledged", std::to_string(t.closes_acknowledged)});
    return out;
}

// Builds the one list that serving, configuring and the listing of requests all work from. The
// order here is the order of that listing. Names should differ within the requests and within the
// settings: serve takes the first match, while configure ends with the last one.
std::vector<Entry> make_table() {
    std::vector<Entry> t;
    const auto act = Kind::Act;

    // --- Views and windows ---
    t.push_back(reader("view-requests", "-> {REQUEST TITLE WIDTH HEIGHT INITIAL-DATA}...", "view_requests", 0,
                       [](Desktop& d, const Words&) {
                           Words out;
                           for (const auto& r : d.view_requests()) {
                               add(out, {std::to_string(r.request), r.config.title, num(r.config.size.width),
                                         num(r.config.size.height), r.initial_data});
                           }
                           return Reply(out);
                       }));
    t.push_back(entry(act, "add-requested-view", "REQUEST -> VIEW", "add_requested_view", 1,
                      [](Desktop& d, const Words& a) -> Answerer {
                          auto request = number(a[0]);
                          if (!request) return refused(request.error());
                          // The view is made now, and its number is stored in the answer. 0 is the
                          // result that stands for no such request, so it is turned into a refusal
                          // before it could be written as a view.
                          auto view = d.add_requested_view(*request);
                          if (view == 0) return refused("no view request " + a[0] + " waits");
                          return answer({std::to_string(view)});
                      }));
    t.push_back(entry(act, "fail-view-request", "REQUEST TEXT", "fail_view_request", 2,
                      [](Desktop& d, const Words& a) -> Answerer {
                          auto request = number(a[0]);
                          if (!request) return refused(request.error());
                          return done(d.fail_view_request(*request, a[1]), "no view request " + a[0] + " waits");
                      }));
    t.push_back(entry(act, "add-view", "TITLE WIDTH HEIGHT -> VIEW   (a window the desktop makes on its own)",
                      "add_view", 3, [](Desktop& d, const Words& a) -> Answerer {
                          auto width = real(a[1]);
                          auto height = real(a[2]);
                          // Both words are read before either is tested, and the error of the
                          // leftmost bad one is given. The other requests that take a pair of
                          // numbers use the same expression. Zero and negative sizes are finite
                          // numbers and pass.
                          if (!width || !height) return refused((!width ? width : height).error());
                          ui::WindowConfig config;
                          config.title = a[0];
                          config.size = {*width, *height};
                          return answer({std::to_string(d.add_view(std::move(config)))});
                      }));
    t.push_back(reader("views", "-> VIEW...", "views", 0, [](Desktop& d, const Words&) {
        Words out;
        for (auto view : d.views()) out.push_back(std::to_string(view));
        return Reply(out);
    }));
    t.push_back(reader("window", "VIEW -> title TEXT visible B focused B minimized B maximized B fullscreen B frame "
                                 "LEFT TOP RIGHT BOTTOM fullscreen-screen N|none occluded B min-size W H|none "
                                 "max-size W H|none level L request N|none initial-data TEXT animation NS|none "
                                 "drags N text-input-hides N system-bars S cursors N {DEVICE CURSOR}... pointers N "
                                 "{DEVICE X Y}...",
                       "window", 1, [](Desktop& d, const Words& a) -> Reply {
                           auto view = number(a[0]);
                           if (!view) return tl::unexpected(view.error());
                           // Runs when the answer is due, so a view that existed when the request
                           // came in may be gone by now; that is answered as a missing view.
                           auto window = d.window(*view);
                           if (!window) return tl::unexpected(missing_view(*view));
                           return window_words(*window);
                       }));
    t.push_back(reader("metrics", "VIEW -> screen N|none title-bar HEIGHT LEFT RIGHT|none physical-size W H "
                                  "constraints MIN-W MAX-W MIN-H MAX-H device-pixel-ratio R padding L T R B "
                                  "view-padding L T R B view-insets L T R B system-gesture-insets L T R B",
                       "metrics", 1, [](Desktop& d, const Words& a) -> Reply {
                           auto view = number(a[0]);
                           if (!view) return tl::unexpected(view.error());
                           auto metrics = d.metrics(*view);
                           if (!metrics) return tl::unexpected(missing_view(*view));
                           return metrics_words(*metrics);
                       }));
    t.push_back(varying(act, "resize", "VIEW WIDTH HEIGHT [WIDTH HEIGHT]...   (the steps of a live resize)", "resize",
                        [](Desktop& d, const Words& a) -> Answerer {
                            // One word for the view and two for each step make an odd number of at
                            // least 3. Four words, for example, would leave a width without its
                            // height.
                            if (a.size() < 3 || a.size() % 2 != 1) return refused("resize takes VIEW and pairs of WIDTH HEIGHT");
                            auto view = number(a[0]);
                            if (!view) return refused(view.error());
                            // The steps are read in full before the first one is applied, so a bad
                            // number at the end leaves the window as it was.
                            std::vector<std::pair<double, double>> steps;
                            for (std::size_t i = 1; i < a.size(); i += 2) {
                                auto width = real(a[i]);
                                auto height = real(a[i + 1]);
                                if (!width || !height) return refused((!width ? width : height).error());
                                steps.emplace_back(*width, *height);
                            }
                            bool found = true;
                            // The call stands to the left of && so that it is made for each step,
                            // even after one has reported false. With found first, the first
                            // failure would skip the remaining steps.
                            for (auto [width, height] : steps) found = d.resize(*view, width, height) && found;
                            return done(found, missing_view(*view));
                        }));
    t.push_back(on_view("move", "VIEW X Y", "move", 3, [](Desktop& d, ui::ViewId view, const Words& a) -> Read<bool> {
        auto x = real(a[1]);
        auto y = real(a[2]);
        if (!x || !y) return tl::unexpected((!x ? x : y).error());
        return d.move(view, *x, *y);
    }));
    // Captures t by reference, which is fine because toggle is used only while make_table runs.
    // The inner lambda ends up in the table and outlives this function, so it holds call by value.
    auto toggle = [&](std::string name, std::string mirrors, bool (Desktop::*call)(ui::ViewId, bool)) {
        t.push_back(on_view(name, "VIEW true|false", mirrors, 2,
                            [call](Desktop& d, ui::ViewId view, const Words& a) -> Read<bool> {
                                auto on = boolean(a[1]);
                                if (!on) return tl::unexpected(on.error());
                                return (d.*call)(view, *on);
                            }));
    };
    toggle("minimize", "minimize", &Desktop::minimize);
    toggle("maximize", "maximize", &Desktop::maximize);
    toggle("fullscreen", "fullscreen", &Desktop::fullscreen);
    toggle("occlude", "occlude", &Desktop::occlude);
    // Like toggle, for members that take nothing but the view.
    auto plain = [&](std::string name, std::string mirrors, bool (Desktop::*call)(ui::ViewId)) {
        t.push_back(on_view(name, "VIEW", mirrors, 1,
                            [call](Desktop& d, ui::ViewId view, const Words&) -> Read<bool> { return (d.*call)(view); }));
    };
    plain("double-click-title-bar", "double_click_title_bar", &Desktop::double_click_title_bar);
    plain("focus", "focus", &Desktop::focus);
    plain("close", "close", &Desktop::close);
    plain("remove-view", "remove_view", &Desktop::remove_view);
    plain("go-back", "go_back", &Desktop::go_back);
    t.push_back(on_view("set-device-pixel-ratio", "VIEW RATIO", "set_device_pixel_ratio", 2,
                        [](Desktop& d, ui::ViewId view, const Words& a) -> Read<bool> {
                            auto ratio = real(a[1]);
                            // real has already ruled out infinity and NaN; zero and negative
                            // ratios are refused here, and a word that is no number gets the same
                            // message.
                            if (!ratio || *ratio <= 0) return tl::unexpected("not a pixel ratio: " + vessa::quoted(a[1]));
                            return d.set_device_pixel_ratio(view, *ratio);
                        }));
    t.push_back(on_view("back-gesture", "VIEW commit|cancel", "back_gesture", 2,
                        [](Desktop& d, ui::ViewId view, const Words& a) -> Read<bool> {
                            // Refusing other words first means that the comparison below has just
                            // two cases: what is not "commit" is "cancel".
                            if (a[1] != "commit" && a[1] != "cancel") return tl::unexpected("not commit or cancel: " + vessa::quoted(a[1]));
                            return d.back_gesture(view, a[1] == "commit");
                        }));
    t.push_back(entry(act, "set-title-bar-double-click-action", "maximize|minimize|nothing|none",
                      "set_title_bar_double_click_action", 1, [](Desktop& d, const Words& a) -> Answerer {
                          std::optional<ui::TitleBarAction> chosen;
                          // "none" leaves chosen empty, which is passed on as no choice. This
                          // differs from "nothing", which title_bar_actions reads as an action.
                          if (a[0] != "none") {
                              auto action = title_bar_actions.read(a[0]);
                              if (!action) return refused(action.error());
                              chosen = *action;
                          }
                          d.set_title_bar_double_click_action(chosen);
                          return done(true, {});
                      }));
    t.push_back(varying(act, "set-screens",
                        "{ID LEFT TOP WIDTH HEIGHT VISIBLE-LEFT VISIBLE-TOP VISIBLE-WIDTH VISIBLE-HEIGHT}...",
                        "set_screens", [](Desktop& d, const Words& a) -> Answerer {
                            // Zero words pass this test as well and set an empty list, so a
                            // desktop without screens can be tried.
                            if (a.size() % 9 != 0) return refused("set-screens takes screens of nine words each");
                            std::vector<ui::Screen> screens;
                            for (std::size_t i = 0; i < a.size(); i += 9) {
                                auto id = number(a[i]);
                                if (!id) return refused(id.error());
                                // Holds the eight numbers after the id. For the second screen i is
                                // 9, its id is word 9, and its numbers are words 10 to 17.
                                std::array<double, 8> v{};
                                for (std::size_t j = 0; j < 8; ++j) {
                                    auto r = real(a[i + 1 + j]);
                                    if (!r) return refused(r.error());
                                    v[j] = *r;
                                }
                                // The first four numbers are the origin and size of the screen,
                                // the last four those of its visible part. Widths and heights are
                                // expected here, not right and bottom edges.
                                screens.push_back({*id, {{v[0], v[1]}, {v[2], v[3]}}, {{v[4], v[5]}, {v[6], v[7]}}});
                            }
                            // Reached only when the words of each screen have been read, so a bad
                            // one near the end changes nothing.
                            d.set_screens(std::move(screens));
                            return done(true, {});
                        }));

    // --- The application ---
    t.push_back(entry(act, "set-active", "true|false   (the user switches to or away from the app)", "set_active", 1,
                      [](Desktop& d, const Words& a) -> Answerer {
                          auto active = boolean(a[0]);
                          if (!active) return refused(active.error());
                          d.set_active(*active);
                          return done(true, {});
                      }));
    t.push_back(entry(act, "hide-application", "", "hide_application", 0, [](Desktop& d, const Words&) {
        d.hide_application();
        return done(true, {});
    }));
    t.push_back(entry(act, "show-application", "", "show_application", 0, [](Desktop& d, const Words&) {
        d.show_application();
        return done(true, {});
    }));
    t.push_back(varying(act, "change-locales", "LOCALE...", "change_locales", [](Desktop& d, const Words& a) {
        // The words go on unchecked and in the given order, and giving none passes an empty list.
        d.change_locales(a);
        return done(true, {});
    }));
    t.push_back(entry(act, "change-brightness", "light|dark", "change_brightness", 1,
                      [](Desktop& d, const Words& a) -> Answerer {
                          auto brightness = brightnesses.read(a[0]);
                          if (!brightness) return refused(brightness.error());
                          d.change_brightness(*brightness);
                          return done(true, {});
                      }));
    t.push_back(varying(act, "drag", "VIEW entered|updated|exited|dropped X Y {path TEXT | url TEXT}...", "drag",
                        [](Desktop& d, const Words& a) -> Answerer {
                            if (a.size() < 4) return refused("drag takes VIEW PHASE X Y and picks");
                            auto view = number(a[0]);
                            if (!view) return refused(view.error());
                            auto phase = drag_phases.read(a[1]);
                            if (!phase) return refused(phase.error());
                            auto x = real(a[2]);
                            auto y = real(a[3]);
                            if (!x || !y) return refused((!x ? x : y).error());
                            // Picks begin after the four fixed words. Without any, items is empty,
                            // so a phase such as exited can be sent without repeating them.
                            auto items = picks(a, 4);
                            if (!items) return refused(items.error());
                            d.drag(*view, *phase, {*x, *y}, *std::move(items));
                            return done(true, {});
                        }));
    t.push_back(varying(act, "open", "{path TEXT | url TEXT | link TEXT}...   (files and links opened with the app)",
                        "open", [](Desktop& d, const Words& a) -> Answerer {
                            ui::OpenRequest opened;
                            auto read = options(a, 0, [&](const std::string& kind, const std::string& text) -> Read<void> {
                                if (kind == "path") {
                                    opened.files.push_back(ui::Pick::of_path(text));
                                } else if (kind == "url") {
                                    opened.files.push_back(ui::Pick::of_url(text));
                                } else if (kind == "link") {
                                    opened.links.push_back(text);
                                } else {
                                    return tl::unexpected(std::string("open takes pairs: path TEXT, url TEXT or link TEXT"));
                                }
                                return {};
                            });
                            // Replaces the error from options, so that an odd number of words gets
                            // the same usage text as an unknown kind.
                            if (!read) return refused("open takes pairs: path TEXT, url TEXT or link TEXT");
                            d.open(std::move(opened));
                            return done(true, {});
                        }));
    t.push_back(entry(act, "quit", "   (the user quits the app)", "quit", 0, [](Desktop& d, const Words&) {
        d.quit();
        return done(true, {});
    }));
    t.push_back(reader("active", "-> B", "active", 0, [](Desktop& d, const Words&) { return Reply(Words{flag(d.active())}); }));
    t.push_back(reader("lifecycle", "-> detached|resumed|inactive|hidden|paused", "lifecycle", 0,
                       [](Desktop& d, const Words&) { return Reply(Words{lifecycles.of(d.lifecycle())}); }));
    t.push_back(reader("activations", "-> N", "activations", 0,
                       [](Desktop& d, const Words&) { return Reply(Words{std::to_string(d.activations())}); }));
    t.push_back(reader("attention-requests", "-> {ID critical|informational}...", "attention_requests", 0,
                       [](Desktop& d, const Words&) {
                           Words out;
                           for (const auto& r : d.attention_requests()) add(out, {std::to_string(r.id), attention_kind(r.kind)});
                           return Reply(out);
                       }));
    t.push_back(reader("answers", "-> {QUESTION VIEW HANDLED}...", "answers", 0, [](Desktop& d, const Words&) {
        Words out;
        for (const auto& a : d.answers()) add(out, {a.question, std::to_string(a.view), flag(a.handled)});
        return Reply(out);
    }));

    // --- Input ---
    t.push_back(varying(act, "key",
                        "VIEW down|up|repeat PHYSICAL LOGICAL [character TEXT] [modifiers shift+control+alt+meta|none] "
                        "[device-type N] [synthesized B] [timestamp NS]",
                        "key", [](Desktop& d, const Words& a) -> Answerer {
                            if (a.size() < 4) return refused("key takes VIEW TYPE PHYSICAL LOGICAL and options");
                            auto view = number(a[0]);
                            if (!view) return refused(view.error());
                            auto key = key_data(a);
                            if (!key) return refused(key.error());
                            // The view is looked up first because the result of the call to key is
                            // not used. This is what turns an unknown view into a refusal;
                            // input-method-key and pointer do the same.
                            if (!d.window(*view)) return refused(missing_view(*view));
                            d.key(*view, *std::move(key));
                            return done(true, {});
                        }));
    t.push_back(varying(act, "input-method-key",
                        "VIEW down|repeat PHYSICAL LOGICAL compose|commit TEXT [key options]   (a key that the "
                        "input method takes: TEXT is composed, or takes the place of what was and is committed)",
                        "input_method_key", [](Desktop& d, const Words& a) -> Answerer {
                            if (a.size() < 6) {
                                return refused("input-method-key takes VIEW TYPE PHYSICAL LOGICAL compose|commit TEXT");
                            }
                            auto view = number(a[0]);
                            if (!view) return refused(view.error());
                            if (a[4] != "compose" && a[4] != "commit") {
                                return refused("not compose or commit: " + vessa::quoted(a[4]));
                            }
                            // Takes out the two words that key does not have, so that key_data
                            // sees its usual layout. "1 down 4 97 commit a character a" becomes "1
                            // down 4 97 character a". The check for six words above keeps both
                            // ranges inside the list.
                            Words key_words(a.begin(), a.begin() + 4);
                            key_words.insert(key_words.end(), a.begin() + 6, a.end());
                            auto key = key_data(key_words);
                            if (!key) return refused(key.error());
                            // key_data accepts "up", as the key request needs it, so it has to be
                            // refused here.
                            if (key->type == ui::KeyEventType::Up) return refused("the input method takes downs and repeats");
                            if (!d.window(*view)) return refused(missing_view(*view));
                            d.input_method_key(*view, *std::move(key), a[5], a[4] == "commit");
                            return done(true, {});
                        }));
    t.push_back(reader("pressed-keys", "-> PHYSICAL...   (as the application has heard the keys)", "pressed_keys", 0,
                       [](Desktop& d, const Words&) {
                           Words out;
                           for (auto key : d.pressed_keys()) out.push_back(std::to_string(key));
                           return Reply(out);
                       }));
    t.push_back(varying(act, "pointer",
                        "VIEW KIND DEVICE-KIND X Y [device N] [buttons N] [scroll-x DX] [scroll-y DY] [pan-x X] "
                        "[pan-y Y] [scale S] [rotation R] [pressure P] [NAME REAL]... [timestamp NS]",
                        "pointer", [](Desktop& d, const Words& a) -> Answerer {
                            if (a.size() < 5) return refused("pointer takes VIEW KIND DEVICE-KIND X Y and options");
                            auto event = pointer_event(a);
                            if (!event) return refused(event.error());
                            if (!d.window(event->view)) return refused(missing_view(event->view));
                            d.pointer(*event);
                            return done(true, {});
                        }));
    t.push_back(entry(act, "type", "TEXT", "type", 1, [](Desktop& d, const Words& a) {
        return done(d.type(a[0]), "no text input is attached");
    }));
    t.push_back(entry(act, "compose", "TEXT   (an input method's composing text)", "compose", 1,
                      [](Desktop& d, const Words& a) { return done(d.compose(a[0]), "no text input is attached"); }));
    t.push_back(entry(act, "commit-composition", "", "commit_composition", 0, [](Desktop& d, const Words&) {
        return done(d.commit_composition(), "no text is being composed");
    }));
    t.push_back(entry(act, "select", "BASE EXTENT", "select", 2, [](Desktop& d, const Words& a) -> Answerer {
        auto base = offset(a[0]);
        auto extent = offset(a[1]);
        if (!base || !extent) return refused((!base ? base : extent).error());
        // select gives a single bool, so the message has to name both reasons.
        return done(d.select(*base, *extent), "no text input is attached, or the selection is outside its text");
    }));
    t.push_back(entry(act, "perform-text-action", "ACTION   (the keyboard's action key)", "perform_text_action", 1,
                      [](Desktop& d, const Words& a) -> Answerer {
                          auto action = text_actions.read(a[0]);
                          if (!action) return refused(action.error());
                          return done(d.perform_text_action(*action), "no text input is attached");
                      }));
    t.push_back(entry(act, "end-text-input", "   (the platform closes the input)", "end_text_input", 0,
                      [](Desktop& d, const Words&) { return done(d.end_text_input(), "no text input is attached"); }));
    t.push_back(reader("text-input",
                       "-> attached B shown B view N|none type KIND action ACTION obscure B autocorrect B "
                       "suggestions B capitalization C read-only B action-label TEXT|none value TEXT BASE EXTENT "
                       "COMPOSING-START COMPOSING-END|none caret X Y W H|none composing X Y W H|none editable-size "
                       "W H|none closes-acknowledged N",
                       "text_input", 0, [](Desktop& d, const Words&) { return Reply(text_input_words(d.text_input())); }));

    // --- Menus ---
    t.push_back(reader("menu-bar",
                       "-> none | {submenu ID LABEL ENABLED ... end | item ID LABEL ENABLED CHECK STATE SHORTCUT ICON | "
                       "provided ID ITEM ENABLED | separator ID}...",
                       "menu_bar", 0, [](Desktop& d, const Words&) {
                           auto bar = d.menu_bar();
                           // A menu bar that was not set gives "none", while one that was set
                           // without entries gives no words at all. The two can thus be told
                           // apart.
                           if (!bar) return Reply(Words{"none"});
                           Words out;
                           add_menu(out, *bar);
                           return Reply(out);
                       }));
    t.push_back(entry(act, "choose-menu-item", "ID", "choose_menu_item", 1, [](Desktop& d, const Words& a) -> Answerer {
        // Item ids have 32 bits here, hence number32. The id is the one that menu-bar lists after
        // the word item or provided.
        auto id = number32(a[0]);
        if (!id) return refused(id.error());
        return done(d.choose_menu_item(*id), "no enabled item " + a[0]);
    }));
    t.push_back(reader("provided-actions", "-> ITEM...", "provided_actions", 0, [](Desktop& d, const Words&) {
        return Reply(d.provided_actions());
    }));
    t.push_back(reader("context-menu", "-> none | VIEW X Y ENTRIES (as menu-bar)", "context_menu", 0,
                       [](Desktop& d, const Words&) {
                           auto menu = d.context_menu();
                           // The first word settles how to read the rest: "none" when no menu
                           // shows, and otherwise the number of the view, the position, and
                           // entries in the form of menu-bar.
                           if (!menu) return Reply(Words{"none"});
                           Words out{std::to_string(menu->view), num(menu->at.x), num(menu->at.y)};
                           add_menu(out, menu->entries);
                           return Reply(out);
                       }));
    t.push_back(entry(act, "choose-context-menu-item", "ID", "choose_context_menu_item", 1,
                      [](Desktop& d, const Words& a) -> Answerer {
                          auto id = number32(a[0]);
                          if (!id) return refused(id.error());
                          return done(d.choose_context_menu_item(*id), "no enabled item " + a[0]);
                      }));
    t.push_back(entry(act, "dismiss-context-menu", "", "dismiss_context_menu", 0, [](Desktop& d, const Words&) {
        return done(d.dismiss_context_menu(), "no context menu shows");
    }));

    // --- File dialogs ---
    t.push_back(reader("file-dialogs",
                       "-> {dialog NUMBER KIND parent VIEW|none initial-folder TEXT|none confirm-label TEXT|none "
                       "[writable B] [suggested-name TEXT|none] [types N {LABEL EXTENSIONS MIME-TYPES}...]}...",
                       "file_dialogs", 0, [](Desktop& d, const Words&) {
                           Words out;
                           for (const auto& dialog : d.file_dialogs()) add_dialog(out, dialog);
                           return Reply(out);
                       }));
    t.push_back(varying(act, "answer-file-dialog", "NUMBER {path TEXT | url TEXT}...   (none: the user cancels)",
                        "answer_file_dialog", [](Desktop& d, const Words& a) -> Answerer {
                            if (a.empty()) return refused("answer-file-dialog takes NUMBER and picks");
                            auto dialog = number(a[0]);
                            if (!dialog) return refused(dialog.error());
                            // NUMBER alone is a complete request: picked is then empty, which the
                            // usage text gives as the user cancelling.
                            auto picked = picks(a, 1);
                            if (!picked) return refused(picked.error());
                            return done(d.answer_file_dialog(*dialog, *std::move(picked)), "no file dialog " + a[0]);
                        }));
    t.push_back(entry(act, "fail-file-dialog", "NUMBER TEXT", "fail_file_dialog", 2, [](Desktop& d, const Words& a) -> Answerer {
        auto dialog = number(a[0]);
        if (!dialog) return refused(dialog.error());
        return done(d.fail_file_dialog(*dialog, a[1]), "no file dialog " + a[0]);
    }));

    // --- Notifications ---
    t.push_back(reader("notifications",
                       "-> {notification ID TITLE BODY|none silent B image WxH|none actions N {ID LABEL "
                       "REPLY-PLACEHOLDER|none}...}...",
                       "notifications", 0, [](Desktop& d, const Words&) {
                           Words out;
                           for (const auto& n : d.notifications()) add_notification(out, n);
                           return Reply(out);
                       }));
    t.push_back(reader("scheduled-notifications", "-> {at UNIX-MILLISECONDS NOTIFICATION (as notifications)}...",
                       "scheduled_notifications", 0, [](Desktop& d, const Words&) {
                           Words out;
                           for (const auto& s : d.scheduled_notifications()) {
                               // Whole milliseconds are enough for the answer; duration_cast cuts
                               // off the rest, so a time of 1500.9 ms is written as 1500.
                               auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(s.at.time_since_epoch());
                               add(out, {"at", std::to_string(ms.count())});
                               add_notification(out, s.notification);
                           }
                           return Reply(out);
                       }));
    t.push_back(reader("permission-prompts", "-> N", "permission_prompts", 0, [](Desktop& d, const Words&) {
        return Reply(Words{std::to_string(d.permission_prompts())});
    }));
    t.push_back(entry(act, "answer-permission", "grant|deny", "answer_permission", 1, [](Desktop& d, const Words& a) {
        // Checked before the call, so that a misspelt word is not taken for a denial.
        if (a[0] != "grant" && a[0] != "deny") return refused("not grant or deny: " + vessa::quoted(a[0]));
        return done(d.answer_permission(a[0] == "grant"), "no permission prompt shows");
    }));
    t.push_back(reader("permission", "-> granted|denied|not-asked", "permission", 0,
                       [](Desktop& d, const Words&) { return Reply(Words{permissions.of(d.permission())}); }));
    t.push_back(entry(act, "fail-next-post", "TEXT", "fail_next_post", 1, [](Desktop& d, const Words& a) {
        d.fail_next_post(a[0]);
        return done(true, {});
    }));
    t.push_back(varying(act, "click-notification", "ID [action TEXT] [reply TEXT]", "click_notification",
                        [](Desktop& d, const Words& a) -> Answerer {
                            const char* usage = "click-notification takes an id, then action TEXT and reply TEXT";
                            if (a.empty()) return refused(usage);
                            ui::Activation activation{a[0], std::nullopt, std::nullopt};
                            auto read = options(a, 1, [&](const std::string& kind, const std::string& text) -> Read<void> {
                                // Testing that the field is still empty makes a second action or
                                // reply fall through to the refusal, where other option lists let
                                // the last one win. The two may come in either order.
                                if (kind == "action" && !activation.action) {
                                    activation.action = text;
                                } else if (kind == "reply" && !activation.reply) {
                                    activation.reply = text;
                                } else {
                                    return tl::unexpected(std::string(usage));
                                }
                                return {};
                            });
                            if (!read) return refused(usage);
                            d.click_notification(std::move(activation));
                            return done(true, {});
                        }));

    // --- Layers and the end ---
    t.push_back(reader("composition-layers",
                       "-> {layer opaque B place VIEW X Y W H|none hosted N {CONTEXT ANCHOR-X ANCHOR-Y}...}...",
                       "composition_layers", 0, [](Desktop& d, const Words&) {
                           Words out;
                           for (const auto& layer : d.composition_layers()) {
                               add(out, {"layer", "opaque", flag(layer.opaque), "place"});
                               // The place is five words, the view and its rectangle, or the
                               // single word "none". The hosted layers after it are counted, as
                               // their number differs from layer to layer.
                               if (layer.place) {
                                   out.push_back(std::to_string(layer.place->view));
                                   add_rect(out, layer.place->rect);
                               } else {
                                   out.emplace_back("none");
                               }
                               add(out, {"hosted", std::to_string(layer.hosted.size())});
                               for (const auto& host : layer.hosted) {
                                   add(out, {std::to_string(host.context_id), num(host.anchor_point.x),
                                             num(host.anchor_point.y)});
                               }
                           }
                           return Reply(out);
                       }));
    t.push_back(reader("quit-called", "-> B", "quit_called", 0,
                       [](Desktop& d, const Words&) { return Reply(Words{flag(d.quit_called())}); }));

    // --- Configure: the run's settings, read from VESSA_HEADLESS_SETTINGS at start ---
    t.push_back(configuring("service", "NAME on|off", "services", 2, [](Settings& s, const Words& a) -> Read<void> {
        // The value is read before the name is looked up, so with both wrong the message is about
        // the value.
        auto on = boolean(a[1]);
        if (!on) return tl::unexpected(on.error());
        for (const auto& [name, member] : service_names()) {
            if (a[0] == name) return (s.services.*member = *on), Read<void>();
        }
        return tl::unexpected("not a service: " + vessa::quoted(a[0]));
    }));
    t.push_back(configuring("fence-ports", "on|off   (on by default)", "fence_ports", 1,
                            [](Settings& s, const Words& a) -> Read<void> {
                                auto on = boolean(a[0]);
                                if (!on) return tl::unexpected(on.error());
                                // Takes the ports from the same source as
                                // settings_from_environment, so a later "on" restores the default
                                // after an earlier "off".
                                s.fence_ports = *on ? ui::mach_fence_ports() : nullptr;
                                return {};
                            }));
    t.push_back(configuring("refuse-view-requests", "TEXT   (each request fails at once)", "refuse_view_requests", 1,
                            [](Settings& s, const Words& a) -> Read<void> {
                                s.refuse_view_requests = a[0];
                                return {};
                            }));
    t.push_back(configuring("fail-view-requests", "TEXT   (each request fails on a later turn)", "fail_view_requests",
                            1, [](Settings& s, const Words& a) -> Read<void> {
                                s.fail_view_requests = a[0];
                                return {};
                            }));
    t.push_back(configuring("add-requested-views", "on|off   (off: requests wait for add-requested-view)",
                            "add_requested_views", 1, [](Settings& s, const Words& a) -> Read<void> {
                                auto on = boolean(a[0]);
                                if (!on) return tl::unexpected(on.error());
                                return (s.add_requested_views = *on), Read<void>();
                            }));
    t.push_back(configuring("device-pixel-ratio", "RATIO", "device_pixel_ratio", 1, [](Settings& s, const Words& a) -> Read<void> {
        auto ratio = real(a[0]);
        if (!ratio || *ratio <= 0) return tl::unexpected("not a pixel ratio: " + vessa::quoted(a[0]));
        return (s.device_pixel_ratio = *ratio), Read<void>();
    }));
    t.push_back(configuring("standard-menu-bar", "on|off   (the desktop's Edit menu until the app sets one)",
                            "standard_menu_bar", 1, [](Settings& s, const Words& a) -> Read<void> {
                                auto on = boolean(a[0]);
                                if (!on) return tl::unexpected(on.error());
                                return (s.standard_menu_bar = *on), Read<void>();
                            }));
    t.push_back(configuring("notification-permission", "granted|denied|not-asked", "notification_permission", 1,
                            [](Settings& s, const Words& a) -> Read<void> {
                                auto state = permissions.read(a[0]);
                                if (!state) return tl::unexpected(state.error());
                                return (s.notification_permission = *state), Read<void>();
                            }));
    return t;
}

}  // namespace

// The table is built on the first call, and the initialization of a local static is done once even
// when threads race to it. It is not changed afterwards, so pointers to its entries, as configure
// uses, remain valid.
const std::vector<Entry>& table() {
    static const std::vector<Entry> entries = make_table();
    return entries;
}

// Finds the handler by the first word and hands it the rest, so a[0] in a handler is the first
// word after the request's name. Actions take effect during this call; reads wait until the
// returned answerer is run.
Answerer serve(Desktop& desktop, const Words& words) {
    if (words.empty()) return refused("an empty request");
    for (const auto& entry : table()) {
        // Settings have no serve function and are passed over, so naming one here is answered as
        // not a request.
        if (entry.serve && entry.info.name == words[0]) {
            return entry.serve(desktop, Words(words.begin() + 1, words.end()));
        }
    }
    return refused("not a request: " + vessa::quoted(words[0]));
}

// A line that cannot be split into words also becomes an answerer, so the caller has one way of
// replying for good and bad lines.
Answerer serve_line(Desktop& desktop, std::string_view line) {
    auto words = control::words_of(line);
    if (!words) return refused(words.error());
    return serve(desktop, *words);
}

// Works on its own copy of the settings. On an error that copy is dropped, so settings applied
// before the bad one do not reach the caller. When a setting is repeated, the later one is applied
// over the earlier.
tl::expected<Settings, std::string> configure(Settings settings, const Words& words) {
    // The step depends on the setting, so it is taken at the end of the body. For
    // "device-pixel-ratio 2 service screens off", at goes from 0 to 2 (one name and one word) and
    // then to 5, which is the end.
    for (std::size_t at = 0; at < words.size();) {
        const Entry* found = nullptr;
        for (const auto& entry : table()) {
            if (entry.configure && entry.info.name == words[at]) found = &entry;
        }
        if (found == nullptr) return tl::unexpected("not a setting: " + vessa::quoted(words[at]));
        // at is below words.size() here, so the subtraction cannot wrap. "service screens" at the
        // end of the list leaves one word where two are needed and is refused before args is cut
        // out.
        if (words.size() - at - 1 < found->arity) {
            return tl::unexpected(fmt::format("{} takes {} words", found->info.name, found->arity));
        }
        Words args(words.begin() + static_cast<std::ptrdiff_t>(at + 1),
                   words.begin() + static_cast<std::ptrdiff_t>(at + 1 + found->arity));
        // The function writes straight into settings. Its error is given the setting's name in
        // front, since a line can hold several settings and the reason alone would not tell which
        // one failed.
        if (auto done = found->configure(settings, args); !done) return tl::unexpected(found->info.name + ": " + done.error());
        at += 1 + found->arity;
    }
    return settings;
}

// Splits the line with the same control::words_of as serve_line, so settings and requests are
// quoted alike.
tl::expected<Settings, std::string> configure_line(Settings settings, std::string_view line) {
    auto words = control::words_of(line);
    if (!words) return tl::unexpected(words.error());
    return configure(std::move(settings), *words);
}

}  // namespace headless::requests

namespace headless {

// Lists settings as well as requests, in the order of the table; the kind in each RequestInfo
// tells them apart.
std::vector<control::RequestInfo> control::requests() {
    std::vector<RequestInfo> all;
    for (const auto& entry : requests::table()) all.push_back(entry.info);
    return all;
}

tl::expected<Settings, std::string> settings_from_environment() {
    Settings settings;
    // Set before the variable is read, so that "fence-ports off" in it can still take the ports
    // away.
    settings.fence_ports = ui::mach_fence_ports();
    const char* given = std::getenv(control::settings_variable);
    // A variable that is unset and one that is empty both mean the defaults. The null test must
    // come first, because the second test reads through the pointer.
    if (given == nullptr || *given == '\0') return settings;
    auto configured = requests::configure_line(std::move(settings), given);
    // Puts the variable's name before the message, which for a bad value already starts with the
    // setting, so the person who set it can see where to look.
    if (!configured) return tl::unexpected(std::string(control::settings_variable) + ": " + configured.error());
    return configured;
}

}  // namespace headless
