#pragma once

// Editing a text field's value as a platform's text input does it: the text is UTF-8, offsets
// are UTF-16 code units (the form of an EditingValue). A broken UTF-8 sequence counts as one
// character of one unit, as U+FFFD would. Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ui/text_input.h"

namespace ui {

// The UTF-16 offset of every character boundary of `text`, from 0 to its length.
std::vector<std::int32_t> utf16_boundaries(std::string_view text);

std::int32_t utf16_length(std::string_view text);

// The byte index of a UTF-16 offset into `text`: the end for offsets past it, the end of the
// character for an offset inside one (half of a surrogate pair).
std::size_t utf8_index(std::string_view text, std::int32_t utf16_offset);

// Replaces the composing text, or else the selection (or, with neither, puts it at the end) with
// `text`. The caret goes `caret` units into the new text (clamped to it; its end when none is
// given) with no selection; the new text stays marked as composing when `composing` and not
// empty. Offsets past the end of the value's text count as its end.
EditingValue replaced(EditingValue value, std::string_view text, bool composing,
                      std::optional<std::int32_t> caret = std::nullopt);

}  // namespace ui
