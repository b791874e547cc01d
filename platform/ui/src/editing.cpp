/*
 * Translates between UTF-8 byte positions and the UTF-16 offsets of an EditingValue, and applies
 * inserted text to one. Every conversion steps through next_units(), so malformed bytes are
 * counted alike everywhere.
 */
#include "ui/editing.h"

#include <algorithm>
#include <string>

#include "debug_text.h"

namespace ui {

namespace {

// The UTF-16 length of the next character from `at`, moving `at` past it.
std::int32_t next_units(std::string_view text, std::size_t& at) {
    char32_t character = 0;
    if (!vessa::next_utf8(text, at, character)) return 1;  // stands for U+FFFD
    // Above 0xFFFF a surrogate pair is needed: U+1F600 gives 2, U+00E9 gives 1.
    return character > 0xFFFF ? 2 : 1;
}

}  // namespace

// For "a", U+1F600, "b" this gives 0, 1, 3, 4; empty text gives just 0.
std::vector<std::int32_t> utf16_boundaries(std::string_view text) {
    std::vector<std::int32_t> offsets{0};
    std::size_t at = 0;
    while (at < text.size()) offsets.push_back(offsets.back() + next_units(text, at));
    return offsets;
}

std::int32_t utf16_length(std::string_view text) {
    std::size_t at = 0;
    std::int32_t units = 0;
    while (at < text.size()) units += next_units(text, at);
    return units;
}

// An offset inside a surrogate pair moves past the character: offset 1 in a lone U+1F600 gives
// byte 4. Offsets beyond the end give the text's size.
std::size_t utf8_index(std::string_view text, std::int32_t utf16_offset) {
    std::size_t at = 0;
    std::int32_t units = 0;
    while (at < text.size() && units < utf16_offset) units += next_units(text, at);
    return at;
}

// Replaces the composing range, else the selection, else appends. With "hello", base 4 and extent
// 1, inserting "a" gives "hao" and the caret at 2.
EditingValue replaced(EditingValue value, std::string_view text, bool composing, std::optional<std::int32_t> caret) {
    std::int32_t length = utf16_length(value.text);
    std::int32_t start = length, end = length;
    if (value.composing_start >= 0 && value.composing_end >= value.composing_start) {
        start = std::min(value.composing_start, length);
        end = std::min(value.composing_end, length);
    } else if (value.selection_base >= 0 && value.selection_extent >= 0) {
        start = std::min({value.selection_base, value.selection_extent, length});
        end = std::min(std::max(value.selection_base, value.selection_extent), length);
    }
    std::size_t from = utf8_index(value.text, start);
    std::size_t to = utf8_index(value.text, end);
    value.text.replace(from, to - from, text);
    std::int32_t inserted = utf16_length(text);
    // `caret` counts UTF-16 units from the start of the inserted text.
    std::int32_t at = start + std::clamp(caret.value_or(inserted), 0, inserted);
    value.selection_base = at;
    value.selection_extent = at;
    value.selection_is_directional = false;
    value.selection_affinity = TextAffinity::Downstream;
    bool marks = composing && !text.empty();
    value.composing_start = marks ? start : -1;
    value.composing_end = marks ? start + inserted : -1;
    return value;
}

}  // namespace ui
