// The conversions of a program window's input: pointer events and devices, keys and held
// modifiers, text-input configurations, editing values both ways and rectangles.

#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "logic/keys.h"
#include "logic/pointer.h"
#include "logic/text_input.h"

namespace vessa_program_window {
namespace {

namespace messages = vessa_window_messages;
using Change = messages::PointerChange;
using Kind = ui::PointerEventKind;
using Signal = messages::PointerSignalKind;

// 2^64 - 1, that is 18'446'744'073'709'551'615: the ceiling at which the nanosecond count has to
// stop.
constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();

// Fields not named here keep their defaults, and a test sets the others it needs on the result.
ui::LocalPointerEvent event_of(Kind kind, std::int64_t buttons = 0, std::int64_t device = 1) {
    ui::LocalPointerEvent event;
    event.kind = kind;
    event.buttons = buttons;
    event.device = device;
    return event;
}

// --- Pointer kinds, changes and signals ---

struct KindCase {
    Kind kind;
    // Part of the case because hovers, scrolls, inertia cancels and scales become a Move while a
    // button is held and a Hover otherwise.
    std::int64_t buttons;
    Change change;
    Signal signal;
};

// The change depends on kind and buttons, the signal on the kind alone. A Scroll with no buttons
// is a Hover with signal Scroll, and with buttons 2 a Move with the same signal. A Move stays a
// Move even with no button down, and Enter and Exit count as Add and Remove.
TEST(PointerChanges, EachPlatformKindGivesItsChangeAndSignal) {
    const KindCase cases[] = {
        {Kind::Added, 0, Change::Add, Signal::None},
        {Kind::Enter, 0, Change::Add, Signal::None},
        {Kind::Removed, 0, Change::Remove, Signal::None},
        {Kind::Exit, 0, Change::Remove, Signal::None},
        {Kind::Hover, 0, Change::Hover, Signal::None},
        {Kind::Hover, 1, Change::Move, Signal::None},
        {Kind::Scroll, 0, Change::Hover, Signal::Scroll},
        {Kind::Scroll, 2, Change::Move, Signal::Scroll},
        {Kind::ScrollInertiaCancel, 0, Change::Hover, Signal::ScrollInertiaCancel},
        {Kind::ScrollInertiaCancel, 1, Change::Move, Signal::ScrollInertiaCancel},
        {Kind::Scale, 0, Change::Hover, Signal::Scale},
        {Kind::Scale, 4, Change::Move, Signal::Scale},
        {Kind::Down, 1, Change::Down, Signal::None},
        {Kind::Move, 1, Change::Move, Signal::None},
        {Kind::Move, 0, Change::Move, Signal::None},
        {Kind::Up, 0, Change::Up, Signal::None},
        {Kind::Cancel, 0, Change::Cancel, Signal::None},
        {Kind::PanZoomStart, 0, Change::PanZoomStart, Signal::None},
        {Kind::PanZoomUpdate, 0, Change::PanZoomUpdate, Signal::None},
        {Kind::PanZoomEnd, 0, Change::PanZoomEnd, Signal::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.kind) << " buttons " << c.buttons);
        auto event = event_of(c.kind, c.buttons);
        EXPECT_EQ(logic::change_of(event), c.change);
        // The caller hands the change in, and `translated` has to keep it as given. That is what
        // lets an Add be made from an event of another kind.
        auto translated = logic::translated(event, logic::change_of(event), 1);
        EXPECT_EQ(translated.change, c.change);
        EXPECT_EQ(translated.signal_kind, c.signal);
    }
}

// Codes 0 to 4 map one to one. 5 is the first code past them and 255 the largest a byte can hold;
// both fall back to Touch instead of being refused.
TEST(PointerChanges, DeviceKindsAreCopiedAndUnknownCodesAreTouch) {
    const std::pair<std::uint8_t, messages::PointerDeviceKind> cases[] = {
        {0, messages::PointerDeviceKind::Touch},          {1, messages::PointerDeviceKind::Mouse},
        {2, messages::PointerDeviceKind::Stylus},         {3, messages::PointerDeviceKind::InvertedStylus},
        {4, messages::PointerDeviceKind::Trackpad},       {5, messages::PointerDeviceKind::Touch},
        {255, messages::PointerDeviceKind::Touch},
    };
    for (auto [code, kind] : cases) {
        auto event = event_of(Kind::Hover);
        event.device_kind = code;
        EXPECT_EQ(logic::translated(event, Change::Hover, 1).kind, kind) << "code " << int(code);
    }
}

TEST(PointerChanges, ButtonsKeepTheirLowFiveBitsAndTheDeviceIdIsCopied) {
    // The mask is 0x1F: 0x20 has only the sixth bit set and gives 0, 0xFF loses its top three
    // bits, and -1, which is all ones, gives 0x1F.
    const std::pair<std::int64_t, std::uint8_t> cases[] = {{0, 0}, {1, 1}, {0x1F, 0x1F}, {0x20, 0}, {0xFF, 0x1F}, {-1, 0x1F}};
    for (auto [buttons, low] : cases) {
        // A negative device id shows that the id keeps its sign on the way through.
        auto event = event_of(Kind::Down, buttons, -7);
        auto out = logic::translated(event, Change::Down, 1);
        EXPECT_EQ(out.buttons, low) << "buttons " << buttons;
        EXPECT_EQ(out.device, -7);
    }
}

// --- Pixel ratio and the values that go with each kind ---

struct ScaledCase {
    Kind kind;
    double ratio;
    // The expected position in physical pixels: the local position times the ratio, so 10.5 at a
    // ratio of 2 is 21.
    double x, y;
    // Not zero only for Scroll, although every event in the test carries a scroll delta.
    double scroll_x, scroll_y;
    // Not zero only for PanZoomUpdate; the start and the end of a pan must not repeat it.
    double pan_x, pan_y;
    // Factors and angles are no lengths, so the pixel ratio does not touch them. Kinds that do not
    // carry them give the neutral values 1 and 0.
    double scale, rotation;
};

// Every row feeds in the same full event, so a value that leaks into a kind it does not belong to
// is caught. At a ratio of 1.5 the position (10.5, 20) gives (15.75, 30) and the scroll (3, -4)
// gives (4.5, -6). At 2 the local pan (5, 7) gives (10, 14).
TEST(PointerScaling, PositionsRadiiScrollsAndPansAreScaledWhereTheyBelong) {
    const ScaledCase cases[] = {
        // kind, ratio, x, y, scroll, pan, scale, rotation
        {Kind::Hover, 2, 21, 40, 0, 0, 0, 0, 1, 0},
        {Kind::Down, 1, 10.5, 20, 0, 0, 0, 0, 1, 0},
        {Kind::Scroll, 2, 21, 40, 6, -8, 0, 0, 1, 0},
        {Kind::Scroll, 1.5, 15.75, 30, 4.5, -6, 0, 0, 1, 0},
        {Kind::Scale, 2, 21, 40, 0, 0, 0, 0, 1.25, 0},
        {Kind::PanZoomStart, 2, 21, 40, 0, 0, 0, 0, 1, 0},
        {Kind::PanZoomUpdate, 2, 21, 40, 0, 0, 10, 14, 1.25, 0.5},
        {Kind::PanZoomEnd, 2, 21, 40, 0, 0, 0, 0, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.kind) << " ratio " << c.ratio);
        auto event = event_of(c.kind);
        event.position = {100, 100};  // in the view; the canvas's own position is what counts
        event.local_position = {10.5, 20};
        event.scroll_delta = {3, -4};
        // Deliberately unlike the local pan: taken by mistake, it would come out as (100, 100) at
        // a ratio of 2 instead of (10, 14).
        event.pan = {50, 50};
        event.local_pan = {5, 7};
        // Only the Scale and PanZoomUpdate rows expect this back; all others expect 1.
        event.scale = 1.25;
        // Only PanZoomUpdate passes it on; even the Scale row expects 0.
        event.rotation = 0.5;
        event.radius_major = 3;
        event.radius_minor = 2;
        event.radius_min = 1;
        event.radius_max = 4;
        event.pressure = 0.5;
        event.size = 0.25;
        event.tilt = 0.75;
        auto out = logic::translated(event, logic::change_of(event), c.ratio);
        EXPECT_DOUBLE_EQ(out.x, c.x);
        EXPECT_DOUBLE_EQ(out.y, c.y);
        EXPECT_DOUBLE_EQ(out.scroll_delta_x, c.scroll_x);
        EXPECT_DOUBLE_EQ(out.scroll_delta_y, c.scroll_y);
        EXPECT_DOUBLE_EQ(out.pan_x, c.pan_x);
        EXPECT_DOUBLE_EQ(out.pan_y, c.pan_y);
        EXPECT_DOUBLE_EQ(out.scale, c.scale);
        EXPECT_DOUBLE_EQ(out.rotation, c.rotation);
        // Radii are lengths in pixels; pressure, size and tilt are no lengths.
        EXPECT_DOUBLE_EQ(out.radius_major, 3 * c.ratio);
        EXPECT_DOUBLE_EQ(out.radius_minor, 2 * c.ratio);
        EXPECT_DOUBLE_EQ(out.radius_min, 1 * c.ratio);
        EXPECT_DOUBLE_EQ(out.radius_max, 4 * c.ratio);
        EXPECT_DOUBLE_EQ(out.pressure, 0.5);
        EXPECT_DOUBLE_EQ(out.size, 0.25);
        EXPECT_DOUBLE_EQ(out.tilt, 0.75);
    }
}

// --- Time stamps ---

TEST(Timestamps, SecondsAndNanosecondsSaturateAtTheLargestU64) {
    // 18'446'744'073 s are 18'446'744'073'000'000'000 ns, which leaves room for exactly
    // 709'551'615 more. One nanosecond beyond that overflows in the addition. The last two rows
    // overflow already in the multiplication, so a check of the addition alone would not do.
    const struct {
        std::uint64_t seconds;
        std::uint32_t nanos;
        std::uint64_t expected;
    } cases[] = {
        {0, 0, 0},
        {1, 5, 1'000'000'005},
        {0, 999'999'999, 999'999'999},
        {18'446'744'073, 709'551'615, most},         // exactly the largest
        {18'446'744'073, 709'551'614, most - 1},
        {18'446'744'073, 709'551'616, most},         // one past it
        {18'446'744'074, 0, most},
        {most, 999'999'999, most},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(logic::saturating_nanoseconds(c.seconds, c.nanos), c.expected) << c.seconds << " s " << c.nanos << " ns";
    }
}

// A signed time before the start gives 0; cast straight to unsigned, -1 would become the largest
// value of all and look far in the future. The largest signed value still fits and goes through
// unchanged.
TEST(Timestamps, PlatformTimesAreNanosecondsAndNoneIsBeforeTheStart) {
    const std::pair<std::chrono::nanoseconds, std::uint64_t> cases[] = {
        {std::chrono::nanoseconds(0), 0},
        {std::chrono::nanoseconds(129), 129},
        {std::chrono::seconds(3) + std::chrono::nanoseconds(7), 3'000'000'007},
        {std::chrono::nanoseconds(std::numeric_limits<std::int64_t>::max()),
         static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())},
        {std::chrono::nanoseconds(-1), 0},
    };
    for (auto [time, expected] : cases) {
        EXPECT_EQ(logic::timestamp_of(time), expected);
        // Pointers and keys go through their own translations, and both must agree with
        // `timestamp_of` so that their times can be compared.
        auto pointer = event_of(Kind::Hover);
        pointer.timestamp = time;
        EXPECT_EQ(logic::translated(pointer, Change::Hover, 1).timestamp, expected);
        ui::KeyEvent key;
        key.timestamp = time;
        EXPECT_EQ(logic::translated(key).timestamp, expected);
    }
}

// --- Known devices ---

struct Step {
    Kind kind;
    std::int64_t device;
    std::int64_t buttons;
    // What this one event must give, in order: nothing when it is swallowed, two changes when an
    // Add has to come first.
    std::vector<Change> reported;
};

// One KnownPointers lives through all the steps, so each expectation depends on the steps before
// it, while each `play` starts with no device known. The ratio is 1 because only devices and
// changes are compared.
void play(const std::vector<Step>& steps) {
    logic::KnownPointers known;
    int at = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << "step " << at++);
        std::vector<Change> reported;
        for (const auto& e : known.translate(event_of(step.kind, step.buttons, step.device), 1)) {
            // Holds for a made-up Add as well: it must name the device of the event that caused
            // it.
            EXPECT_EQ(e.device, step.device);
            reported.push_back(e.change);
        }
        EXPECT_EQ(reported, step.reported);
    }
}

// Enter makes device 1 known, so the Hover needs no Add before it. The later Added and Enter would
// each be an Add again and give nothing, because a device is added only once until it is removed.
TEST(KnownPointers, EnteringAddsOnceAndTheFirstHoverIsAlone) {
    play({{Kind::Enter, 1, 0, {Change::Add}},
          {Kind::Hover, 1, 0, {Change::Hover}},
          {Kind::Added, 1, 0, {}},
          {Kind::Enter, 1, 0, {}}});
}

// Exit removes the device although its button is still down. The next Move of the drag therefore
// finds it unknown and gives Add, then Move; otherwise the program would hear of a device it was
// told is gone. The Up after that comes alone, as the device is known again.
TEST(KnownPointers, AfterAnExitAMoveOfADragThatLeftIsAddedFirst) {
    play({{Kind::Enter, 1, 0, {Change::Add}},
          {Kind::Down, 1, 1, {Change::Down}},
          {Kind::Exit, 1, 1, {Change::Remove}},
          {Kind::Move, 1, 1, {Change::Add, Change::Move}},
          {Kind::Up, 1, 0, {Change::Up}}});
}

// Device 3 is unknown at first, so its Exit and Removed give nothing, while its Scroll gives Add
// and then Hover. Removing device 3 leaves device 4 known, whose Move therefore needs no new Add.
// The final Exit finds device 3 already gone.
TEST(KnownPointers, RemovingAnUnknownDeviceSaysNothingAndDevicesAreKeptApart) {
    play({{Kind::Exit, 3, 0, {}},
          {Kind::Removed, 3, 0, {}},
          {Kind::Scroll, 3, 0, {Change::Add, Change::Hover}},
          {Kind::Down, 4, 1, {Change::Add, Change::Down}},
          {Kind::Removed, 3, 0, {Change::Remove}},
          {Kind::Move, 4, 1, {Change::Move}},
          {Kind::Exit, 3, 0, {}}});
}

// The Add in front takes its buttons and position from the Down that caused it, so the device
// appears where it is pressed: (10.5, 20) at a ratio of 2 is (21, 40). Only its change differs
// from that of the Down.
TEST(KnownPointers, AMadeUpAddIsTranslatedFromTheSameEvent) {
    logic::KnownPointers known;
    auto event = event_of(Kind::Down, 1, 9);
    event.local_position = {10.5, 20};
    auto out = known.translate(event, 2);
    // An assertion that ends the test, because the lines below index both elements.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].change, Change::Add);
    EXPECT_EQ(out[0].buttons, 1);
    EXPECT_DOUBLE_EQ(out[0].x, 21);
    EXPECT_DOUBLE_EQ(out[0].y, 40);
    EXPECT_EQ(out[1].change, Change::Down);
    EXPECT_TRUE(known.knows(9));
    // Device 1 is the default of `event_of` and did not occur here, so it must not be known.
    EXPECT_FALSE(known.knows(1));
}

// --- Keys ---

TEST(Keys, DownsUpsAndRepeatsCarryWhatEachKindCarries) {
    // The event below always has a character and the flag set, so each false in this table means
    // that the translation drops the value: an Up loses its character, and a Repeat loses its
    // synthesized flag.
    const struct {
        ui::KeyEventType type;
        messages::KeyKind kind;
        bool character;    // whether the character comes through
        bool synthesized;  // whether the flag comes through
    } cases[] = {
        {ui::KeyEventType::Down, messages::KeyKind::Down, true, true},
        {ui::KeyEventType::Up, messages::KeyKind::Up, false, true},
        {ui::KeyEventType::Repeat, messages::KeyKind::Repeat, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(c.type));
        ui::KeyEvent event;
        event.type = c.type;
        event.timestamp = std::chrono::nanoseconds(42);
        event.physical = 0x70004;
        event.logical = 'a';
        event.character = "a";
        event.synthesized = true;
        event.device_type = 1;
        auto out = logic::translated(event);
        EXPECT_EQ(out.kind, c.kind);
        EXPECT_EQ(out.timestamp, 42u);
        EXPECT_EQ(out.physical, 0x70004u);
        EXPECT_EQ(out.logical, std::uint64_t{'a'});
        EXPECT_EQ(out.device_type, messages::KeyDeviceType::DirectionalPad);
        // Compared as optionals, so that an absent character is not mistaken for an empty one.
        EXPECT_EQ(out.character, c.character ? std::optional<std::string>("a") : std::nullopt);
        EXPECT_EQ(out.synthesized, c.synthesized);

        // A second round with both values taken away: the translation must not make up a character
        // or a flag, whatever the kind of key.
        event.character.reset();
        event.synthesized = false;
        out = logic::translated(event);
        EXPECT_FALSE(out.character.has_value());
        EXPECT_FALSE(out.synthesized);
    }
}

// Codes 0 to 4 map one to one, and anything larger is held at the last, so 5 and 200 both give
// Hdmi. Pointer device kinds differ: their unknown codes fall back to the first, Touch.
TEST(Keys, DeviceTypesBeyondTheKnownOnesAreTheLast) {
    const std::pair<std::uint8_t, messages::KeyDeviceType> cases[] = {
        {0, messages::KeyDeviceType::Keyboard}, {1, messages::KeyDeviceType::DirectionalPad},
        {2, messages::KeyDeviceType::Gamepad},  {3, messages::KeyDeviceType::Joystick},
        {4, messages::KeyDeviceType::Hdmi},     {5, messages::KeyDeviceType::Hdmi},
        {200, messages::KeyDeviceType::Hdmi},
    };
    for (auto [code, type] : cases) {
        ui::KeyEvent event;
        event.device_type = code;
        EXPECT_EQ(logic::translated(event).device_type, type) << "code " << int(code);
    }
}

// A pressed key is held only if its code is a modifier's and the layout gives it a logical key.
// 0x700DF, 0x700E8 and 0x70004 have an entry in the layout and are still left out, so the range of
// codes must decide as well. In the last row 0x700E6 is in the range but has no entry, so two of
// the four pressed keys remain.
TEST(HeldModifiers, OnlyModifiersThatTheLayoutKnowsAreHeld) {
    // Left control and right meta have a logical key; right alt has none in this layout.
    std::map<std::uint64_t, std::uint64_t> layout = {
        {0x700E0, 0x200000100}, {0x700E7, 0x200000107}, {0x70004, 'a'}, {0x700DF, 1}, {0x700E8, 2}};
    // Uses `find`, since the map's `operator[]` would insert a zero for a missing code and so make
    // the layout know it.
    auto look_up = [&](std::uint64_t physical) -> std::optional<std::uint64_t> {
        auto found = layout.find(physical);
        if (found == layout.end()) return std::nullopt;
        return found->second;
    };
    const struct {
        std::vector<std::uint64_t> pressed;
        // Each held modifier as its physical code followed by the logical key that the layout
        // gives it.
        HeldModifiers held;
    } cases[] = {
        {{}, {}},
        {{0x70004}, {}},
        {{0x700DF, 0x700E8}, {}},  // the codes just outside the modifiers
        {{0x700E0}, {{0x700E0, 0x200000100}}},
        {{0x700E0, 0x70004, 0x700E6, 0x700E7}, {{0x700E0, 0x200000100}, {0x700E7, 0x200000107}}},
    };
    for (const auto& c : cases) EXPECT_EQ(logic::held_modifiers(c.pressed, look_up), c.held);
}

// --- Text input ---

messages::TextInputConfiguration configuration(messages::TextInputType type) {
    // Only the input type is given; the rest keeps its defaults, so a test changes just the field
    // it is about.
    messages::TextInputConfiguration c;
    c.input_type = type;
    return c;
}

TEST(TextInputConfiguration, EveryInputTypeIsTheSameCaseAndNumbersKeepTheirFlags) {
    namespace t = messages::text_input_type;
    // Number is the only case with flags. The rows {true, false} and {false, true} would show it
    // if the two were swapped.
    const std::pair<messages::TextInputType, ui::TextInputType> cases[] = {
        {t::Text{}, {ui::TextInputKind::Text}},
        {t::Multiline{}, {ui::TextInputKind::Multiline}},
        {t::Number{{false, false}}, {ui::TextInputKind::Number, false, false}},
        {t::Number{{true, false}}, {ui::TextInputKind::Number, true, false}},
        {t::Number{{false, true}}, {ui::TextInputKind::Number, false, true}},
        {t::Phone{}, {ui::TextInputKind::Phone}},
        {t::Datetime{}, {ui::TextInputKind::Datetime}},
        {t::EmailAddress{}, {ui::TextInputKind::EmailAddress}},
        {t::Url{}, {ui::TextInputKind::Url}},
        {t::VisiblePassword{}, {ui::TextInputKind::VisiblePassword}},
        {t::Name{}, {ui::TextInputKind::Name}},
        {t::StreetAddress{}, {ui::TextInputKind::StreetAddress}},
        {t::None{}, {ui::TextInputKind::None}},
        {t::WebSearch{}, {ui::TextInputKind::WebSearch}},
        {t::Twitter{}, {ui::TextInputKind::Twitter}},
    };
    for (const auto& [type, expected] : cases) {
        // The view id 3 has no bearing on the input type. The printed index names the variant's
        // case when a row fails.
        EXPECT_EQ(logic::configuration_of(configuration(type), 3).input_type, expected) << "case " << type.index();
    }
}

TEST(TextInputConfiguration, ActionsAndCapitalizationsAreValueForValue) {
    using A = messages::TextInputAction;
    using PA = ui::TextInputAction;
    // The pairs are spelled out by name, so an action that lands on a different one fails here.
    // `ProgramTextInput::perform_action` relies on the same match in the other direction, where it
    // casts the number.
    const std::pair<A, PA> actions[] = {
        {A::None, PA::None},       {A::Unspecified, PA::Unspecified},
        {A::Done, PA::Done},       {A::Go, PA::Go},
        {A::Search, PA::Search},   {A::Send, PA::Send},
        {A::Next, PA::Next},       {A::Previous, PA::Previous},
        {A::ContinueAction, PA::ContinueAction}, {A::Join, PA::Join},
        {A::Route, PA::Route},     {A::EmergencyCall, PA::EmergencyCall},
        {A::Newline, PA::Newline},
    };
    for (auto [action, expected] : actions) {
        auto c = configuration(messages::text_input_type::Text{});
        c.input_action = action;
        EXPECT_EQ(logic::configuration_of(c, 1).input_action, expected);
    }
    using C = messages::TextCapitalization;
    using PC = ui::TextCapitalization;
    const std::pair<C, PC> capitalizations[] = {
        {C::Words, PC::Words}, {C::Sentences, PC::Sentences}, {C::Characters, PC::Characters}, {C::None, PC::None}};
    for (auto [capitalization, expected] : capitalizations) {
        auto c = configuration(messages::text_input_type::Text{});
        c.text_capitalization = capitalization;
        EXPECT_EQ(logic::configuration_of(c, 1).text_capitalization, expected);
    }
}

// A view id is passed on only if it fits a signed 32-bit number: 2'147'483'647 goes through, while
// 2'147'483'648 is left out instead of turning negative or being cut short. The four flags are
// copied, and the rows mix them so that a mix-up of two shows.
TEST(TextInputConfiguration, FlagsViewIdsAndTheSmartFlagsThatFollowObscuring) {
    const struct {
        bool obscure, autocorrect, suggestions, read_only;
        ui::ViewId view;
        std::optional<std::int64_t> view_id;
    } cases[] = {
        {false, true, true, false, 0, 0},
        {true, false, false, true, 7, 7},
        {false, false, true, true, 2'147'483'647, 2'147'483'647},
        {true, true, false, false, 2'147'483'648, std::nullopt},
        {false, true, false, true, std::numeric_limits<ui::ViewId>::max(), std::nullopt},
    };
    for (const auto& c : cases) {
        auto in = configuration(messages::text_input_type::Text{});
        in.obscure_text = c.obscure;
        in.autocorrect = c.autocorrect;
        in.enable_suggestions = c.suggestions;
        in.read_only = c.read_only;
        auto out = logic::configuration_of(in, c.view);
        EXPECT_EQ(out.view_id, c.view_id) << "view " << c.view;
        EXPECT_EQ(out.obscure_text, c.obscure);
        EXPECT_EQ(out.autocorrect, c.autocorrect);
        EXPECT_EQ(out.enable_suggestions, c.suggestions);
        EXPECT_EQ(out.read_only, c.read_only);
        // Smart dashes and quotes follow from `obscure_text` alone. In the fourth row autocorrect
        // is on, yet both are off because the text is obscured.
        EXPECT_EQ(out.smart_dashes, !c.obscure);
        EXPECT_EQ(out.smart_quotes, !c.obscure);
        // What the program cannot say is the platform's default.
        ui::TextInputConfiguration defaults;
        EXPECT_EQ(out.action_label, defaults.action_label);
        EXPECT_EQ(out.autofill, defaults.autofill);
        EXPECT_EQ(out.content_types, defaults.content_types);
        EXPECT_EQ(out.enable_interactive_selection, defaults.enable_interactive_selection);
        EXPECT_EQ(out.enable_personalized_learning, defaults.enable_personalized_learning);
    }
}

// The platform's positions are signed, so anything above 2'147'483'647 is held there:
// 4'000'000'000 cast directly would turn negative and read as absent. Positions are not checked
// against the text, which is only five letters long. An absent selection gives -1 for both ends,
// with Downstream affinity and no direction.
TEST(EditingValues, TheProgramsValueReachesThePlatformClampedAndAbsentAsMinusOne) {
    using S = messages::TextSelection;
    using R = messages::TextRange;
    const struct {
        std::optional<S> selection;
        std::optional<R> composing;
        ui::EditingValue expected;
    } cases[] = {
        {std::nullopt, std::nullopt, {"héllo", -1, -1, ui::TextAffinity::Downstream, false, -1, -1}},
        {S{1, 3, messages::TextAffinity::Upstream, true}, R{0, 2},
         {"héllo", 1, 3, ui::TextAffinity::Upstream, true, 0, 2}},
        {S{4'000'000'000u, 2'147'483'647u, messages::TextAffinity::Downstream, false}, R{2'147'483'648u, 4'294'967'295u},
         {"héllo", 2'147'483'647, 2'147'483'647, ui::TextAffinity::Downstream, false, 2'147'483'647, 2'147'483'647}},
        {S{0, 0, messages::TextAffinity::Upstream, false}, std::nullopt,
         {"héllo", 0, 0, ui::TextAffinity::Upstream, false, -1, -1}},
    };
    for (const auto& c : cases) {
        messages::TextEditingValue value{"héllo", c.selection, c.composing};
        EXPECT_EQ(logic::platform_value_of(value), c.expected);
    }
}

// One negative end makes the whole range absent: base -1 with extent 3 gives no selection, and
// start 2 with end -1 no composing range. Affinity and direction then go with the selection.
// Position 0 is valid, and a backward selection from 5 to 2 keeps its order instead of being
// sorted.
TEST(EditingValues, ThePlatformsValueReachesTheProgramWithNegativesAsAbsent) {
    using S = messages::TextSelection;
    using R = messages::TextRange;
    const struct {
        std::int32_t base, extent;
        ui::TextAffinity affinity;
        bool directional;
        std::int32_t start, end;
        std::optional<S> selection;
        std::optional<R> composing;
    } cases[] = {
        {-1, -1, ui::TextAffinity::Downstream, false, -1, -1, std::nullopt, std::nullopt},
        {-1, 3, ui::TextAffinity::Downstream, false, 2, -1, std::nullopt, std::nullopt},
        {3, -5, ui::TextAffinity::Upstream, true, -1, 4, std::nullopt, std::nullopt},
        {0, 0, ui::TextAffinity::Upstream, false, 0, 0, S{0, 0, messages::TextAffinity::Upstream, false}, R{0, 0}},
        {5, 2, ui::TextAffinity::Downstream, true, 1, 5, S{5, 2, messages::TextAffinity::Downstream, true}, R{1, 5}},
        {2'147'483'647, 1, ui::TextAffinity::Downstream, false, 3, 2'147'483'647,
         S{2'147'483'647u, 1, messages::TextAffinity::Downstream, false}, R{3, 2'147'483'647u}},
    };
    for (const auto& c : cases) {
        ui::EditingValue value{"abcdé", c.base, c.extent, c.affinity, c.directional, c.start, c.end};
        auto out = logic::program_value_of(value);
        EXPECT_EQ(out.text, "abcdé");
        // Both sides are wrapped in a value without text, so only the selection and the composing
        // range count here; the text has its own check above.
        EXPECT_EQ(messages::debug_form(messages::TextEditingValue{"", out.selection, out.composing}),
                  messages::debug_form(messages::TextEditingValue{"", c.selection, c.composing}))
            << "selection " << c.base << " " << c.extent << " composing " << c.start << " " << c.end;
    }
}

// Each number is divided by the ratio: {20, 40, 2, 30} at 2 gives the origin (10, 20) and a size
// of 1 × 15. An origin left of the view is not clamped, so -6 at 1.5 gives -4. This is the way
// back from pointer positions, which are multiplied by the ratio.
TEST(TextInputRectangles, PixelRectanglesBecomeLogicalPoints) {
    const struct {
        messages::PixelRect rect;
        double ratio;
        ui::Rect expected;
    } cases[] = {
        {{20, 40, 2, 30}, 2, {{10, 20}, {1, 15}}},
        {{20, 40, 2, 30}, 1, {{20, 40}, {2, 30}}},
        {{0, 0, 0, 0}, 2, {{0, 0}, {0, 0}}},
        {{-6, 9, 3, 3}, 1.5, {{-4, 6}, {2, 2}}},
    };
    for (const auto& c : cases) {
        auto out = logic::logical_rect_of(c.rect, c.ratio);
        EXPECT_DOUBLE_EQ(out.origin.x, c.expected.origin.x);
        EXPECT_DOUBLE_EQ(out.origin.y, c.expected.origin.y);
        // Compares the right and bottom edges, in the first row 10 + 1 = 11 and 20 + 15 = 35. With
        // the origins already equal, this settles the size too.
        EXPECT_DOUBLE_EQ(out.origin.x + out.size.width, c.expected.origin.x + c.expected.size.width);
        EXPECT_DOUBLE_EQ(out.origin.y + out.size.height, c.expected.origin.y + c.expected.size.height);
    }
}

}  // namespace
}  // namespace vessa_program_window
