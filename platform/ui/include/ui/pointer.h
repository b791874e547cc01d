#pragma once

// Pointer events as the platform delivers them to a view, in logical points of the view.

#include <chrono>
#include <cstdint>

#include "ui/geometry.h"

namespace ui {

enum class PointerEventKind {
    Added,
    Removed,
    Enter,
    Exit,
    Hover,
    Down,
    Move,
    Up,
    Cancel,
    Scroll,
    ScrollInertiaCancel,
    Scale,
    PanZoomStart,
    PanZoomUpdate,
    PanZoomEnd,
};

// The kinds of pointing devices, in the platform's order (codes 0 to 4).
enum class PointerDeviceKind : std::uint8_t { Touch, Mouse, Stylus, InvertedStylus, Trackpad };

struct PointerEvent {
    PointerEventKind kind = PointerEventKind::Hover;
    std::uint64_t view = 0;
    std::chrono::nanoseconds timestamp{0};
    std::int64_t device = 0;
    std::uint8_t device_kind = static_cast<std::uint8_t>(PointerDeviceKind::Mouse);
    Point position;  // in the view
    std::int64_t buttons = 0;
    double pressure = 0;
    double pressure_min = 0;
    double pressure_max = 0;
    double distance = 0;
    double distance_max = 0;
    double size = 0;
    double radius_major = 0;
    double radius_minor = 0;
    double radius_min = 0;
    double radius_max = 0;
    double orientation = 0;
    double tilt = 0;
    Point scroll_delta;  // scroll events
    Point pan;           // pan/zoom updates
    double scale = 1;    // scale events and pan/zoom updates
    double rotation = 0; // pan/zoom updates
    friend bool operator==(const PointerEvent&, const PointerEvent&) = default;
};

}  // namespace ui
