/*
 * Turns platform pointer events into the program's records. `change_of` picks the change,
 * `translated` fills in a record and scales its lengths to physical pixels, and
 * `KnownPointers::translate` decides which records go out. That last step depends on the set of
 * devices already announced, so events must be passed to it in the order they happen.
 */
#include "logic/pointer.h"

#include <limits>

namespace vessa_program_window::logic {
namespace {

namespace messages = vessa_window_messages;
using Kind = ui::PointerEventKind;

constexpr std::uint64_t nanos_per_second = 1'000'000'000;

messages::PointerSignalKind signal_kind_of(Kind kind) {
    switch (kind) {
        case Kind::Scroll: return messages::PointerSignalKind::Scroll;
        case Kind::ScrollInertiaCancel: return messages::PointerSignalKind::ScrollInertiaCancel;
        case Kind::Scale: return messages::PointerSignalKind::Scale;
        default: return messages::PointerSignalKind::None;
    }
}

}  // namespace

std::uint64_t saturating_nanoseconds(std::uint64_t seconds, std::uint32_t nanoseconds) {
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    // Dividing the limit avoids an overflow in the test itself. With 0 nanoseconds, 18446744073
    // seconds still fit, and 18446744074 give the largest value.
    if (seconds > (most - nanoseconds) / nanos_per_second) return most;
    return seconds * nanos_per_second + nanoseconds;
}

std::uint64_t timestamp_of(std::chrono::nanoseconds time) {
    // The sign is checked before the casts below, which would turn a negative count into a huge
    // one.
    if (time.count() < 0) return 0;
    // The time is split and put together again: 1500000000 becomes 1 second and 500000000
    // nanoseconds, which add up to the same count.
    auto seconds = static_cast<std::uint64_t>(time.count()) / nanos_per_second;
    auto nanos = static_cast<std::uint32_t>(static_cast<std::uint64_t>(time.count()) % nanos_per_second);
    return saturating_nanoseconds(seconds, nanos);
}

messages::PointerChange change_of(const ui::PointerEvent& event) {
    switch (event.kind) {
        case Kind::Added:
        case Kind::Enter: return messages::PointerChange::Add;
        case Kind::Removed:
        case Kind::Exit: return messages::PointerChange::Remove;
        case Kind::Hover:
        case Kind::Scroll:
        case Kind::ScrollInertiaCancel:
        // Scrolling and scaling have no change of their own. They go out as a hover or a move, and
        // `signal_kind` in the record tells them apart.
        case Kind::Scale: return event.buttons == 0 ? messages::PointerChange::Hover : messages::PointerChange::Move;
        case Kind::Down: return messages::PointerChange::Down;
        case Kind::Move: return messages::PointerChange::Move;
        case Kind::Up: return messages::PointerChange::Up;
        case Kind::Cancel: return messages::PointerChange::Cancel;
        case Kind::PanZoomStart: return messages::PointerChange::PanZoomStart;
        case Kind::PanZoomUpdate: return messages::PointerChange::PanZoomUpdate;
        case Kind::PanZoomEnd: return messages::PointerChange::PanZoomEnd;
    }
    // Reached only by a value that is none of the named kinds. The switch has no default, so
    // compilers can warn when a new kind is not handled.
    return messages::PointerChange::Cancel;
}

messages::PointerEvent translated(const ui::LocalPointerEvent& event, messages::PointerChange change, double ratio) {
    messages::PointerEvent out;
    out.timestamp = timestamp_of(event.timestamp);
    out.change = change;
    // Device kinds 0 to 4 cross over by number; a 5 or anything above is sent as touch.
    out.kind = event.device_kind <= 4 ? static_cast<messages::PointerDeviceKind>(event.device_kind)
                                      : messages::PointerDeviceKind::Touch;
    out.signal_kind = signal_kind_of(event.kind);
    out.device = event.device;
    // Positions, radii, scroll deltas and pans are lengths and take the ratio: at ratio 2, an x of
    // 10.5 becomes 21. Pressure, distance, size and angles pass unscaled.
    out.x = event.local_position.x * ratio;
    out.y = event.local_position.y * ratio;
    // Only the lowest five button bits are sent, so 0x21 becomes 0x01.
    out.buttons = static_cast<std::uint8_t>(event.buttons & 0x1F);
    out.pressure = event.pressure;
    out.pressure_min = event.pressure_min;
    out.pressure_max = event.pressure_max;
    out.distance = event.distance;
    out.distance_max = event.distance_max;
    out.size = event.size;
    out.radius_major = event.radius_major * ratio;
    out.radius_minor = event.radius_minor * ratio;
    out.radius_min = event.radius_min * ratio;
    out.radius_max = event.radius_max * ratio;
    out.orientation = event.orientation;
    out.tilt = event.tilt;
    // Other kinds leave the deltas at the record's defaults, whatever the platform event holds in
    // them.
    if (event.kind == Kind::Scroll) {
        out.scroll_delta_x = event.scroll_delta.x * ratio;
        out.scroll_delta_y = event.scroll_delta.y * ratio;
    }
    if (event.kind == Kind::PanZoomUpdate) {
        out.pan_x = event.local_pan.x * ratio;
        out.pan_y = event.local_pan.y * ratio;
        out.rotation = event.rotation;
    }
    // 1.0 means no scaling, so events that do not scale leave the size as it is.
    out.scale = event.kind == Kind::Scale || event.kind == Kind::PanZoomUpdate ? event.scale : 1.0;
    return out;
}

std::vector<messages::PointerEvent> KnownPointers::translate(const ui::LocalPointerEvent& event, double ratio) {
    auto change = change_of(event);
    if (change == messages::PointerChange::Add) {
        // `insert` reports false for a device already in the set, so an `Enter` after an `Added`
        // sends nothing.
        if (!devices_.insert(event.device).second) return {};
        return {translated(event, change, ratio)};
    }
    if (change == messages::PointerChange::Remove) {
        // `erase` gives 0 for a device that is not in the set, so of an `Exit` followed by a
        // `Removed` only the first is sent.
        if (devices_.erase(event.device) == 0) return {};
        return {translated(event, change, ratio)};
    }
    // The test also records the device. If its first event is a `Down`, the program gets an `Add`
    // and then the `Down`, both with the time and position of that event; the next one goes out
    // alone.
    if (devices_.insert(event.device).second) {
        // The program hears of a device before its first event, even one that entered elsewhere.
        return {translated(event, messages::PointerChange::Add, ratio), translated(event, change, ratio)};
    }
    return {translated(event, change, ratio)};
}

}  // namespace vessa_program_window::logic
