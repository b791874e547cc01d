/*
 * Checks sizes and places against a limit in points, which is the device pixel limit divided by
 * the largest ratio among the open views. Callers first get that ratio from device_pixel_ratio_of
 * and then pass it to window_size or window_place. An empty result means the value was refused,
 * and the caller decides what follows from that.
 */
#include "logic/window_sizes.h"

#include <algorithm>
#include <cmath>

#include "log.h"

namespace vessa_program_window::logic {
namespace {

constexpr const char* target = "vessa_program_window::window_sizes";

// Rounded down so that the result times the ratio stays within the limit: at ratio 2, 32767 / 2 =
// 16383.5 becomes 16383 points.
double largest_points(double device_pixel_ratio) { return std::floor(largest_device_pixels / device_pixel_ratio); }

}  // namespace

double device_pixel_ratio_of(const ui::Platform& platform) {
    double ratio = 1;
    for (const auto& view : platform.views()) {
        double of_view = view->metrics().device_pixel_ratio;
        // An infinite ratio would bring the limit in points down to 0, so ratios that are not
        // finite are skipped. Starting from 1 keeps the result at 1 or more, and so fit to divide
        // by.
        if (std::isfinite(of_view)) ratio = std::max(ratio, of_view);
    }
    return ratio;
}

std::optional<ui::Size> window_size(ui::Size asked, double device_pixel_ratio, std::string_view what) {
    // Finiteness is tested on its own because a NaN compares false with 0 and would slip past the
    // sign checks.
    if (!std::isfinite(asked.width) || !std::isfinite(asked.height) || asked.width <= 0 || asked.height <= 0) {
        LOG_WARN(target, "Vessa asked for a size that no window can have", vessa::log::display("what", what),
                 vessa::log::display("width", asked.width), vessa::log::display("height", asked.height));
        return std::nullopt;
    }
    double largest = largest_points(device_pixel_ratio);
    if (asked.width <= largest && asked.height <= largest) return asked;
    LOG_WARN(target, "Vessa asked for a size larger than a window can have: it is made smaller",
             vessa::log::display("what", what), vessa::log::display("width", asked.width),
             vessa::log::display("height", asked.height), vessa::log::display("largest", largest));
    // Each side is cut by itself and the proportions are not kept: 40000 by 600 at ratio 1 becomes
    // 32767 by 600.
    return ui::Size{std::min(asked.width, largest), std::min(asked.height, largest)};
}

std::optional<ui::Point> window_place(ui::Point asked, double device_pixel_ratio, std::string_view what) {
    if (!std::isfinite(asked.x) || !std::isfinite(asked.y)) {
        LOG_WARN(target, "Vessa asked for a place where no window can be", vessa::log::display("what", what),
                 vessa::log::display("x", asked.x), vessa::log::display("y", asked.y));
        return std::nullopt;
    }
    double largest = largest_points(device_pixel_ratio);
    // Places may be negative, so the range reaches equally far both ways: at ratio 1, x = −40000
    // becomes −32767.
    ui::Point within{std::clamp(asked.x, -largest, largest), std::clamp(asked.y, -largest, largest)};
    if (within.x != asked.x || within.y != asked.y) {
        LOG_WARN(target, "Vessa asked for a place farther than a window can be: it is brought nearer",
                 vessa::log::display("what", what), vessa::log::display("x", asked.x), vessa::log::display("y", asked.y));
    }
    return within;
}

}  // namespace vessa_program_window::logic
