// The translation of the framework's pointer events into a prompt's pointers: which devices Vessa
// is told about, and what each event becomes in physical pixels.

#include "prompt_pointers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessa_window {
namespace {

namespace messages = vessa_window_messages;
using Kind = ui::PointerEventKind;
using Device = ui::PointerDeviceKind;

// Builds an event with only its kind, device id and device kind set. The device kind goes in as a
// raw byte, which lets a later test put in a value that is no known kind.
ui::LocalPointerEvent event(Kind kind, Device device = Device::Mouse, std::int64_t id = 1) {
    ui::LocalPointerEvent e;
    e.kind = kind;
    e.device = id;
    e.device_kind = static_cast<std::uint8_t>(device);
    return e;
}

// The changes made, by their debug form, each with its device.
std::vector<std::string> changes(const std::vector<messages::PromptPointer>& made) {
    // Each change becomes one string such as "7 Down { buttons: 0 }", so a comparison of lists
    // checks the device, the change and the order together.
    std::vector<std::string> out;
    for (const auto& pointer : made) out.push_back(std::to_string(pointer.device) + " " + messages::debug_form(pointer.change));
    return out;
}

// Which devices are announced is state that PromptPointers keeps from one translate call to the
// next, so each case is a sequence of events. Enter, Exit, Exit, Move for one device gives Add,
// then Remove, then nothing, then Add and Move: the second exit finds nothing to withdraw, and the
// move has to announce the device again.
TEST(PromptPointers, AnnounceEachDeviceOnceAndWithdrawItOnExitOrTheEndOfATouch) {
    struct Case {
        const char* name;
        std::vector<ui::LocalPointerEvent> events;
        std::vector<std::string> made;
    };
    // Takes the event by value, so the caller's event is left as it was.
    auto with_buttons = [](ui::LocalPointerEvent e, std::int64_t buttons) {
        e.buttons = buttons;
        return e;
    };
    const std::vector<Case> cases = {
        {"the first hover announces the mouse, the second does not",
         {event(Kind::Hover), event(Kind::Hover)},
         {"1 Add", "1 Hover { buttons: 0 }", "1 Hover { buttons: 0 }"}},
        {"an enter for a device announced already says nothing",
         {event(Kind::Enter), event(Kind::Enter), event(Kind::Hover)},
         {"1 Add", "1 Hover { buttons: 0 }"}},
        {"an exit for a device never announced says nothing", {event(Kind::Exit)}, {}},
        {"an exit withdraws the device; its next event announces it again",
         {event(Kind::Enter), event(Kind::Exit), event(Kind::Exit), event(Kind::Move)},
         {"1 Add", "1 Remove", "1 Add", "1 Move { buttons: 0 }"}},
        {"a touch tap announces and withdraws the finger",
         {event(Kind::Down, Device::Touch, 7), event(Kind::Up, Device::Touch, 7)},
         {"7 Add", "7 Down { buttons: 0 }", "7 Up { buttons: 0 }", "7 Remove"}},
        {"a cancelled touch is withdrawn too",
         {event(Kind::Down, Device::Touch, 7), event(Kind::Cancel, Device::Touch, 7), event(Kind::Down, Device::Touch, 7)},
         {"7 Add", "7 Down { buttons: 0 }", "7 Cancel { buttons: 0 }", "7 Remove", "7 Add", "7 Down { buttons: 0 }"}},
        {"a mouse click after an enter is its down and up only",
         {event(Kind::Enter), with_buttons(event(Kind::Down), 1), event(Kind::Up)},
         {"1 Add", "1 Down { buttons: 1 }", "1 Up { buttons: 0 }"}},
        {"a stylus lifted stays announced",
         {event(Kind::Down, Device::Stylus, 3), event(Kind::Up, Device::Stylus, 3)},
         {"3 Add", "3 Down { buttons: 0 }", "3 Up { buttons: 0 }"}},
        {"devices are told apart",
         {event(Kind::Hover, Device::Mouse, 1), event(Kind::Hover, Device::Trackpad, 2), event(Kind::Exit, Device::Mouse, 1)},
         {"1 Add", "1 Hover { buttons: 0 }", "2 Add", "2 Hover { buttons: 0 }", "1 Remove"}},
        {"the signals and the pan/zoom gestures",
         {event(Kind::ScrollInertiaCancel), event(Kind::PanZoomStart, Device::Trackpad), event(Kind::PanZoomEnd, Device::Trackpad)},
         {"1 Add", "1 ScrollInertiaCancel", "1 PanZoomStart", "1 PanZoomEnd"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh translator. With a shared one, device 1 would still be announced
        // from the first case and the second would miss its "1 Add".
        PromptPointers pointers;
        std::vector<std::string> made;
        for (const auto& e : c.events) {
            // One event can become no change, one, or two: a repeated Enter gives none, a first
            // Hover gives Add and Hover, and a touch Up gives Up and Remove. The results are
            // therefore appended to one list.
            auto more = changes(pointers.translate(e, 1.0));
            made.insert(made.end(), more.begin(), more.end());
        }
        EXPECT_EQ(made, c.made);
    }
}

// At a scale of 2.0, positions, scroll deltas, pans and radii are doubled. Pressure, distance,
// size, orientation, tilt, the pinch scale and the rotation must come through unchanged.
TEST(PromptPointers, PositionsLengthsAndDeltasGoOutInPhysicalPixels) {
    PromptPointers pointers;
    auto scroll = event(Kind::Scroll);
    scroll.view = 4;
    // Goes out split in two: 3 whole seconds and the 7 nanoseconds left over.
    scroll.timestamp = std::chrono::nanoseconds(3'000'000'007);
    // The prompt hears the local position, so (10, 5) becomes (20, 10). Had the view's position
    // been used by mistake, the result would be (220, 210).
    scroll.local_position = {10, 5};
    scroll.position = {110, 105};  // in the view: not what the prompt hears
    scroll.scroll_delta = {0, -3};
    scroll.pressure = 0.5;
    scroll.pressure_min = 0.1;
    scroll.pressure_max = 0.9;
    // Distances are not scaled with the radii: 1.5 and 2.5 are expected back as they are.
    scroll.distance = 1.5;
    scroll.distance_max = 2.5;
    scroll.size = 0.25;
    scroll.radius_major = 4;
    scroll.radius_minor = 3;
    scroll.radius_min = 1;
    scroll.radius_max = 6;
    scroll.orientation = 0.75;
    scroll.tilt = 0.125;
    auto made = pointers.translate(scroll, 2.0);
    // This is the first event of device 1, so an Add comes ahead of the Scroll.
    ASSERT_EQ(made.size(), 2u);
    // The Add must carry the same time, position and measurements as the event that caused it, so
    // both entries are held to the same values.
    for (const auto& p : made) {
        EXPECT_EQ(p.view, 4u);
        EXPECT_EQ(p.timestamp.seconds, 3u);
        EXPECT_EQ(p.timestamp.nanoseconds, 7u);
        EXPECT_EQ(p.kind, messages::PromptPointerKind::Mouse);
        EXPECT_EQ(p.position, (std::array<double, 2>{20, 10}));
        EXPECT_EQ(p.pressure, 0.5);
        EXPECT_EQ(p.pressure_min, 0.1);
        EXPECT_EQ(p.pressure_max, 0.9);
        EXPECT_EQ(p.distance, 1.5);
        EXPECT_EQ(p.distance_max, 2.5);
        EXPECT_EQ(p.size, 0.25);
        EXPECT_EQ(p.radius_major, 8);
        EXPECT_EQ(p.radius_minor, 6);
        EXPECT_EQ(p.radius_min, 2);
        EXPECT_EQ(p.radius_max, 12);
        EXPECT_EQ(p.orientation, 0.75);
        EXPECT_EQ(p.tilt, 0.125);
    }
    // The delta (0, -3) is doubled to (0, -6).
    EXPECT_EQ(messages::debug_form(made[1].change), "Scroll { delta: [0.0, -6.0] }");

    // The device id is still 1, though the kind is now Trackpad. Announcing goes by id, so no
    // second Add is expected, while the kind reported follows the event.
    auto update = event(Kind::PanZoomUpdate, Device::Trackpad);
    // As with positions, the local value is the one used: (3, -1) becomes (6, -2), where the
    // view's pan would give (60, -20).
    update.local_pan = {3, -1};
    update.pan = {30, -10};
    update.scale = 1.5;
    update.rotation = 0.25;
    made = pointers.translate(update, 2.0);
    ASSERT_EQ(made.size(), 1u);  // the same device: announced already
    EXPECT_EQ(made[0].kind, messages::PromptPointerKind::Trackpad);
    EXPECT_EQ(messages::debug_form(made[0].change), "PanZoomUpdate { pan: [6.0, -2.0], scale: 1.5, rotation: 0.25 }");

    auto pinch = event(Kind::Scale);
    // A pinch scale is a ratio, so 0.5 stays 0.5; multiplied by the pixel scale it would wrongly
    // read 1.0.
    pinch.scale = 0.5;
    made = pointers.translate(pinch, 2.0);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(messages::debug_form(made[0].change), "Scale { scale: 0.5 }");
}

TEST(PromptPointers, AnUnknownDeviceKindIsSentAsUnknown) {
    PromptPointers pointers;
    auto odd = event(Kind::Hover);
    odd.device_kind = 9;
    for (const auto& p : pointers.translate(odd, 1.0)) EXPECT_EQ(p.kind, messages::PromptPointerKind::Unknown);
    // Id 2 has not been announced to this translator, so its Add is checked for the kind as well
    // as its Hover.
    auto inverted = event(Kind::Hover, Device::InvertedStylus, 2);
    for (const auto& p : pointers.translate(inverted, 1.0)) EXPECT_EQ(p.kind, messages::PromptPointerKind::InvertedStylus);
}

}  // namespace
}  // namespace vessa_window
