/*
 * Defines plain value types with no behaviour of their own beyond a debug form on two of them.
 * Each record pairs its members with a static `wire` description, built by `record`, `field` and
 * `wrapper`, which lists the members in order and so must change together with them. Small records
 * nest in larger ones, as Point and Size do in Rect and WindowConfig. A choice between shapes is a
 * std::variant of small structs in a namespace of their own, and a value that may be missing is a
 * std::optional.
 */
#pragma once

// Records that describe views, windows and user input, in the terms of the system's program
// interface, as both directions of the window protocol carry them. Members are in wire order.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "wire.h"

namespace vessa_window_messages {

// Geometry, in logical points unless a field says otherwise.

struct Point {
    double x = 0;
    double y = 0;
    // The description comes after the members because the initializer of a static constexpr member
    // can name only what is declared above it. Moving `wire` to the top of a struct would not
    // compile; this holds for each record below.
    static constexpr auto wire = record("Point", field("x", &Point::x), field("y", &Point::y));
};

// A type apart from Point, though both hold two doubles, so a Size object cannot be passed where a
// position is expected.
struct Size {
    double width = 0;
    double height = 0;
    static constexpr auto wire = record("Size", field("width", &Size::width), field("height", &Size::height));
};

// Holds an origin and an extent, not two corners: origin (10, 20) with size 300 by 200 has its
// opposite corner at (310, 220).
struct Rect {
    Point origin;
    Size size;
    static constexpr auto wire = record("Rect", field("origin", &Rect::origin), field("size", &Rect::size));
};

// In physical pixels.
struct PixelRect {
    // The four numbers lie flat here, where Rect nests a Point and a Size. The types do not
    // convert into each other, and going from one to the other needs the pixel ratio.
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    static constexpr auto wire = record("PixelRect", field("x", &PixelRect::x), field("y", &PixelRect::y),
                                        field("width", &PixelRect::width), field("height", &PixelRect::height));
};

// Distances inward from the four edges, not a rectangle: with left 10 and right 20, a width of 300
// leaves 270 between them. Braced initialization takes them in the order left, top, right, bottom.
struct Insets {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    static constexpr auto wire = record("Insets", field("left", &Insets::left), field("top", &Insets::top),
                                        field("right", &Insets::right), field("bottom", &Insets::bottom));
};

// A view's size and the areas that system UI covers.
struct Metrics {
    std::uint32_t width = 0;   // physical pixels
    std::uint32_t height = 0;  // physical pixels
    // Physical pixels per logical point: a width of 1600 at ratio 2 is 800 points. The default of
    // 1 makes both units equal and keeps a division by it defined.
    double device_pixel_ratio = 1;
    // The three insets are separate values and none is computed from another here, so code that
    // sets one leaves the other two at zero.
    Insets padding;
    Insets view_padding;
    Insets view_insets;
    static constexpr auto wire = record("Metrics", field("width", &Metrics::width), field("height", &Metrics::height),
                                        field("device_pixel_ratio", &Metrics::device_pixel_ratio),
                                        field("padding", &Metrics::padding), field("view_padding", &Metrics::view_padding),
                                        field("view_insets", &Metrics::view_insets));
};

// Where a window stands.
struct Presence {
    // Three independent flags, not one state: a window can be on screen and occluded at once.
    bool on_screen = false;
    bool occluded = false;
    bool focused = false;
    static constexpr auto wire = record("Presence", field("on_screen", &Presence::on_screen),
                                        field("occluded", &Presence::occluded), field("focused", &Presence::focused));
};

// What a double click on a window's title bar does.
VESSA_WIRE_ENUM(TitleBarAction, Maximize, Minimize, Nothing)

// Windows.

VESSA_WIRE_ENUM(WindowLevel, Normal, AlwaysOnTop, AlwaysOnBottom)
VESSA_WIRE_ENUM(WindowBackground, Solid, Transparent, Blurred, Glass)

namespace macos_title_bar {
using vessa_window_messages::operator==;
// The using-declaration above lets std::variant's comparison find operator== for the types in this
// namespace, since argument-dependent lookup does not go on to the enclosing namespace.
struct Standard {
    static constexpr auto wire = record("Standard");
};
struct Hidden {
    // `wrapper` takes the member without a field name, so `value` does not appear in the
    // description, whereas `record` names each member.
    double value = 0;
    static constexpr auto wire = wrapper("Hidden", &Hidden::value);
};
}  // namespace macos_title_bar
using MacosTitleBar = std::variant<macos_title_bar::Standard, macos_title_bar::Hidden>;

// How a program window is to look when the service opens it.
struct WindowConfig {
    std::string title;  // empty: the program's name
    // An absent size or position differs from zeros: Point {0, 0} names a real place, while an
    // empty optional names none.
    std::optional<Size> size;
    std::optional<Point> position;
    bool decorations = true;
    bool resizable = true;
    WindowLevel level = WindowLevel::Normal;
    bool all_desktops = false;
    WindowBackground background = WindowBackground::Solid;
    bool shadow = true;
    bool visible = true;
    // Needs no initializer: a variant starts as its first alternative, here Standard, so
    // reordering the alternatives would change this default.
    MacosTitleBar macos_title_bar;
    static constexpr auto wire =
        record("WindowConfig", field("title", &WindowConfig::title), field("size", &WindowConfig::size),
               field("position", &WindowConfig::position), field("decorations", &WindowConfig::decorations),
               field("resizable", &WindowConfig::resizable), field("level", &WindowConfig::level),
               field("all_desktops", &WindowConfig::all_desktops), field("background", &WindowConfig::background),
               field("shadow", &WindowConfig::shadow), field("visible", &WindowConfig::visible),
               field("macos_title_bar", &WindowConfig::macos_title_bar));
};

// Why a window was not opened.
namespace view_error {
using vessa_window_messages::operator==;
// First in ViewError and without data, so a default-made error reads as Unsupported; Failed has to
// be built explicitly.
struct Unsupported {
    static constexpr auto wire = record("Unsupported");
};
// Shares its name with structs in notification_error and dialog_error. The namespaces keep the
// types apart, but each description says just "Failed", so that name alone does not tell which
// error it was.
struct Failed {
    std::string error;
    static constexpr auto wire = wrapper("Failed", &Failed::error);
};
}  // namespace view_error
using ViewError = std::variant<view_error::Unsupported, view_error::Failed>;

// Pointer input.

VESSA_WIRE_ENUM(PointerChange, Cancel, Add, Remove, Hover, Down, Move, Up, PanZoomStart, PanZoomUpdate, PanZoomEnd)
// The pointing device's kind, in the platform's order of codes.
VESSA_WIRE_ENUM(PointerDeviceKind, Touch, Mouse, Stylus, InvertedStylus, Trackpad)
VESSA_WIRE_ENUM(PointerSignalKind, None, Scroll, ScrollInertiaCancel, Scale)

// One pointer event of a program window; positions and lengths in physical pixels.
struct PointerEvent {
    std::uint64_t timestamp = 0;  // nanoseconds
    // An event whose `change` was left unset reads as a cancellation, not as a press.
    PointerChange change = PointerChange::Cancel;
    PointerDeviceKind kind = PointerDeviceKind::Touch;
    // One flat record serves every change and signal kind, so members that are left unset travel
    // at their defaults.
    PointerSignalKind signal_kind = PointerSignalKind::None;
    std::int64_t device = 0;
    double x = 0;
    double y = 0;
    // Five bits give values from 0 to 31, one bit per button: 0b00101 means that the first and
    // third are held.
    std::uint8_t buttons = 0;  // low 5 bits
    // Read against the range in the next two members. All three default to 0, so scaling by
    // pressure_max - pressure_min has to handle an empty range, where 0 / 0 gives NaN.
    double pressure = 0;
    double pressure_min = 0;
    double pressure_max = 0;
    double distance = 0;
    // Only an upper bound goes with the distance; pressure and radius have a lower one too.
    double distance_max = 0;
    double size = 0;
    double radius_major = 0;
    double radius_minor = 0;
    double radius_min = 0;
    double radius_max = 0;
    double orientation = 0;
    double tilt = 0;
    // An amount of scrolling, kept apart from the pointer's position in `x` and `y`.
    double scroll_delta_x = 0;
    double scroll_delta_y = 0;
    double pan_x = 0;
    double pan_y = 0;
    // A factor, so its neutral value is 1: a length of 200 stays 200, where a default of 0 would
    // collapse it.
    double scale = 1;
    double rotation = 0;
    // Most neighbours here are doubles, so swapping two entries still compiles and silently
    // changes the order of the description. A new member needs an entry here as well as its
    // declaration.
    static constexpr auto wire = record(
        "PointerEvent", field("timestamp", &PointerEvent::timestamp), field("change", &PointerEvent::change),
        field("kind", &PointerEvent::kind), field("signal_kind", &PointerEvent::signal_kind),
        field("device", &PointerEvent::device), field("x", &PointerEvent::x), field("y", &PointerEvent::y),
        field("buttons", &PointerEvent::buttons), field("pressure", &PointerEvent::pressure),
        field("pressure_min", &PointerEvent::pressure_min), field("pressure_max", &PointerEvent::pressure_max),
        field("distance", &PointerEvent::distance), field("distance_max", &PointerEvent::distance_max),
        field("size", &PointerEvent::size), field("radius_major", &PointerEvent::radius_major),
        field("radius_minor", &PointerEvent::radius_minor), field("radius_min", &PointerEvent::radius_min),
        field("radius_max", &PointerEvent::radius_max), field("orientation", &PointerEvent::orientation),
        field("tilt", &PointerEvent::tilt), field("scroll_delta_x", &PointerEvent::scroll_delta_x),
        field("scroll_delta_y", &PointerEvent::scroll_delta_y), field("pan_x", &PointerEvent::pan_x),
        field("pan_y", &PointerEvent::pan_y), field("scale", &PointerEvent::scale),
        field("rotation", &PointerEvent::rotation));
};

// Key input.

VESSA_WIRE_ENUM(KeyKind, Down, Up, Repeat)
// The kind of device a key came from, in the platform's order of codes; codes above 3 are sent as 4.
VESSA_WIRE_ENUM(KeyDeviceType, Keyboard, DirectionalPad, Gamepad, Joystick, Hdmi)

// One hardware key event. Logs show only its kind: codes and characters are the user's typing.
struct KeyEvent {
    std::uint64_t timestamp = 0;  // nanoseconds
    KeyKind kind = KeyKind::Down;
    KeyDeviceType device_type = KeyDeviceType::Keyboard;
    // The physical code stands for the key's place on the keyboard and the logical one for its
    // meaning in the current layout, so the two can differ for one press.
    std::uint64_t physical = 0;
    // The same 64-bit type as Shortcut::logical, so the two compare without narrowing.
    std::uint64_t logical = 0;
    // Absent means that no character came with the event, which differs from an empty string. It
    // is a string because one character can take several bytes.
    std::optional<std::string> character;
    bool synthesized = false;
    static constexpr auto wire =
        record("KeyEvent", field("timestamp", &KeyEvent::timestamp), field("kind", &KeyEvent::kind),
               field("device_type", &KeyEvent::device_type), field("physical", &KeyEvent::physical),
               field("logical", &KeyEvent::logical), field("character", &KeyEvent::character),
               field("synthesized", &KeyEvent::synthesized));
    // Defined in redacted_forms.cpp, which names the fields to print one by one. A member added to
    // `wire` stays out of this form until that definition names it.
    void write_debug(std::string& out) const;
};

// Focus and editing.

VESSA_WIRE_ENUM(ViewFocusState, Unfocused, Focused)
VESSA_WIRE_ENUM(ViewFocusDirection, Undefined, Forward, Backward)

struct ViewFocusEvent {
    ViewFocusState state = ViewFocusState::Unfocused;
    // Undefined is a value of its own, so a focus change without a direction needs no
    // std::optional.
    ViewFocusDirection direction = ViewFocusDirection::Undefined;
    static constexpr auto wire = record("ViewFocusEvent", field("state", &ViewFocusEvent::state),
                                        field("direction", &ViewFocusEvent::direction));
};

// ProvidedItem in service_records.h has these four names too, next to Cut, Copy and Paste, but in
// other places in its list. Convert between the two by name, not by number.
VESSA_WIRE_ENUM(EditCommand, Undo, Redo, SelectAll, Delete)

// Text input.

VESSA_WIRE_ENUM(TextAffinity, Upstream, Downstream)

// Offsets into the text.
struct TextRange {
    // Unsigned, so no negative offset can stand for a missing range; the std::optional in
    // TextEditingValue expresses that.
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    static constexpr auto wire = record("TextRange", field("start", &TextRange::start), field("end", &TextRange::end));
};

struct TextSelection {
    // The base is where the selection began and the extent is where it ends, so the base may be
    // the larger: base 8 with extent 3 covers 3 to 8. Take the minimum and maximum before using
    // them as a range. Equal offsets are a caret.
    std::uint32_t base_offset = 0;
    std::uint32_t extent_offset = 0;
    // Matters for a caret at a soft line wrap, where one offset has two places: the end of one
    // line and the start of the next.
    TextAffinity affinity = TextAffinity::Downstream;
    bool is_directional = false;
    static constexpr auto wire = record("TextSelection", field("base_offset", &TextSelection::base_offset),
                                        field("extent_offset", &TextSelection::extent_offset),
                                        field("affinity", &TextSelection::affinity),
                                        field("is_directional", &TextSelection::is_directional));
};

// Logs show only the selection and composing range: the text is the user's.
struct TextEditingValue {
    // The offsets below belong to this text. Replacing it without them leaves them pointing at
    // other characters.
    std::string text;
    std::optional<TextSelection> selection;
    std::optional<TextRange> composing;
    static constexpr auto wire =
        record("TextEditingValue", field("text", &TextEditingValue::text),
               field("selection", &TextEditingValue::selection), field("composing", &TextEditingValue::composing));
    // The offsets are printed, so a log can tell how long a selection was but not what it held.
    void write_debug(std::string& out) const;
};

struct NumberFormat {
    // `signed` is a C++ keyword, so the member has another name than the "signed" in the
    // description. Renaming the member leaves that text as it is.
    bool is_signed = false;
    bool decimal = false;
    static constexpr auto wire =
        record("NumberFormat", field("signed", &NumberFormat::is_signed), field("decimal", &NumberFormat::decimal));
};

// The kind of text a field takes.
namespace text_input_type {
using vessa_window_messages::operator==;
// The first alternative, so a default-made TextInputType is plain text.
struct Text { static constexpr auto wire = record("Text"); };
struct Multiline { static constexpr auto wire = record("Multiline"); };
struct Number {
    // Number is the only kind with data, so a format can be read only after checking that the
    // variant holds Number.
    NumberFormat format;
    static constexpr auto wire = wrapper("Number", &Number::format);
};
struct Phone { static constexpr auto wire = record("Phone"); };
struct Datetime { static constexpr auto wire = record("Datetime"); };
struct EmailAddress { static constexpr auto wire = record("EmailAddress"); };
struct Url { static constexpr auto wire = record("Url"); };
// Names the kind alone; hiding the characters is the separate flag `obscure_text` in
// TextInputConfiguration.
struct VisiblePassword { static constexpr auto wire = record("VisiblePassword"); };
struct Name { static constexpr auto wire = record("Name"); };
struct StreetAddress { static constexpr auto wire = record("StreetAddress"); };
// A type held by the variant, unrelated to the enum values TextInputAction::None and
// TextCapitalization::None.
struct None { static constexpr auto wire = record("None"); };
struct WebSearch { static constexpr auto wire = record("WebSearch"); };
struct Twitter { static constexpr auto wire = record("Twitter"); };
}  // namespace text_input_type
using TextInputType =
    std::variant<text_input_type::Text, text_input_type::Multiline, text_input_type::Number, text_input_type::Phone,
                 text_input_type::Datetime, text_input_type::EmailAddress, text_input_type::Url,
                 text_input_type::VisiblePassword, text_input_type::Name, text_input_type::StreetAddress,
                 text_input_type::None, text_input_type::WebSearch, text_input_type::Twitter>;

// What the keyboard's action key does.
VESSA_WIRE_ENUM(TextInputAction, None, Unspecified, Done, Go, Search, Send, Next, Previous, ContinueAction, Join,
                Route, EmergencyCall, Newline)

VESSA_WIRE_ENUM(TextCapitalization, Words, Sentences, Characters, None)

struct TextInputConfiguration {
    TextInputType input_type;
    TextInputAction input_action = TextInputAction::Done;
    // The flags are independent: setting this one leaves `autocorrect` and `enable_suggestions` at
    // true, so a field for secrets has to clear those itself.
    bool obscure_text = false;
    bool autocorrect = true;
    bool enable_suggestions = true;
    // None is the last name in its enum, not the first, so the default is spelled out.
    TextCapitalization text_capitalization = TextCapitalization::None;
    bool read_only = false;
    static constexpr auto wire = record(
        "TextInputConfiguration", field("input_type", &TextInputConfiguration::input_type),
        field("input_action", &TextInputConfiguration::input_action),
        field("obscure_text", &TextInputConfiguration::obscure_text),
        field("autocorrect", &TextInputConfiguration::autocorrect),
        field("enable_suggestions", &TextInputConfiguration::enable_suggestions),
        field("text_capitalization", &TextInputConfiguration::text_capitalization),
        field("read_only", &TextInputConfiguration::read_only));
};

// Appearance.

// The mouse cursor a view asks for.
VESSA_WIRE_ENUM(Cursor, None, Default, ContextMenu, Help, Pointer, Progress, Wait, Cell, Crosshair, Text, VerticalText,
                Alias, Copy, Move, NoDrop, NotAllowed, Grab, Grabbing, EResize, NResize, NeResize, NwResize, SResize,
                SeResize, SwResize, WResize, EwResize, NsResize, NeswResize, NwseResize, ColResize, RowResize,
                AllScroll, ZoomIn, ZoomOut)

VESSA_WIRE_ENUM(Brightness, Light, Dark)

// How system bars over a view should look.
struct OverlayStyle {
    // Absent is a third case beside Light and Dark: the style then says nothing about these icons.
    std::optional<Brightness> status_bar_icons;
    std::optional<Brightness> navigation_bar_icons;
    // Has three states: absent, false and true. Testing the optional itself asks only whether a
    // value is present, so an explicit false passes that test; read the value with * or value_or.
    std::optional<bool> status_bar_contrast_enforced;
    std::optional<bool> navigation_bar_contrast_enforced;
    static constexpr auto wire =
        record("OverlayStyle", field("status_bar_icons", &OverlayStyle::status_bar_icons),
               field("navigation_bar_icons", &OverlayStyle::navigation_bar_icons),
               field("status_bar_contrast_enforced", &OverlayStyle::status_bar_contrast_enforced),
               field("navigation_bar_contrast_enforced", &OverlayStyle::navigation_bar_contrast_enforced));
};

// The choices differ in whether the bars that a swipe brings up are transient.
VESSA_WIRE_ENUM(SystemBarsBehavior, ShowBarsBySwipe, ShowTransientBarsBySwipe)

}  // namespace vessa_window_messages
