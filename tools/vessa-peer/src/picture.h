#pragma once

// What Vessa draws into a layer context on a desktop, with cairo: for a program window, the
// program's name, the link of its picture, a text field with what was typed (composing text
// underlined, the caret where the selection is) and the last pointer position; for a prompt, the
// confirmation's message and buttons. Both show the size they were drawn for: a frame of the
// `edge` colour exactly along the drawn bounds, ticks every 50 pixels along the top and left, and
// the size in words. Sizes and positions are physical pixels of the picture.
//
// Pure functions of what the service knows, so that tests can paint into an image and check it.

#include <cairo.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "confirmation.h"
#include "shared_records.h"

namespace vessa_peer::picture {

// A colour as tests see it on the screen: 8 bits a channel.
struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

namespace palette {
inline constexpr Rgb paper{0xf4, 0xf1, 0xe8};         // a program window's ground
inline constexpr Rgb prompt_paper{0xe9, 0xee, 0xf4};  // a prompt's ground
inline constexpr Rgb edge{0xd2, 0x1f, 0x6c};          // the frame and ticks of the drawn size
inline constexpr Rgb ink{0x22, 0x22, 0x28};           // names and texts
inline constexpr Rgb link{0x1a, 0x5f, 0xb4};          // the link of the picture
inline constexpr Rgb field{0xff, 0xff, 0xff};         // the text field's inside
inline constexpr Rgb field_border{0x8a, 0x8f, 0x99};
inline constexpr Rgb composing{0xe0, 0x8a, 0x00};  // the underline of composing text
inline constexpr Rgb pointer{0x10, 0xa0, 0x50};    // the mark of the last pointer position
inline constexpr Rgb button{0xfd, 0xfd, 0xfd};
inline constexpr Rgb button_hovered{0xe4, 0xec, 0xf8};
inline constexpr Rgb button_pressed{0xc4, 0xd2, 0xe8};
inline constexpr Rgb default_button{0x2b, 0x6c, 0xd6};
inline constexpr Rgb default_button_pressed{0x1d, 0x4f, 0xa3};
}  // namespace palette

// A program window's content, as the service keeps it.
struct WindowContent {
    std::string program;  // the name it goes by
    std::string text;     // the text field's value
    std::optional<vessa_window_messages::TextRange> composing;    // UTF-16 offsets
    std::optional<vessa_window_messages::TextSelection> selection;  // UTF-16 offsets
    std::optional<std::array<double, 2>> pointer;                 // the last pointer position
    std::vector<vessa_window_messages::PixelRect> links;
    // What the tour asks of the person at the desktop now; nothing shows when empty.
    std::string request;
    double ratio = 1;  // device pixels per logical point
};

// A prompt's content: the confirmation's drawing, in logical points.
struct PromptContent {
    Drawing drawing;
    double ratio = 1;
};

// Where a window's parts go in a picture of `width` × `height` physical pixels.
struct WindowLayout {
    double edge = 2;  // the width of the size frame
    vessa_window_messages::PixelRect name;
    vessa_window_messages::PixelRect field;
    vessa_window_messages::PixelRect pointer_line;  // where the pointer position is written
    vessa_window_messages::PixelRect request_line;  // where the tour's request is written
    vessa_window_messages::PixelRect size_line;     // where the size is written
};
WindowLayout lay_out_window(std::uint32_t width, std::uint32_t height, double ratio);

// The byte index in UTF-8 `text` of a UTF-16 offset; the end for an offset past it, and never
// inside a character.
std::size_t utf8_index(std::string_view text, std::uint32_t utf16_offset);

// A size that the window process reported (physical pixels, any double) as whole pixels of a
// picture: at least 1, at most 8192, rounded; what is not a number is 1.
std::uint32_t whole_pixels(double size);

// "672 × 420 px".
std::string size_words(std::uint32_t width, std::uint32_t height);

// Paints a picture of `width` × `height` physical pixels on `cr`, whose origin is the picture's.
void paint_window(cairo_t* cr, std::uint32_t width, std::uint32_t height, const WindowContent& content);
void paint_prompt(cairo_t* cr, std::uint32_t width, std::uint32_t height, const PromptContent& content);

}  // namespace vessa_peer::picture
