/*
 * Checks the reference pictures and the small conversions behind them without a display. The
 * conversions are tables of inputs and expected results. The pictures are painted by `painted`
 * with cairo into an image in memory, copied into a `Screenshot`, and then examined by single
 * pixels, by counts of a palette colour in a rectangle, and by the bounds that a colour covers.
 * Positions for these checks come from the same layout functions and drawings that the painting
 * uses.
 */
#include "picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "desktop_contexts.h"
#include "screenshot.h"

namespace vessa_peer::picture {
namespace {

namespace messages = vessa_window_messages;
using vessa_testing::Colour;
using vessa_testing::PictureRect;
using vessa_testing::Screenshot;

// The palette and the screenshots have colour types of their own; this lets the two be compared.
Colour colour(Rgb rgb) { return {rgb.red, rgb.green, rgb.blue}; }

// Paints with `paint` into an image of `width` × `height` and reads it back as a screen would show it.
template <typename Paint>
Screenshot painted(std::uint32_t width, std::uint32_t height, Paint paint) {
    // In this format a pixel is one 32-bit number in the machine's byte order, with red in bits 16
    // to 23, green in 8 to 15 and blue in 0 to 7. The top byte is unused.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(width), static_cast<int>(height));
    cairo_t* cr = cairo_create(surface);
    paint(cr);
    cairo_destroy(cr);
    // Cairo may still hold back drawing; the image's memory may be read directly only after a
    // flush.
    cairo_surface_flush(surface);
    Screenshot shot(static_cast<int>(width), static_cast<int>(height));
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < static_cast<int>(height); ++y) {
        // The stride counts bytes and may be more than four times the width, so a row's start is
        // found in bytes before the pixels are read as numbers.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < static_cast<int>(width); ++x) {
            // The narrowing casts keep the low eight bits after each shift, which drops the
            // channels above.
            shot.set(x, y, {static_cast<std::uint8_t>(row[x] >> 16), static_cast<std::uint8_t>(row[x] >> 8),
                            static_cast<std::uint8_t>(row[x])});
        }
    }
    // The memory behind `data` belongs to the surface, so this has to wait until the pixels are
    // copied.
    cairo_surface_destroy(surface);
    return shot;
}

// Text ranges from the platform count UTF-16 units, while the strings here are UTF-8 bytes.
// Offsets past the end stop at the end and offsets within a character move back to its start, so
// that cutting the text at an index never splits a character.
TEST(Picture, Utf16OffsetsBecomeByteIndexesOfWholeCharacters) {
    struct Case {
        const char* text;
        std::uint32_t offset;
        std::size_t index;
    };
    const Case cases[] = {
        {"", 0, 0},
        {"", 3, 0},
        {"caf", 2, 2},
        {"café", 3, 3},
        {"café", 4, 5},          // é is two bytes, one unit
        {"café", 9, 5},          // past the end: the end
        {"a𝄞b", 1, 1},          // 𝄞 is four bytes, two units
        {"a𝄞b", 2, 1},          // between its two units: before it
        {"a𝄞b", 3, 5},
        {"a𝄞b", 4, 6},
        {"€1", 1, 3},            // a three-byte character
        {"\xff\xff", 1, 1},      // bytes that are no UTF-8 are one character each
        {"\xe2\x82", 1, 2},      // a cut character ends at the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.offset));
        EXPECT_EQ(utf8_index(c.text, c.offset), c.index);
    }
}

// Sizes are rounded and then kept from 1 to 8192. A size that is not a number compares false with
// everything, so it has a row of its own: it must become 1 and not slip through the limits.
TEST(Picture, PeerSizesBecomeWholePixelsThatTheServerCanHold) {
    struct Case {
        double size;
        std::uint32_t pixels;
    };
    const Case cases[] = {
        {640, 640},
        {399.6, 400},
        {0, 1},
        {-20, 1},
        {std::numeric_limits<double>::quiet_NaN(), 1},
        {std::numeric_limits<double>::infinity(), 8192},
        {1e12, 8192},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(whole_pixels(c.size), c.pixels);
    }
}

// Unset, empty and "gtk" follow whether the display opens. Any other embedder keeps to pictures
// off the desktop even when a display is there.
TEST(Picture, TheDesktopIsUsedWhereTheWindowProcessUsesIt) {
    struct Case {
        std::optional<std::string> embedder;
        bool display_opens;
        bool desktop;
    };
    const Case cases[] = {
        {std::nullopt, true, true},  {std::nullopt, false, false}, {"", true, true},
        {"gtk", true, true},         {"gtk", false, false},        {"headless", true, false},
        {"something", true, false},
    };
    for (const auto& c : cases) {
        // Tells the unset case from the empty one in a failure's trace.
        SCOPED_TRACE(c.embedder.value_or("unset") + (c.display_opens ? " with a display" : " without a display"));
        EXPECT_EQ(uses_desktop(c.embedder, c.display_opens), c.desktop);
    }
}

TEST(Picture, AWindowShowsTheSizeItWasDrawnForAlongItsBounds) {
    struct Case {
        std::uint32_t width, height;
        double ratio;
    };
    // A plain size, a double-density one, one with odd sides, and a single pixel, where all the
    // corners and middles are the same point and must still be frame.
    const Case cases[] = {{640, 400, 1}, {1344, 880, 2}, {97, 61, 1}, {1, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(size_words(c.width, c.height));
        WindowContent content{.program = "Notes", .ratio = c.ratio};
        auto shot = painted(c.width, c.height, [&](cairo_t* cr) { paint_window(cr, c.width, c.height, content); });
        int w = static_cast<int>(c.width), h = static_cast<int>(c.height);
        // The frame runs exactly along the drawn bounds: each corner and each edge's middle.
        for (auto [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}, {w / 2, 0}, {w / 2, h - 1}, {0, h / 2}, {w - 1, h / 2}}) {
            EXPECT_EQ(shot.at(x, y), colour(palette::edge)) << x << ", " << y;
        }
        // The checks below need room: in a picture of one pixel, for instance, the centre is the
        // frame itself and not the ground.
        if (c.width < 100) continue;
        // The frame's thickness depends on the ratio, so it is taken from the layout.
        int e = static_cast<int>(lay_out_window(c.width, c.height, c.ratio).edge);
        EXPECT_EQ(shot.count({0, 0, w, e}, colour(palette::edge)), w * e) << "the top edge whole";
        // Inside the frame, the window's ground.
        EXPECT_EQ(shot.at(w / 2, h / 2), colour(palette::paper));
        // A tick every 50 pixels along the top.
        EXPECT_EQ(shot.at(50, e + 1), colour(palette::edge));
        // Halfway between the ticks at 50 and 100, just below the frame, the ground must show. The
        // ticks are counted in pixels of the picture, so the places are the same at ratio 1 and 2.
        EXPECT_EQ(shot.at(75, e + 1), colour(palette::paper));
    }
}

// The text is as it stands after a dead key: "caf" is committed and the accent at units 3 to 4 is
// still composing. The accent takes two bytes, so painting it right also depends on turning units
// into byte indexes.
TEST(Picture, AWindowShowsItsNameFieldComposingTextPointerAndLink) {
    const double ratio = 2;
    const std::uint32_t width = 1280, height = 800;
    WindowContent content{
        .program = "Notes",
        .text = "caf´",
        .composing = messages::TextRange{3, 4},
        .selection = messages::TextSelection{4, 4},
        .pointer = std::array<double, 2>{900, 600},
        .links = {{40, 40, 240, 48}},
        .ratio = ratio,
    };
    auto layout = lay_out_window(width, height, ratio);
    auto rect = [](const messages::PixelRect& r) {
        return PictureRect{static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width), static_cast<int>(r.height)};
    };
    auto shot = painted(width, height, [&](cairo_t* cr) { paint_window(cr, width, height, content); });
    // Letters are checked by a least number of pixels, as their exact shapes depend on the fonts
    // of the machine.
    EXPECT_GT(shot.count(rect(layout.name), colour(palette::ink), 40), 50) << "the program's name";
    EXPECT_GT(shot.count(rect(layout.field), colour(palette::field)), 1000) << "the field's inside";
    EXPECT_GT(shot.count(rect(layout.field), colour(palette::ink), 40), 50) << "the typed text";
    EXPECT_GT(shot.count(rect(content.links[0]), colour(palette::link), 40), 50) << "the link";
    // The composing part is underlined under the last character only.
    auto underline = shot.bounds_of(rect(layout.field), colour(palette::composing));
    ASSERT_TRUE(underline);
    // At ratio 2 the underline has to start more than 40 pixels from the field's left side, which
    // it would not do if it ran under the whole text.
    EXPECT_GT(underline->x, static_cast<int>(layout.field.x + 10 * ratio) + 20) << "not under the committed text";
    EXPECT_GE(underline->height, static_cast<int>(2 * ratio));
    // The pointer's mark is centred on its position.
    auto mark = shot.bounds_of(colour(palette::pointer));
    ASSERT_TRUE(mark);
    EXPECT_NEAR(mark->x + mark->width / 2.0, 900, 2);
    EXPECT_NEAR(mark->y + mark->height / 2.0, 600, 2);

    // Without composing text, no underline; without a pointer, no mark.
    content.composing.reset();
    // The same picture without the two parts shows that their colours come from nowhere else, so
    // the bounds measured above were theirs alone.
    content.pointer.reset();
    auto plain = painted(width, height, [&](cairo_t* cr) { paint_window(cr, width, height, content); });
    EXPECT_EQ(plain.count(colour(palette::composing)), 0);
    EXPECT_EQ(plain.count(colour(palette::pointer)), 0);
}

TEST(Picture, APromptShowsItsButtonsAsTheyAre) {
    const double ratio = 2;
    Confirmation confirmation({.message = "Delete the shopping list?", .confirm = "Delete"}, {400, 160});
    const auto& drawing = confirmation.drawing();
    // The drawing is laid out in points; the rectangle is scaled to the pixels of the painted
    // picture.
    auto button_rect = [&](Choice choice) {
        for (const auto& shape : drawing) {
            if (shape.choice == choice) {
                return PictureRect{static_cast<int>(shape.rect[0] * ratio), static_cast<int>(shape.rect[1] * ratio),
                                   static_cast<int>(shape.rect[2] * ratio), static_cast<int>(shape.rect[3] * ratio)};
            }
        }
        return PictureRect{};
    };
    struct Case {
        const char* what;
        bool pressed;
        Choice button;
        Rgb ground;
    };
    const Case cases[] = {
        {"the default button", false, Choice::Confirm, palette::default_button},
        {"the default button pressed", true, Choice::Confirm, palette::default_button_pressed},
        {"the other button", false, Choice::Cancel, palette::button},
        {"the other button pressed", true, Choice::Cancel, palette::button_pressed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Drawing shown = drawing;
        // Works on a copy and sets the flag on every shape, so exactly the case's button is
        // pressed, or none.
        for (auto& shape : shown) shape.pressed = c.pressed && shape.choice == c.button;
        auto shot = painted(800, 320, [&](cairo_t* cr) { paint_prompt(cr, 800, 320, {shown, ratio}); });
        auto inside = button_rect(c.button);
        // The label covers part of the button, so its ground has to fill only more than half of
        // the rectangle.
        EXPECT_GT(shot.count(inside, colour(c.ground)), inside.width * inside.height / 2);
        EXPECT_EQ(shot.at(0, 0), colour(palette::edge));
        EXPECT_EQ(shot.at(799, 319), colour(palette::edge));
        // This is 200, 10 in points, above the message, so nothing but the prompt's ground is
        // there.
        EXPECT_EQ(shot.at(400, 20), colour(palette::prompt_paper));
    }
}

}  // namespace
}  // namespace vessa_peer::picture
