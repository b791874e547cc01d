// Real windows on a desktop, as a person uses them: the window process on the GTK embedder,
// Vessa (vessa-peer) drawing each window's content, and the test acting at a virtual desktop of
// its own with xdotool. What it checks is on the screen: a live resize draws every new size with
// nothing of an older picture left, typed and composed text is drawn back in the field, and the
// pointer over the picture's link is the pointing hand.

#include <gtest/gtest.h>
#include <cairo.h>

#include <algorithm>

#include "end_to_end.h"
#include "picture.h"
#include "virtual_desktop.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace end_to_end {
namespace {

using namespace std::chrono_literals;
using vessa_testing::Colour;
using vessa_testing::PictureRect;
using vessa_testing::Screenshot;
using vessa_testing::VirtualDesktop;

namespace picture = vessa_peer::picture;
namespace palette = vessa_peer::picture::palette;
Colour colour(picture::Rgb rgb) { return {rgb.red, rgb.green, rgb.blue}; }

// What Vessa paints for a window of `width` × `height` with `content`, as a picture of its own.
Screenshot painted(int width, int height, const picture::WindowContent& content) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    picture::paint_window(cr, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), content);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    Screenshot shot(width, height);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
        for (int x = 0; x < width; ++x) {
            std::uint32_t pixel = row[x];
            shot.set(x, y, {std::uint8_t(pixel >> 16), std::uint8_t(pixel >> 8), std::uint8_t(pixel)});
        }
    }
    cairo_surface_destroy(surface);
    return shot;
}

// How many pixels of `rect` differ between two pictures by more than `tolerance` a channel;
// `rect` is in `drawn`'s coordinates and at `offset` in `shown`.
int differing(const Screenshot& shown, PictureRect offset, const Screenshot& drawn, PictureRect rect, int tolerance) {
    int count = 0;
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
        for (int x = rect.x; x < rect.x + rect.width; ++x) {
            if (!shown.at(offset.x + x, offset.y + y).near(drawn.at(x, y), tolerance)) ++count;
        }
    }
    return count;
}

class DesktopInput : public OnDesktop {
protected:
    // The place of Vessa's drawing in the window titled "Shopping list", once the window is
    // `width` × `height` (any size when 0) and the drawing fills its canvas: the whole window but
    // for the menu bar above.
    std::optional<PictureRect> frame_shown(int width, int height, std::chrono::milliseconds within = 10s) {
        std::optional<PictureRect> frame;
        bool shown = vessa_testing::wait_until(
            [&] {
                auto windows = desktop_->windows_named("Shopping list");
                if (windows.empty()) return false;
                window_ = windows.front();
                auto rect = desktop_->window_rect(window_);
                if (!rect || (width != 0 && (rect->width != width || rect->height != height))) return false;
                frame = desktop_->screenshot().bounds_of({rect->x, rect->y, rect->width, rect->height},
                                                         colour(palette::edge));
                return frame && frame->x == rect->x && frame->width == rect->width &&
                       frame->y + frame->height == rect->y + rect->height;
            },
            within, 20ms);
        if (!shown) return std::nullopt;
        return frame;
    }

    // The user closes the window; both processes then end.
    void closed_and_ended() {
        ASSERT_TRUE(desktop_->close_window(window_));
        both_end();
    }

    std::uint64_t window_ = 0;
};

TEST_F(DesktopInput, ALiveResizeDrawsEveryNewSizeAndNothingOfTheOldPicture) {
    start("resize-drawn-in-5ms", "the window is ready to be resized");
    auto first = frame_shown(0, 0);
    ASSERT_TRUE(first) << vessa_->err() << app_->err();

    // The user drags the window's corner: a few sizes one after another, growing and shrinking.
    const std::pair<int, int> sizes[] = {{520, 380}, {600, 440}, {640, 470}, {480, 330}, {560, 400}};
    for (auto [width, height] : sizes) {
        desktop_->xdotool({"windowsize", std::to_string(window_), std::to_string(width), std::to_string(height)});
        // Within the bound of a resize's wait (and the time the screen takes to show it), the
        // frame that Vessa drew for the new size is what shows.
        auto frame = frame_shown(width, height, 3s);
        ASSERT_TRUE(frame) << width << " × " << height << " never drawn\n" << vessa_->err() << app_->err();
        int drawn_width = frame->width, drawn_height = frame->height;
        // Nothing of an older picture: the edge colour is exactly what a fresh picture of this
        // size has, and none lies outside it.
        vessa_testing::wait_until(
            [&] {
                auto shot = desktop_->screenshot();
                auto fresh = painted(drawn_width, drawn_height, {});
                return std::abs(shot.count(colour(palette::edge)) - fresh.count(colour(palette::edge))) <= 40;
            },
            2s, 20ms);
        auto shot = desktop_->screenshot();
        auto fresh = painted(drawn_width, drawn_height, {});
        // (Within a few pixels: the window's own text is drawn in a colour near the edge's here
        // and there; a stale frame of another size would add a line hundreds of pixels long.)
        EXPECT_LE(std::abs(shot.count(*frame, colour(palette::edge)) - fresh.count(colour(palette::edge))), 40)
            << "a stale frame inside the " << width << " × " << height << " picture";
        EXPECT_EQ(shot.count(colour(palette::edge)) - shot.count(*frame, colour(palette::edge)), 0)
            << "a stale frame past the " << width << " × " << height << " picture";
    }
    closed_and_ended();
}

TEST_F(DesktopInput, TypedAndComposedTextIsDrawnBack) {
    start("input", "the window takes input");
    auto frame = frame_shown(0, 0);
    ASSERT_TRUE(frame) << vessa_->err() << app_->err();
    // A key of the keyboard types the dead acute, as on a layout that has one.
    int spare = desktop_->map_spare_key("dead_acute");
    ASSERT_NE(spare, 0);

    auto layout = picture::lay_out_window(frame->width, frame->height, 1);
    PictureRect field{int(layout.field.x), int(layout.field.y), int(layout.field.width), int(layout.field.height)};
    PictureRect on_screen{frame->x + field.x, frame->y + field.y, field.width, field.height};
    auto content = [](std::string text, std::optional<std::pair<std::uint32_t, std::uint32_t>> composing) {
        picture::WindowContent content;
        content.text = text;
        std::uint32_t caret = 0;
        for (std::size_t at = 0; at < text.size(); ++at) caret += (text[at] & 0xC0) != 0x80;
        content.selection = vessa_window_messages::TextSelection{caret, caret};
        if (composing) content.composing = vessa_window_messages::TextRange{composing->first, composing->second};
        return content;
    };
    // How far the field on the screen is from the field Vessa paints with `expected`: the pixels
    // that differ (the X server smooths glyphs a little differently from an image surface).
    auto distance = [&](const picture::WindowContent& expected) {
        return differing(desktop_->screenshot(), *frame, painted(frame->width, frame->height, expected), field, 24);
    };
    auto field_shows = [&](const picture::WindowContent& expected) {
        return distance(expected) <= field.width * field.height / 100;
    };
    ASSERT_TRUE(vessa_testing::wait_until([&] { return field_shows(content("Milk", std::nullopt)); }, 10s, 50ms))
        << distance(content("Milk", std::nullopt)) << " of " << field.width * field.height << " pixels differ";

    desktop_->xdotool({"type", "--delay", "40", "s caf"});
    EXPECT_TRUE(vessa_testing::wait_until([&] { return field_shows(content("Milks caf", std::nullopt)); }, 10s, 50ms))
        << vessa_->err();
    // The dead key composes: the accent shows underlined as composing text, then the letter
    // takes its place as one character.
    desktop_->xdotool({"key", "dead_acute"});
    EXPECT_TRUE(vessa_testing::wait_until(
        [&] { return desktop_->screenshot().count(on_screen, colour(palette::composing), 24) > 0; }, 10s, 50ms))
        << "no composing text drawn\n" << vessa_->err();
    desktop_->xdotool({"key", "e"});
    EXPECT_TRUE(vessa_testing::wait_until([&] { return field_shows(content("Milks café", std::nullopt)); }, 10s, 50ms))
        << distance(content("Milks café", std::nullopt)) << " pixels differ\n" << vessa_->err();
    EXPECT_EQ(desktop_->screenshot().count(on_screen, colour(palette::composing), 24), 0);
    desktop_->unmap_key(spare);
    closed_and_ended();
}

TEST_F(DesktopInput, ThePointerOverTheLinkIsThePointingHand) {
    start("input", "the window takes input");
    auto frame = frame_shown(0, 0);
    ASSERT_TRUE(frame) << vessa_->err() << app_->err();
    Display* x = desktop_->x_display();
    struct Shape {
        std::string name;
        std::vector<unsigned long> pixels;
    };
    auto cursor = [&] {
        Shape shape;
        if (XFixesCursorImage* image = XFixesGetCursorImage(x)) {
            shape.name = image->name != nullptr ? image->name : "";
            shape.pixels.assign(image->pixels, image->pixels + image->width * image->height);
            XFree(image);
        }
        return shape;
    };
    std::optional<PictureRect> link;
    ASSERT_TRUE(vessa_testing::wait_until(
        [&] { return (link = desktop_->screenshot().bounds_of(*frame, colour(palette::link), 8)).has_value(); }, 10s,
        50ms));
    // Away from the link, the arrow.
    desktop_->xdotool({"mousemove", std::to_string(frame->x + frame->width - 20), std::to_string(frame->y + frame->height - 20)});
    ASSERT_TRUE(vessa_testing::wait_until([&] { return cursor().name == "default"; }, 10s, 50ms)) << cursor().name;
    auto arrow = cursor();
    // Over it, the pointing hand: its own name and its own pixels.
    desktop_->xdotool({"mousemove", std::to_string(link->x + link->width / 2), std::to_string(link->y + link->height / 2)});
    ASSERT_TRUE(vessa_testing::wait_until([&] { return cursor().name == "pointer"; }, 10s, 50ms))
        << cursor().name << "\n" << vessa_->err();
    auto hand = cursor();
    EXPECT_NE(hand.pixels, arrow.pixels);
    EXPECT_TRUE(std::any_of(hand.pixels.begin(), hand.pixels.end(), [](unsigned long pixel) { return (pixel >> 24) != 0; }));
    // And the arrow again once it leaves.
    desktop_->xdotool({"mousemove", std::to_string(frame->x + frame->width - 20), std::to_string(frame->y + frame->height - 20)});
    EXPECT_TRUE(vessa_testing::wait_until([&] { return cursor().name == "default"; }, 10s, 50ms));
    closed_and_ended();
}

}  // namespace
}  // namespace end_to_end
