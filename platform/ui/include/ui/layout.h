#pragma once

// Layout: constraints that a parent gives, sizes that children take, and where children sit.
// All of it in logical points; a view's tree is laid out tight to the view's size.

#include <algorithm>
#include <limits>
#include <optional>

#include "ui/geometry.h"

namespace ui {

inline constexpr double infinity = std::numeric_limits<double>::infinity();

struct BoxConstraints {
    double min_width = 0;
    double max_width = infinity;
    double min_height = 0;
    double max_height = infinity;

    static BoxConstraints tight(Size size) { return {size.width, size.width, size.height, size.height}; }
    // Tight in each given dimension, free in the other.
    static BoxConstraints tight_for(std::optional<double> width, std::optional<double> height) {
        return {width.value_or(0), width.value_or(infinity), height.value_or(0), height.value_or(infinity)};
    }

    [[nodiscard]] BoxConstraints loosen() const { return {0, max_width, 0, max_height}; }
    // These constraints kept within `outer`.
    [[nodiscard]] BoxConstraints enforce(const BoxConstraints& outer) const {
        auto w = [&](double v) { return std::clamp(v, outer.min_width, outer.max_width); };
        auto h = [&](double v) { return std::clamp(v, outer.min_height, outer.max_height); };
        return {w(min_width), w(max_width), h(min_height), h(max_height)};
    }
    [[nodiscard]] Size constrain(Size size) const {
        return {std::clamp(size.width, min_width, max_width), std::clamp(size.height, min_height, max_height)};
    }
    [[nodiscard]] Size biggest() const { return constrain({infinity, infinity}); }
    [[nodiscard]] Size smallest() const { return constrain({0, 0}); }
    friend bool operator==(const BoxConstraints&, const BoxConstraints&) = default;
};

// A point in a box: x and y from −1 (left, top) through 0 (centre) to 1 (right, bottom).
struct Alignment {
    double x = 0;
    double y = 0;

    static constexpr Alignment top_left() { return {-1, -1}; }
    static constexpr Alignment center() { return {0, 0}; }
    static constexpr Alignment bottom_right() { return {1, 1}; }

    // Where a child's top-left corner goes when `free` is the room its parent has left over.
    [[nodiscard]] Point along(Size free) const { return {free.width * (x + 1) / 2, free.height * (y + 1) / 2}; }
    friend bool operator==(const Alignment&, const Alignment&) = default;
};

// How a stack sizes its children: loosely (as they like, up to the stack's size) or forced to
// the stack's own size.
enum class StackFit { Loose, Expand };

// What is drawn outside a widget's box: everything, or nothing (cut at the edge).
enum class Clip { None, HardEdge };

// Whether a widget is hit by pointers: only where something below it is (DeferToChild); over all
// of its box, hiding what lies behind it (Opaque); or over all of its box while letting what lies
// behind it be hit as well (Translucent).
enum class HitTestBehavior { DeferToChild, Opaque, Translucent };

}  // namespace ui
