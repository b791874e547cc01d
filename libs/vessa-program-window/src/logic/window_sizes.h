#pragma once

// The sizes and places of program windows as Vessa asks for them, made fit for every desktop
// before any desktop sees them. A size that names no window (not finite, zero or negative on an
// axis) is refused, and so is a place that is not finite; a side larger than a desktop window can
// have is clamped, as is a place beyond where one can be. Each refusal or clamp is a warning. The
// limit is X's, which holds sizes and places in 16 bits: 32,767 device pixels, in points at the
// largest device pixel ratio of the app's windows, since a window may go to any of their screens.

#include <optional>
#include <string_view>

#include "ui/geometry.h"
#include "ui/platform.h"

namespace vessa_program_window::logic {

inline constexpr double largest_device_pixels = 32767;

// The largest device pixel ratio of the platform's windows; 1 when there is none, or when each
// is smaller.
double device_pixel_ratio_of(const ui::Platform& platform);

// `asked` fit for any desktop at `device_pixel_ratio`; nothing when no window can have it. `what`
// names it in the warning ("a window's size").
std::optional<ui::Size> window_size(ui::Size asked, double device_pixel_ratio, std::string_view what);
// `asked` within where a window can be at `device_pixel_ratio`; nothing when it is not finite.
std::optional<ui::Point> window_place(ui::Point asked, double device_pixel_ratio, std::string_view what);

}  // namespace vessa_program_window::logic
