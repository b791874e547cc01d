#pragma once

// A picture of what an X screen shows, kept as 8-bit RGB, and the checks that tests make on it:
// the colour of a pixel, how many pixels of a rectangle have a colour, and where a colour lies.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Xlib's Display, declared as Xlib does.
struct _XDisplay;

namespace vessa_testing {

struct Colour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    friend bool operator==(const Colour&, const Colour&) = default;
    // Each channel within `tolerance` of the other's.
    [[nodiscard]] bool near(Colour other, int tolerance) const;
    // "#rrggbb", for failure messages.
    [[nodiscard]] std::string hex() const;
};

// A rectangle of a picture, in its pixels.
struct PictureRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    friend bool operator==(const PictureRect&, const PictureRect&) = default;
};

class Screenshot {
public:
    // A picture of `width` × `height` pixels, all of `fill`.
    Screenshot(int width, int height, Colour fill = {});

    // The part of `drawable` (a window or the root) at `rect`, taken with XGetImage. Only what X
    // can read: a TrueColor visual of 24 or 32 bits, which is what Xvfb serves. Throws
    // std::runtime_error when it cannot take it.
    static Screenshot take(_XDisplay* display, std::uint64_t drawable, PictureRect rect);
    // Reads a PNG written by `write_png` (or any RGB or ARGB PNG); throws when it cannot.
    static Screenshot read_png(const std::filesystem::path& file);

    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int height() const { return height_; }
    [[nodiscard]] Colour at(int x, int y) const;
    void set(int x, int y, Colour colour);

    // The pixels of `rect` (clipped to the picture) whose colour is within `tolerance` of `colour`.
    [[nodiscard]] int count(PictureRect rect, Colour colour, int tolerance = 0) const;
    [[nodiscard]] int count(Colour colour, int tolerance = 0) const { return count(whole(), colour, tolerance); }
    // The smallest rectangle that holds every pixel of `colour` within `rect`; nothing when none.
    [[nodiscard]] std::optional<PictureRect> bounds_of(Colour colour, int tolerance = 0) const {
        return bounds_of(whole(), colour, tolerance);
    }
    [[nodiscard]] std::optional<PictureRect> bounds_of(PictureRect rect, Colour colour, int tolerance = 0) const;
    // The part at `rect`, clipped to the picture.
    [[nodiscard]] Screenshot crop(PictureRect rect) const;
    [[nodiscard]] PictureRect whole() const { return {0, 0, width_, height_}; }

    // Writes the picture as a PNG (cairo's encoder); throws when it cannot.
    void write_png(const std::filesystem::path& file) const;

private:
    [[nodiscard]] PictureRect clip(PictureRect rect) const;

    int width_;
    int height_;
    std::vector<Colour> pixels_;  // row by row
};

}  // namespace vessa_testing
