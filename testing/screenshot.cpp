/*
 * Holds a picture as a row-by-row array of 8-bit colours, filled from an X drawable or a PNG, and
 * answers questions about it. take and read_png convert their source's pixel layout through set,
 * and write_png packs the colours back for cairo. The rectangle queries first pass through clip,
 * so they visit only pixels that exist, whereas at and set throw for a position outside. Failures
 * to capture, read or write are thrown as std::runtime_error after the X image or cairo surface is
 * released.
 */
#include "screenshot.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace vessa_testing {
namespace {

// The shift that brings a channel of `mask` down to bit 0, and its width, for 8-bit channels.
int shift_of(unsigned long mask) {
    int shift = 0;
    // For the mask 0xff00 this counts 8. A zero mask has no set bit to find, so it is tested first
    // to keep the loop finite.
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

std::uint8_t channel(unsigned long pixel, unsigned long mask) {
    // With the mask 0xff00, pixel 0x12ab00 leaves 0xab00, and the shift by 8 gives 0xab.
    return static_cast<std::uint8_t>((pixel & mask) >> shift_of(mask));
}

}  // namespace

bool Colour::near(Colour other, int tolerance) const {
    // The channels are promoted to int before subtracting, so 10 - 13 is -3 and does not wrap.
    return std::abs(red - other.red) <= tolerance && std::abs(green - other.green) <= tolerance &&
           std::abs(blue - other.blue) <= tolerance;
}

std::string Colour::hex() const {
    // Seven characters, '#' and six digits, plus the terminating zero.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", red, green, blue);
    return text;
}

// Negative sizes become 0. The pixel count uses the members, which are declared before pixels_ and
// so are already set.
Screenshot::Screenshot(int width, int height, Colour fill)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), fill) {}

Screenshot Screenshot::take(Display* display, std::uint64_t drawable, PictureRect rect) {
    // An empty rectangle gives an empty picture without asking X, which rejects a zero size.
    if (rect.width <= 0 || rect.height <= 0) return Screenshot(0, 0);
    XImage* image = XGetImage(display, static_cast<Drawable>(drawable), rect.x, rect.y, static_cast<unsigned>(rect.width),
                              static_cast<unsigned>(rect.height), AllPlanes, ZPixmap);
    if (image == nullptr) throw std::runtime_error("XGetImage failed");
    // Other depths are refused because channel expects 8 bits per colour. The image has to be
    // destroyed before the throw.
    if (image->bits_per_pixel != 32 && image->bits_per_pixel != 24) {
        XDestroyImage(image);
        throw std::runtime_error("a screen of " + std::to_string(image->bits_per_pixel) + " bits per pixel");
    }
    Screenshot picture(rect.width, rect.height);
    for (int y = 0; y < rect.height; ++y) {
        for (int x = 0; x < rect.width; ++x) {
            // The image counts from its own corner, so x and y start at 0 wherever rect lies.
            unsigned long pixel = XGetPixel(image, x, y);
            picture.set(x, y, {channel(pixel, image->red_mask), channel(pixel, image->green_mask), channel(pixel, image->blue_mask)});
        }
    }
    XDestroyImage(image);
    return picture;
}

Screenshot Screenshot::read_png(const std::filesystem::path& file) {
    cairo_surface_t* surface = cairo_image_surface_create_from_png(file.c_str());
    // cairo reports a failed load through the status of the surface it returns, not through a null
    // pointer; that surface has to be destroyed as well.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        std::string why = cairo_status_to_string(cairo_surface_status(surface));
        cairo_surface_destroy(surface);
        throw std::runtime_error("cannot read " + file.string() + ": " + why);
    }
    cairo_format_t format = cairo_image_surface_get_format(surface);
    // Both accepted formats store a pixel as one 32-bit word, which the loop below depends on.
    if (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32) {
        cairo_surface_destroy(surface);
        throw std::runtime_error("not an RGB picture: " + file.string());
    }
    int width = cairo_image_surface_get_width(surface);
    int height = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    Screenshot picture(width, height);
    for (int y = 0; y < height; ++y) {
        // The stride is in bytes and may exceed four times the width, so the row is found on the
        // byte pointer before the cast.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            std::uint32_t pixel = row[x];
            // 0xff12ab00 becomes red 0x12, green 0xab, blue 0x00; the casts keep the low byte, and
            // the top byte, alpha in ARGB32, is dropped.
            picture.set(x, y, {static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 8),
                               static_cast<std::uint8_t>(pixel)});
        }
    }
    cairo_surface_destroy(surface);
    return picture;
}

Colour Screenshot::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) throw std::out_of_range("a pixel outside the picture");
    // In a picture 20 wide, the pixel at 19, 9 is element 9 * 20 + 19 = 199.
    return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
}

void Screenshot::set(int x, int y, Colour colour) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) throw std::out_of_range("a pixel outside the picture");
    pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] = colour;
}

PictureRect Screenshot::clip(PictureRect rect) const {
    int left = std::clamp(rect.x, 0, width_);
    int top = std::clamp(rect.y, 0, height_);
    // Summed in 64 bits: a rectangle far off the picture must not wrap around.
    int right = static_cast<int>(std::clamp<long long>(static_cast<long long>(rect.x) + std::max(rect.width, 0), left, width_));
    int bottom =
        static_cast<int>(std::clamp<long long>(static_cast<long long>(rect.y) + std::max(rect.height, 0), top, height_));
    return {left, top, right - left, bottom - top};
}

int Screenshot::count(PictureRect rect, Colour colour, int tolerance) const {
    auto inside = clip(rect);
    int found = 0;
    for (int y = inside.y; y < inside.y + inside.height; ++y) {
        for (int x = inside.x; x < inside.x + inside.width; ++x) {
            if (at(x, y).near(colour, tolerance)) ++found;
        }
    }
    return found;
}

std::optional<PictureRect> Screenshot::bounds_of(PictureRect rect, Colour colour, int tolerance) const {
    auto inside = clip(rect);
    // left and top start just past the area and right and bottom at -1, so the first match sets
    // all four. A right still at -1 means no match, as real columns start at 0.
    int left = inside.x + inside.width, top = inside.y + inside.height, right = -1, bottom = -1;
    for (int y = inside.y; y < inside.y + inside.height; ++y) {
        for (int x = inside.x; x < inside.x + inside.width; ++x) {
            if (!at(x, y).near(colour, tolerance)) continue;
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return std::nullopt;
    // Both ends are inclusive, hence the + 1: matches in columns 5 to 8 make a width of 4.
    return PictureRect{left, top, right - left + 1, bottom - top + 1};
}

Screenshot Screenshot::crop(PictureRect rect) const {
    auto inside = clip(rect);
    // The result has the clipped size, which can be smaller than asked for, or 0 × 0.
    Screenshot part(inside.width, inside.height);
    for (int y = 0; y < inside.height; ++y) {
        for (int x = 0; x < inside.width; ++x) part.set(x, y, at(inside.x + x, inside.y + y));
    }
    return part;
}

void Screenshot::write_png(const std::filesystem::path& file) const {
    // An empty picture still gets a surface of 1 × 1, which cairo creates zeroed, so the file then
    // holds one black pixel.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(width_, 1), std::max(height_, 1));
    unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    cairo_surface_flush(surface);
    for (int y = 0; y < height_; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width_; ++x) {
            Colour c = at(x, y);
            // Packs 0x00RRGGBB, the reverse of read_png; RGB24 leaves the top byte unused.
            row[x] = (std::uint32_t{c.red} << 16) | (std::uint32_t{c.green} << 8) | c.blue;
        }
    }
    // cairo must be told that the pixels were changed directly, or it may go on using what it had
    // cached.
    cairo_surface_mark_dirty(surface);
    cairo_status_t written = cairo_surface_write_to_png(surface, file.c_str());
    // Destroyed before the status is checked, so the throw does not leak it.
    cairo_surface_destroy(surface);
    if (written != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error("cannot write " + file.string() + ": " + cairo_status_to_string(written));
    }
}

}  // namespace vessa_testing
