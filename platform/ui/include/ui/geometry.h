#pragma once

// Geometry in logical points unless a name says physical pixels.

#include <optional>
#include <vector>

namespace ui {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// A rectangle by its origin and size.
struct Rect {
    Point origin;
    Size size;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// A window's frame by its four edges, as windows report it; y grows downwards.
struct Frame {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    [[nodiscard]] double width() const { return right - left; }
    [[nodiscard]] double height() const { return bottom - top; }
    friend bool operator==(const Frame&, const Frame&) = default;
};

struct Insets {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    friend bool operator==(const Insets&, const Insets&) = default;
};

// A column-major 4×4 transform, as the text input takes it.
struct Transform {
    double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    friend bool operator==(const Transform&, const Transform&) = default;
};

// Pixels of an image, four bytes each (RGBA), row by row.
struct Image {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<unsigned char> rgba;
    bool template_image = false;
    friend bool operator==(const Image&, const Image&) = default;
};

}  // namespace ui
