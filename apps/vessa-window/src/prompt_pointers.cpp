/*
 * Translates one pointer event at a time into the messages for a prompt's canvas, keeping in
 * `announced_` which devices have had an `Add` without a `Remove`. Arrivals and departures only
 * change that set and are sent only if it really changed. Other events go through `change_of` for
 * their specific part and `pointer_of` for the common fields, preceded by an `Add` if the device
 * is new.
 */
#include "prompt_pointers.h"

namespace vessa_window {
namespace {

namespace messages = vessa_window_messages;
namespace change = messages::prompt_pointer_change;
using Kind = ui::PointerEventKind;

// The platform's device kind; codes past the known ones are sent as Unknown.
messages::PromptPointerKind kind_of(std::uint8_t code) {
    // Comparing with Unknown keeps the cast within the known kinds, which requires Unknown to stay
    // the last of them.
    constexpr auto unknown = static_cast<std::uint8_t>(messages::PromptPointerKind::Unknown);
    return static_cast<messages::PromptPointerKind>(code < unknown ? code : unknown);
}

std::array<double, 2> scaled(ui::Point point, double scale) { return {point.x * scale, point.y * scale}; }

// The event's pointer with `change`; lengths in physical pixels.
messages::PromptPointer pointer_of(const ui::LocalPointerEvent& event, double scale, messages::PromptPointerChange change) {
    // The position and the four radii are multiplied by `scale`: at 2.0, a point at (10, 20) goes
    // out as (20, 40). Pressure, orientation and tilt are not lengths and pass unchanged.
    messages::PromptPointer pointer;
    pointer.view = event.view;
    pointer.timestamp = messages::Duration::from(event.timestamp);
    pointer.device = event.device;
    pointer.kind = kind_of(event.device_kind);
    pointer.position = scaled(event.local_position, scale);
    pointer.change = std::move(change);
    pointer.pressure = event.pressure;
    pointer.pressure_min = event.pressure_min;
    pointer.pressure_max = event.pressure_max;
    pointer.distance = event.distance;
    pointer.distance_max = event.distance_max;
    pointer.size = event.size;
    pointer.radius_major = event.radius_major * scale;
    pointer.radius_minor = event.radius_minor * scale;
    pointer.radius_min = event.radius_min * scale;
    pointer.radius_max = event.radius_max * scale;
    pointer.orientation = event.orientation;
    pointer.tilt = event.tilt;
    return pointer;
}

// The change of an event that is neither an arrival nor a departure.
messages::PromptPointerChange change_of(const ui::LocalPointerEvent& event, double scale) {
    switch (event.kind) {
        case Kind::Down: return change::Down{event.buttons};
        case Kind::Move: return change::Move{event.buttons};
        case Kind::Up: return change::Up{event.buttons};
        case Kind::Cancel: return change::Cancel{event.buttons};
        case Kind::Scroll: return change::Scroll{scaled(event.scroll_delta, scale)};
        case Kind::ScrollInertiaCancel: return change::ScrollInertiaCancel{};
        case Kind::Scale: return change::Scale{event.scale};
        case Kind::PanZoomStart: return change::PanZoomStart{};
        // Two different scales meet here: the parameter turns points into pixels, while
        // `event.scale` is the gesture's own factor and must not be multiplied.
        case Kind::PanZoomUpdate: return change::PanZoomUpdate{scaled(event.local_pan, scale), event.scale, event.rotation};
        case Kind::PanZoomEnd: return change::PanZoomEnd{};
        // `translate` returns before this for arrivals and departures, so they do not end up as a
        // Hover.
        default: return change::Hover{event.buttons};
    }
}

}  // namespace

std::vector<messages::PromptPointer> PromptPointers::translate(const ui::LocalPointerEvent& event, double scale) {
    std::vector<messages::PromptPointer> made;
    switch (event.kind) {
        case Kind::Enter:
        case Kind::Added:
            // `insert` tells whether the device was new, so an Added followed by an Enter makes a
            // single `Add`.
            if (announced_.insert(event.device).second) made.push_back(pointer_of(event, scale, change::Add{}));
            return made;
        case Kind::Exit:
        case Kind::Removed:
            // Nothing is sent for a device that was not announced, such as a touch already
            // withdrawn when it lifted.
            if (announced_.erase(event.device) > 0) made.push_back(pointer_of(event, scale, change::Remove{}));
            return made;
        default: break;
    }
    // An event can come without an arrival before it. A touch whose first event is Down gives
    // `Add`, `Down`; its Up then gives `Up`, `Remove`.
    if (announced_.insert(event.device).second) made.push_back(pointer_of(event, scale, change::Add{}));
    made.push_back(pointer_of(event, scale, change_of(event, scale)));
    // A touch that lifts or is cancelled is gone: the next touch is another device.
    bool touch = event.device_kind == static_cast<std::uint8_t>(ui::PointerDeviceKind::Touch);
    if (touch && (event.kind == Kind::Up || event.kind == Kind::Cancel)) {
        announced_.erase(event.device);
        made.push_back(pointer_of(event, scale, change::Remove{}));
    }
    return made;
}

}  // namespace vessa_window
