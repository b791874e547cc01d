/*
 * Declares plain value types whose `wire` member describes their fields to the generic codec. They
 * nest: a FromWindow case names a window or prompt by number and holds a ViewReport or
 * PromptReport, which in turn holds its own records, such as a PromptPointer with its
 * PromptPointerChange. A variant's position is its case number, so inserting, removing or
 * reordering cases changes what the other side reads, and a case appended at the end is an
 * UnknownCase to a build without it. The sender calls encode(), and the receiver passes the bytes
 * to decode_from_window() and then looks at which case it holds.
 */
#pragma once

// FromWindow: every message that a window process sends to the system service, with the reports
// of program windows and of prompts. Cases are in wire order.

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "handshake.h"
#include "service_records.h"
#include "shared_records.h"
#include "wire.h"

namespace vessa_window_messages {

// What a program window reports.
namespace view_report {
using vessa_window_messages::operator==;
// A pointer event with the modifier keys held at that moment, each as (physical, logical).
// Logs show only its change.
struct Pointer {
    // Members come before `wire` in each struct here: the initializer of a static member sees only
    // what is declared above it, so &Pointer::event would not compile if `wire` came first.
    PointerEvent event;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> modifiers;
    static constexpr auto wire = record("Pointer", field("event", &Pointer::event), field("modifiers", &Pointer::modifiers));
    // Written by hand so that the held keys stay out of the logs, which a plain listing of the
    // fields would show.
    void write_debug(std::string& out) const;
};
// The using-declaration at the top of this namespace matters to comparisons made inside
// std::variant or std::optional: argument-dependent lookup searches the namespace of the type
// itself, not the one around it, and so would miss the shared operator==.
struct Focus {
    ViewFocusEvent event;
    static constexpr auto wire = wrapper("Focus", &Focus::event);
};
struct TextInputEditingValue {
    TextEditingValue value;
    static constexpr auto wire = wrapper("TextInputEditingValue", &TextInputEditingValue::value);
};
struct TextInputAction {
    // The qualified name is needed, because inside this struct the bare name means the struct
    // itself and not the enum it carries.
    vessa_window_messages::TextInputAction action = vessa_window_messages::TextInputAction::Done;
    static constexpr auto wire = wrapper("TextInputAction", &TextInputAction::action);
};
struct TextInputClosed {
    static constexpr auto wire = record("TextInputClosed");
};
// Copy, Cut and Paste have no fields: the case number says everything. They must stay separate
// types, since the place in the variant is what tells them apart.
struct Copy {
    static constexpr auto wire = record("Copy");
};
struct Cut {
    static constexpr auto wire = record("Cut");
};
struct Paste {
    static constexpr auto wire = record("Paste");
};
// Undo is only the value of a default-constructed Edit; a sender must set the command, as nothing
// marks it as unset.
struct Edit {
    EditCommand command = EditCommand::Undo;
    static constexpr auto wire = wrapper("Edit", &Edit::command);
};
// The close button: the window stays open until the service says so.
struct CloseRequested {
    static constexpr auto wire = record("CloseRequested");
};
struct PopRoute {
    static constexpr auto wire = record("PopRoute");
};
struct MetricsChanged {
    // The whole set of metrics travels, not a difference, so the latest report can be used without
    // the earlier ones.
    Metrics metrics;
    static constexpr auto wire = wrapper("MetricsChanged", &MetricsChanged::metrics);
};
struct ScreenChanged {
    // Empty and screen 0 are different values, because an optional has its own tag; no number has
    // to be set aside to mean "no screen".
    std::optional<std::uint64_t> screen;
    static constexpr auto wire = wrapper("ScreenChanged", &ScreenChanged::screen);
};
struct PresenceChanged {
    Presence presence;
    static constexpr auto wire = wrapper("PresenceChanged", &PresenceChanged::presence);
};
struct WindowFrameChanged {
    Rect frame;
    static constexpr auto wire = wrapper("WindowFrameChanged", &WindowFrameChanged::frame);
};
struct WindowMaximizedChanged {
    // The resulting state and not a toggle, so a report that is repeated still says the same
    // thing.
    bool maximized = false;
    static constexpr auto wire = wrapper("WindowMaximizedChanged", &WindowMaximizedChanged::maximized);
};
struct WindowFullscreenChanged {
    bool fullscreen = false;
    static constexpr auto wire = wrapper("WindowFullscreenChanged", &WindowFullscreenChanged::fullscreen);
};
struct TitleBarDoubleClickActionChanged {
    // Empty is a value of its own, distinct from each TitleBarAction, and a receiver has to handle
    // it.
    std::optional<TitleBarAction> action;
    static constexpr auto wire = wrapper("TitleBarDoubleClickActionChanged", &TitleBarDoubleClickActionChanged::action);
};
}  // namespace view_report
using ViewReport =
    std::variant<view_report::Pointer, view_report::Focus, view_report::TextInputEditingValue,
                 view_report::TextInputAction, view_report::TextInputClosed, view_report::Copy, view_report::Cut,
                 view_report::Paste, view_report::Edit, view_report::CloseRequested, view_report::PopRoute,
                 view_report::MetricsChanged, view_report::ScreenChanged, view_report::PresenceChanged,
                 view_report::WindowFrameChanged, view_report::WindowMaximizedChanged,
                 view_report::WindowFullscreenChanged, view_report::TitleBarDoubleClickActionChanged>;

// Prompt windows are drawn by the window process and report in the platform's own units.

struct PromptConstraints {
    // The zero defaults describe a box of exactly zero size, not an unlimited one. Doubles travel
    // as their 64 bits unchanged, so an infinite maximum arrives as infinity.
    double min_width = 0;
    double max_width = 0;
    double min_height = 0;
    double max_height = 0;
    static constexpr auto wire = record("PromptConstraints", field("min_width", &PromptConstraints::min_width),
                                        field("max_width", &PromptConstraints::max_width),
                                        field("min_height", &PromptConstraints::min_height),
                                        field("max_height", &PromptConstraints::max_height));
};

struct TitleBarArea {
    double height = 0;
    double left_inset = 0;
    double right_inset = 0;
    static constexpr auto wire = record("TitleBarArea", field("height", &TitleBarArea::height),
                                        field("left_inset", &TitleBarArea::left_inset),
                                        field("right_inset", &TitleBarArea::right_inset));
};

// Sizes here are physical, while a layout usually works in logical units: with device_pixel_ratio
// 2, a physical width of 1600 is a logical 800. The default ratio of 1 makes the two equal and
// keeps a division by it defined.
struct PromptMetrics {
    std::array<double, 2> physical_size{};  // width, height in physical pixels
    PromptConstraints physical_constraints;
    double device_pixel_ratio = 1;
    Insets padding;
    Insets view_padding;
    Insets view_insets;
    Insets system_gesture_insets;
    std::optional<std::uint64_t> screen;
    // An absent area differs from one whose height and insets are all zero.
    std::optional<TitleBarArea> title_bar_area;
    static constexpr auto wire =
        record("PromptMetrics", field("physical_size", &PromptMetrics::physical_size),
               field("physical_constraints", &PromptMetrics::physical_constraints),
               field("device_pixel_ratio", &PromptMetrics::device_pixel_ratio), field("padding", &PromptMetrics::padding),
               field("view_padding", &PromptMetrics::view_padding), field("view_insets", &PromptMetrics::view_insets),
               field("system_gesture_insets", &PromptMetrics::system_gesture_insets),
               field("screen", &PromptMetrics::screen), field("title_bar_area", &PromptMetrics::title_bar_area));
};

// The platform's pointer device kind; any code past the known ones is sent as Unknown.
VESSA_WIRE_ENUM(PromptPointerKind, Touch, Mouse, Stylus, InvertedStylus, Trackpad, Unknown)

namespace prompt_pointer_change {
using vessa_window_messages::operator==;
// Each kind of change carries only the data that belongs to it, so a receiver cannot read, say, a
// scroll delta from a Down. What is common to all changes, such as position and device, is in
// PromptPointer.
struct Add {
    static constexpr auto wire = record("Add");
};
struct Remove {
    static constexpr auto wire = record("Remove");
};
struct Hover {
    // Signed numbers use the zigzag form, which doubles the ones that are not negative: 2 is sent
    // as 4 and still fits one byte, while 64 becomes 128 and takes two.
    std::int64_t buttons = 0;
    static constexpr auto wire = record("Hover", field("buttons", &Hover::buttons));
};
struct Down {
    std::int64_t buttons = 0;
    static constexpr auto wire = record("Down", field("buttons", &Down::buttons));
};
struct Move {
    std::int64_t buttons = 0;
    static constexpr auto wire = record("Move", field("buttons", &Move::buttons));
};
struct Up {
    std::int64_t buttons = 0;
    static constexpr auto wire = record("Up", field("buttons", &Up::buttons));
};
struct Cancel {
    std::int64_t buttons = 0;
    static constexpr auto wire = record("Cancel", field("buttons", &Cancel::buttons));
};
struct Scroll {
    std::array<double, 2> delta{};  // physical pixels
    static constexpr auto wire = record("Scroll", field("delta", &Scroll::delta));
};
struct ScrollInertiaCancel {
    static constexpr auto wire = record("ScrollInertiaCancel");
};
struct Scale {
    // A factor, so the neutral default is 1; zero would collapse the content. PanZoomUpdate does
    // the same, with zero for its pan and rotation.
    double scale = 1;
    static constexpr auto wire = record("Scale", field("scale", &Scale::scale));
};
struct PanZoomStart {
    static constexpr auto wire = record("PanZoomStart");
};
// Has no number linking it to its PanZoomStart; a receiver can join the two only by the device in
// the surrounding PromptPointer.
struct PanZoomUpdate {
    std::array<double, 2> pan{};  // physical pixels
    double scale = 1;
    double rotation = 0;
    static constexpr auto wire = record("PanZoomUpdate", field("pan", &PanZoomUpdate::pan),
                                        field("scale", &PanZoomUpdate::scale), field("rotation", &PanZoomUpdate::rotation));
};
struct PanZoomEnd {
    static constexpr auto wire = record("PanZoomEnd");
};
}  // namespace prompt_pointer_change
using PromptPointerChange =
    std::variant<prompt_pointer_change::Add, prompt_pointer_change::Remove, prompt_pointer_change::Hover,
                 prompt_pointer_change::Down, prompt_pointer_change::Move, prompt_pointer_change::Up,
                 prompt_pointer_change::Cancel, prompt_pointer_change::Scroll, prompt_pointer_change::ScrollInertiaCancel,
                 prompt_pointer_change::Scale, prompt_pointer_change::PanZoomStart, prompt_pointer_change::PanZoomUpdate,
                 prompt_pointer_change::PanZoomEnd>;

// A pointer event in a prompt's window. Logs show only its device and change.
struct PromptPointer {
    std::uint64_t view = 0;  // the platform's view number
    // Decoding fails with OutOfRange when the number sent is more than Duration can hold. The
    // starting point of the clock is not part of the message.
    Duration timestamp;
    // Zigzag keeps small negative numbers short: -1 is sent as 1, in one byte, where its plain
    // 64-bit pattern would take ten.
    std::int64_t device = 0;
    PromptPointerKind kind = PromptPointerKind::Touch;
    std::array<double, 2> position{};  // physical pixels of the prompt's view
    // A default-constructed variant holds its first case, so a change that is not set reads as
    // Add.
    PromptPointerChange change;
    double pressure = 0;
    // The range travels with the value so that the receiver can scale it: 3 in a range of 1 to 5
    // is one half. The default range of 0 to 0 has no width, so check it before dividing.
    double pressure_min = 0;
    double pressure_max = 0;
    double distance = 0;
    double distance_max = 0;
    double size = 0;
    double radius_major = 0;  // the four radii in physical pixels
    double radius_minor = 0;
    double radius_min = 0;
    double radius_max = 0;
    double orientation = 0;
    double tilt = 0;
    static constexpr auto wire = record(
        "PromptPointer", field("view", &PromptPointer::view), field("timestamp", &PromptPointer::timestamp),
        field("device", &PromptPointer::device), field("kind", &PromptPointer::kind),
        field("position", &PromptPointer::position), field("change", &PromptPointer::change),
        field("pressure", &PromptPointer::pressure), field("pressure_min", &PromptPointer::pressure_min),
        field("pressure_max", &PromptPointer::pressure_max), field("distance", &PromptPointer::distance),
        field("distance_max", &PromptPointer::distance_max), field("size", &PromptPointer::size),
        field("radius_major", &PromptPointer::radius_major), field("radius_minor", &PromptPointer::radius_minor),
        field("radius_min", &PromptPointer::radius_min), field("radius_max", &PromptPointer::radius_max),
        field("orientation", &PromptPointer::orientation), field("tilt", &PromptPointer::tilt));
    // Leaves out position, pressure and the other readings; a new field that logs should show must
    // be added there as well as to `wire`.
    void write_debug(std::string& out) const;
};

// A key event in a prompt's window. Logs show only its event type.
struct PromptKey {
    Duration timestamp;
    KeyKind event_type = KeyKind::Down;
    KeyDeviceType device_type = KeyDeviceType::Keyboard;
    std::uint64_t physical = 0;
    std::uint64_t logical = 0;
    // No character and an empty one are different values. The text must be UTF-8: a bad byte here
    // fails the decode of the whole message with BadUtf8, not just this field.
    std::optional<std::string> character;
    bool synthesized = false;
    static constexpr auto wire =
        record("PromptKey", field("timestamp", &PromptKey::timestamp), field("event_type", &PromptKey::event_type),
               field("device_type", &PromptKey::device_type), field("physical", &PromptKey::physical),
               field("logical", &PromptKey::logical), field("character", &PromptKey::character),
               field("synthesized", &PromptKey::synthesized));
    // Key numbers and the character would reveal what the user types, so neither may be added to
    // this output.
    void write_debug(std::string& out) const;
};

struct PromptFocus {
    // The platform's view number is sent here as in PromptPointer; it is separate from the prompt
    // number in from_window::Prompt, and the two must not be compared.
    std::uint64_t view = 0;
    ViewFocusState state = ViewFocusState::Unfocused;
    ViewFocusDirection direction = ViewFocusDirection::Undefined;
    static constexpr auto wire = record("PromptFocus", field("view", &PromptFocus::view),
                                        field("state", &PromptFocus::state), field("direction", &PromptFocus::direction));
};

// What a prompt's window reports.
namespace prompt_report {
using vessa_window_messages::operator==;
// The prompt's window is shown, with its first metrics.
struct Shown {
    // Sent together with the news that the window is shown, so the receiver has a size to draw for
    // without waiting for a MetricsChanged.
    PromptMetrics metrics;
    static constexpr auto wire = wrapper("Shown", &Shown::metrics);
};
// Shares its name with view_report::MetricsChanged but carries PromptMetrics, in physical pixels;
// the namespace is what keeps the two apart, so qualify the name outside it.
struct MetricsChanged {
    PromptMetrics metrics;
    static constexpr auto wire = wrapper("MetricsChanged", &MetricsChanged::metrics);
};
// Whether the prompt's window can be seen: on screen and not occluded.
struct InSight {
    bool in_sight = false;
    static constexpr auto wire = wrapper("InSight", &InSight::in_sight);
};
struct Pointer {
    PromptPointer pointer;
    static constexpr auto wire = wrapper("Pointer", &Pointer::pointer);
};
// Unlike from_window::Key it has no key number, so there is nothing by which a reply could refer
// to it.
struct Key {
    PromptKey key;
    static constexpr auto wire = wrapper("Key", &Key::key);
};
struct Focus {
    PromptFocus focus;
    static constexpr auto wire = wrapper("Focus", &Focus::focus);
};
struct Closed {
    static constexpr auto wire = record("Closed");
};
}  // namespace prompt_report
using PromptReport = std::variant<prompt_report::Shown, prompt_report::MetricsChanged, prompt_report::InSight,
                                  prompt_report::Pointer, prompt_report::Key, prompt_report::Focus, prompt_report::Closed>;

// The messages. Windows, prompts, menus, dialogs, posts and requests are the numbers the service
// chose; key numbers are the window process's own.
namespace from_window {
using vessa_window_messages::operator==;
// Case 0 is the Hello record itself.
struct WindowOpened {
    // Repeats the number from the service's request, which is how the service matches this answer,
    // or a WindowRefused, to the window it asked for.
    std::uint64_t window = 0;
    OpenedWindow opened;
    static constexpr auto wire =
        record("WindowOpened", field("window", &WindowOpened::window), field("opened", &WindowOpened::opened));
};
struct WindowRefused {
    std::uint64_t window = 0;
    ViewError error;
    static constexpr auto wire =
        record("WindowRefused", field("window", &WindowRefused::window), field("error", &WindowRefused::error));
};
struct View {
    std::uint64_t window = 0;
    // The report does not know its window; the number beside it is the only link, so the two must
    // be kept together when a report is passed on.
    ViewReport report;
    static constexpr auto wire = record("View", field("window", &View::window), field("report", &View::report));
};
// The service answers with KeyReplied for the same key.
struct Key {
    std::uint64_t window = 0;
    // Must differ between keys that still await a reply, since KeyReplied refers to the key by
    // this number.
    std::uint64_t key = 0;
    KeyEvent event;
    static constexpr auto wire =
        record("Key", field("window", &Key::window), field("key", &Key::key), field("event", &Key::event));
};
struct WindowClosed {
    std::uint64_t window = 0;
    static constexpr auto wire = record("WindowClosed", field("window", &WindowClosed::window));
};
// Concerns no particular window, hence no number; WindowOpened is the answer about a window.
struct Opened {
    OpenRequest request;
    static constexpr auto wire = wrapper("Opened", &Opened::request);
};
// The counterpart of View for prompts: one number and one report. Even the report Closed depends
// on this number to say which prompt is meant.
struct Prompt {
    std::uint64_t prompt = 0;
    PromptReport report;
    static constexpr auto wire = record("Prompt", field("prompt", &Prompt::prompt), field("report", &Prompt::report));
};
// The id of the chosen menu-bar entry.
struct MenuBarChosen {
    // Limited to 32 bits: a varint of more than five bytes, or with bits beyond the width, fails
    // with BadVarint instead of being cut down. An id of 300 travels as ac 02.
    std::uint32_t id = 0;
    static constexpr auto wire = wrapper("MenuBarChosen", &MenuBarChosen::id);
};
struct ContextMenuClosed {
    std::uint64_t menu = 0;
    // One message covers both outcomes: empty when the menu closed without a choice, otherwise the
    // id, for which 0 is as good as any other.
    std::optional<std::uint32_t> chosen;
    static constexpr auto wire = record("ContextMenuClosed", field("menu", &ContextMenuClosed::menu),
                                        field("chosen", &ContextMenuClosed::chosen));
};
// The service answers with QuitAnswered.
struct QuitRequested {
    // Carries no number, so nothing in the message tells one request from another.
    static constexpr auto wire = record("QuitRequested");
};
struct FileDialogClosed {
    std::uint64_t dialog = 0;
    DialogResult picked;  // an empty list: the user cancelled
    static constexpr auto wire = record("FileDialogClosed", field("dialog", &FileDialogClosed::dialog),
                                        field("picked", &FileDialogClosed::picked));
};
struct NotificationPosted {
    // The number the service gave this post, repeated so that results can be matched in whatever
    // order they arrive.
    std::uint64_t post = 0;
    PostResult posted;
    static constexpr auto wire = record("NotificationPosted", field("post", &NotificationPosted::post),
                                        field("posted", &NotificationPosted::posted));
};
struct NotificationActivated {
    // No post number stands beside it, so what was activated has to be read from the Activation
    // itself.
    Activation activation;
    static constexpr auto wire = wrapper("NotificationActivated", &NotificationActivated::activation);
};
// Reports the state without reference to a request; NotificationPermissionAnswered carries the
// same state with the number of the request that it answers.
struct NotificationPermission {
    SystemPermissionState state = SystemPermissionState::NotAsked;
    static constexpr auto wire = record("NotificationPermission", field("state", &NotificationPermission::state));
};
struct NotificationPermissionAnswered {
    std::uint64_t request = 0;
    SystemPermissionState state = SystemPermissionState::NotAsked;
    static constexpr auto wire =
        record("NotificationPermissionAnswered", field("request", &NotificationPermissionAnswered::request),
               field("state", &NotificationPermissionAnswered::state));
};
}  // namespace from_window
using FromWindow =
    std::variant<Hello, from_window::WindowOpened, from_window::WindowRefused, from_window::View, from_window::Key,
                 from_window::WindowClosed, from_window::Opened, from_window::Prompt, from_window::MenuBarChosen,
                 from_window::ContextMenuClosed, from_window::QuitRequested, from_window::FileDialogClosed,
                 from_window::NotificationPosted, from_window::NotificationActivated,
                 from_window::NotificationPermission, from_window::NotificationPermissionAnswered>;

// The body of one transport message. Fails only with NotEncodable (a path that is not UTF-8);
// the caller then sends nothing.
[[nodiscard]] tl::expected<Bytes, WireError> encode(const FromWindow& message);
// Reads a FromWindow from the start of `bytes`; what follows it is ignored.
[[nodiscard]] tl::expected<FromWindow, WireError> decode_from_window(std::span<const std::uint8_t> bytes);
// The message as logs show it, without the user's content.
[[nodiscard]] std::string debug_form(const FromWindow& message);
// The round-trip check uses this and not operator==: the reader accepts any 64 bits as a double,
// and a NaN is not equal to itself under ==.
[[nodiscard]] bool wire_equal(const FromWindow& a, const FromWindow& b);

}  // namespace vessa_window_messages
