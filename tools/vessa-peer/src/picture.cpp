/*
 * Draws the picture of a program window or of a prompt onto a cairo context that the caller hands
 * in, with the size and text-offset arithmetic behind it. Both painters cover the picture with a
 * ground, put their content over it and finish with the size frame, so that no content hides the
 * frame. A ratio that is not above zero counts as 1. The helpers share the context's state: a font
 * stays selected until the next is chosen, so it must be set before text is measured or written.
 * Each painter saves that state first and restores it at the end.
 */
#include "picture.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace vessa_peer::picture {
namespace {

namespace messages = vessa_window_messages;

constexpr const char* face = "DejaVu Sans";
// A double, so that whole_pixels can compare a reported size with it before any conversion to an
// integer.
constexpr double largest_side = 8192;

void set(cairo_t* cr, Rgb colour) { cairo_set_source_rgb(cr, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0); }

void fill(cairo_t* cr, const messages::PixelRect& rect, Rgb colour) {
    set(cr, colour);
    cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
    cairo_fill(cr);
}

void font(cairo_t* cr, double size, bool bold = false) {
    cairo_select_font_face(cr, face, CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

// Measures with the font selected last. The result is the advance and not the inked width, so
// trailing spaces count and the caret moves on after a typed space. The copy supplies the
// terminating zero that cairo needs and a string_view may lack.
double text_width(cairo_t* cr, std::string_view text) {
    std::string copy(text);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, copy.c_str(), &extents);
    return extents.x_advance;
}

// Writes `text` with its baseline at `y`, clipped to `clip`.
void write(cairo_t* cr, const std::string& text, double x, double y, const messages::PixelRect& clip, Rgb colour) {
    // A clip can only shrink within one saved state, so the save and restore keep this one from
    // cutting off what is drawn later.
    cairo_save(cr);
    cairo_rectangle(cr, clip.x, clip.y, clip.width, clip.height);
    cairo_clip(cr);
    set(cr, colour);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text.c_str());
    cairo_restore(cr);
}

void rounded(cairo_t* cr, double x, double y, double width, double height, double radius) {
    // A radius over half the shorter side would make the corners overlap: 12 on a box of 160 by 16
    // becomes 8.
    radius = std::min({radius, width / 2, height / 2});
    // Text drawn earlier leaves a current point, and without a new sub-path the first arc would be
    // joined to it by a line. The arcs run clockwise from the top right corner, and cairo adds the
    // straight sides between them.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + width - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x + width - radius, y + height - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x + radius, y + height - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Whole pixels and at least 2: ratio 1.25 gives 2.5, so 3, while 0.5 gives 1, so 2.
double edge_width(double ratio) { return std::max(2.0, std::round(2 * ratio)); }

// The pattern of the drawn size: a frame exactly along the bounds, ticks every 50 pixels along
// the top and the left, and the size in words at the bottom right (the top right, above a
// prompt's buttons).
void paint_size(cairo_t* cr, std::uint32_t width, std::uint32_t height, double ratio, bool words_on_top = false) {
    double w = width, h = height, e = edge_width(ratio);
    set(cr, palette::edge);
    cairo_rectangle(cr, 0, 0, w, e);
    cairo_rectangle(cr, 0, h - e, w, e);
    cairo_rectangle(cr, 0, 0, e, h);
    cairo_rectangle(cr, w - e, 0, e, h);
    cairo_fill(cr);
    double tick = std::max(1.0, std::round(ratio));
    // Ticks stop short of the far frame: at ratio 1 a width of 672 has them from 50 to 650, since
    // 700 is past 670. The spacing does not scale with the ratio, only the length and thickness
    // do.
    for (double x = 50; x < w - e; x += 50) cairo_rectangle(cr, x, e, tick, 6 * ratio);
    for (double y = 50; y < h - e; y += 50) cairo_rectangle(cr, e, y, 6 * ratio, tick);
    cairo_fill(cr);
    font(cr, 12 * ratio);
    std::string words = size_words(width, height);
    // Starts far enough left for the words to end 8 points inside the right frame.
    double x = w - e - 8 * ratio - text_width(cr, words);
    double baseline = words_on_top ? e + 20 * ratio : h - e - 8 * ratio;
    write(cr, words, x, baseline, {0, 0, w, h}, palette::edge);
}

}  // namespace

std::size_t utf8_index(std::string_view text, std::uint32_t utf16_offset) {
    std::size_t at = 0;
    std::uint32_t units = 0;
    while (at < text.size() && units < utf16_offset) {
        auto lead = static_cast<unsigned char>(text[at]);
        // A byte that starts no character is one character of its own.
        std::size_t length = lead >= 0xf0 && lead <= 0xf7 ? 4 : lead >= 0xe0 && lead <= 0xef ? 3 : lead >= 0xc0 && lead <= 0xdf ? 2 : 1;
        // A character outside the basic plane is two UTF-16 units; an offset between them
        // stays before it.
        std::uint32_t width = length == 4 ? 2 : 1;
        // With characters of 1, 2 and 4 bytes in a row, offset 2 gives byte 3, offset 3 falls
        // inside the pair and stays at byte 3, and offset 4 gives byte 7.
        if (units + width > utf16_offset) break;
        units += width;
        // A character cut off at the end of the text would otherwise carry the index past it.
        at = std::min(text.size(), at + length);
    }
    return at;
}

std::uint32_t whole_pixels(double size) {
    if (!(size >= 1)) return 1;  // NaN too
    // Tested before rounding, so that infinity and huge values do not reach lround, whose result
    // for them is unspecified.
    if (size >= largest_side) return largest_side;
    return static_cast<std::uint32_t>(std::lround(size));
}

std::string size_words(std::uint32_t width, std::uint32_t height) { return fmt::format("{} × {} px", width, height); }

// The upper rows are each placed from the one before, while the size line is measured up from the
// bottom. At 672 by 420 and ratio 1 the name begins at y 96, the field at 136, the pointer line at
// 190, the request at 226 and the size line at 380. In a picture narrower than both margins the
// widths stop at zero, except that the field keeps 40 points.
WindowLayout lay_out_window(std::uint32_t width, std::uint32_t height, double ratio) {
    double s = ratio > 0 ? ratio : 1;
    double w = width, h = height;
    double margin = 20 * s;
    WindowLayout layout;
    layout.edge = edge_width(s);
    // Below the picture's link, which the service places at 40, 40 pixels.
    double top = std::max(margin, 96.0 * s);
    layout.name = {margin, top, std::max(0.0, w - 2 * margin), 28 * s};
    layout.field = {margin, top + 40 * s, std::max(40 * s, w - 2 * margin), 40 * s};
    layout.pointer_line = {margin, layout.field.y + layout.field.height + 14 * s, std::max(0.0, w - 2 * margin), 22 * s};
    layout.request_line = {margin, layout.pointer_line.y + layout.pointer_line.height + 14 * s, std::max(0.0, w - 2 * margin),
                           26 * s};
    layout.size_line = {margin, h - margin - 20 * s, std::max(0.0, w - 2 * margin), 20 * s};
    return layout;
}

void paint_window(cairo_t* cr, std::uint32_t width, std::uint32_t height, const WindowContent& content) {
    double s = content.ratio > 0 ? content.ratio : 1;
    auto layout = lay_out_window(width, height, s);
    messages::PixelRect whole{0, 0, static_cast<double>(width), static_cast<double>(height)};
    cairo_save(cr);
    fill(cr, whole, palette::paper);

    for (const auto& link : content.links) {
        font(cr, 16 * s);
        write(cr, "vessa.dev", link.x + 4 * s, link.y + link.height / 2 + 6 * s, link, palette::link);
        fill(cr, {link.x + 4 * s, link.y + link.height / 2 + 10 * s, std::max(0.0, link.width - 8 * s), std::max(1.0, s)},
             palette::link);
    }

    font(cr, 22 * s, true);
    write(cr, content.program, layout.name.x, layout.name.y + 22 * s, layout.name, palette::ink);

    // The text field: what was typed, the composing part underlined, the caret.
    const auto& box = layout.field;
    fill(cr, box, palette::field_border);
    // The border is what stays visible of the larger box around this one, one point on each side.
    fill(cr, {box.x + s, box.y + s, box.width - 2 * s, box.height - 2 * s}, palette::field);
    font(cr, 18 * s);
    double text_x = box.x + 10 * s, baseline = box.y + 27 * s;
    write(cr, content.text, text_x, baseline, box, palette::ink);
    if (content.composing && content.composing->end > content.composing->start) {
        // The width of the text before an offset gives its x, which holds only while the field's
        // own font is still selected.
        double from = text_x + text_width(cr, std::string_view(content.text).substr(0, utf8_index(content.text, content.composing->start)));
        double to = text_x + text_width(cr, std::string_view(content.text).substr(0, utf8_index(content.text, content.composing->end)));
        fill(cr, {from, baseline + 4 * s, std::max(to - from, s), 2 * s}, palette::composing);
    }
    if (content.selection) {
        // The caret stands at the selection's extent; its other end is not drawn.
        double caret =
            text_x + text_width(cr, std::string_view(content.text).substr(0, utf8_index(content.text, content.selection->extent_offset)));
        fill(cr, {caret, box.y + 8 * s, std::max(1.0, 1.5 * s), box.height - 16 * s}, palette::ink);
    }

    // The last pointer position: a mark there, and its numbers.
    font(cr, 14 * s);
    std::string where = "pointer: none yet";
    if (content.pointer) {
        // The position is in physical pixels already, so the ratio scales the mark but not its
        // place.
        auto [x, y] = *content.pointer;
        where = fmt::format("pointer: {}, {} px", std::lround(x), std::lround(y));
        set(cr, palette::pointer);
        cairo_arc(cr, x, y, 5 * s, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_rectangle(cr, x - 12 * s, y - s / 2, 24 * s, s);
        cairo_rectangle(cr, x - s / 2, y - 12 * s, s, 24 * s);
        cairo_fill(cr);
    }
    write(cr, where, layout.pointer_line.x, layout.pointer_line.y + 16 * s, layout.pointer_line, palette::ink);
    if (!content.request.empty()) {
        font(cr, 17 * s, true);
        write(cr, content.request, layout.request_line.x, layout.request_line.y + 19 * s, layout.request_line, palette::link);
    }

    paint_size(cr, width, height, s);
    cairo_restore(cr);
}

void paint_prompt(cairo_t* cr, std::uint32_t width, std::uint32_t height, const PromptContent& content) {
    double s = content.ratio > 0 ? content.ratio : 1;
    cairo_save(cr);
    fill(cr, {0, 0, static_cast<double>(width), static_cast<double>(height)}, palette::prompt_paper);
    for (const auto& shape : content.drawing) {
        // At ratio 2 a button of 80 by 30 points at 10, 100 covers 160 by 60 pixels from 20, 200.
        messages::PixelRect rect{shape.rect[0] * s, shape.rect[1] * s, shape.rect[2] * s, shape.rect[3] * s};
        if (shape.kind == Shape::Kind::Message) {
            font(cr, 16 * s, true);
            write(cr, shape.label, rect.x, rect.y + 18 * s, rect, palette::ink);
            continue;
        }
        // Pressed wins over hovered, and the default button does not change when hovered.
        Rgb ground = shape.is_default ? (shape.pressed ? palette::default_button_pressed : palette::default_button)
                     : shape.pressed  ? palette::button_pressed
                     : shape.hovered  ? palette::button_hovered
                                      : palette::button;
        rounded(cr, rect.x, rect.y, rect.width, rect.height, 6 * s);
        set(cr, palette::field_border);
        cairo_fill(cr);
        // The radius shrinks by the same one point as the sides, so the border keeps an even width
        // round the corners.
        rounded(cr, rect.x + s, rect.y + s, rect.width - 2 * s, rect.height - 2 * s, 5 * s);
        set(cr, ground);
        cairo_fill(cr);
        font(cr, 14 * s, shape.is_default);
        // A label wider than its button starts left of it, so the clip cuts both ends equally: 180
        // pixels of text on a button of 160 start 10 to the left.
        double x = rect.x + (rect.width - text_width(cr, shape.label)) / 2;
        write(cr, shape.label, x, rect.y + rect.height / 2 + 5 * s, rect, shape.is_default ? palette::field : palette::ink);
    }
    paint_size(cr, width, height, s, true);
    cairo_restore(cr);
}

}  // namespace vessa_peer::picture
