// Editing values as a text input changes them: UTF-16 offsets into UTF-8 text, and what the
// user's typing and composing replaces.

#include "ui/editing.h"

#include <gtest/gtest.h>

#include <ostream>

namespace ui {

// GoogleTest finds this through the namespace of EditingValue, so it stays in ui, outside the
// unnamed namespace. Failed comparisons then show the fields as text.
void PrintTo(const EditingValue& value, std::ostream* out) {
    *out << '"' << value.text << "\" selection " << value.selection_base << ".." << value.selection_extent
         << (value.selection_is_directional ? " directional" : "") << " composing " << value.composing_start << ".."
         << value.composing_end;
}

namespace {

// "a", U+1F600 (two units), "é" (two bytes, one unit), a broken byte, "b".
const std::string mixed = "a\xF0\x9F\x98\x80\xC3\xA9\xFF" "b";

TEST(Utf16, OffsetsCountUnitsAndABrokenSequenceAsOne) {
    EXPECT_EQ(utf16_length(""), 0);
    // The units are 1 + 2 + 1 + 1 + 1 = 6, against 1 + 4 + 2 + 1 + 1 = 9 bytes.
    EXPECT_EQ(utf16_length(mixed), 6);
    EXPECT_EQ(utf16_boundaries(""), std::vector<std::int32_t>{0});
    // Offset 2 is missing because it falls between the two units of the pair, where no character
    // starts. The end of the text counts as a boundary, which is why even an empty text has one.
    EXPECT_EQ(utf16_boundaries(mixed), (std::vector<std::int32_t>{0, 1, 3, 4, 5, 6}));
    // A truncated sequence at the end is one character.
    EXPECT_EQ(utf16_boundaries("x\xE2\x82"), (std::vector<std::int32_t>{0, 1, 2}));

    struct Case {
        std::int32_t offset;
        std::size_t byte;
    };
    // Offsets outside the text are clamped: -1 gives byte 0 and 40 gives byte 9, the end. Offset 3
    // is byte 5, after one byte for "a" and four for the pair.
    const Case cases[] = {
        {-1, 0}, {0, 0}, {1, 1},
        {2, 5},  // inside the pair: after the whole character
        {3, 5}, {4, 7}, {5, 8}, {6, 9}, {40, 9},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_index(mixed, c.offset), c.byte) << "offset " << c.offset;
}

TEST(Replaced, TheComposingTextOrElseTheSelectionOrElseTheEnd) {
    // Offsets of -1 mean that there is no selection or no composing text, and the latter is the
    // default here.
    auto value = [](std::string text, std::int32_t base, std::int32_t extent, std::int32_t composing_start = -1,
                    std::int32_t composing_end = -1) {
        EditingValue v;
        v.text = std::move(text);
        v.selection_base = base;
        v.selection_extent = extent;
        v.composing_start = composing_start;
        v.composing_end = composing_end;
        return v;
    };
    struct Case {
        const char* what;
        EditingValue before;
        std::string text;
        bool composing;
        // Counted in UTF-16 units from the start of the new text, not of the whole value. Without
        // one, the caret goes to the end of the new text.
        std::optional<std::int32_t> caret;
        EditingValue after;
    };
    // Replacing 1..4 of "hello" with "EY" keeps "h" and "o" and puts the caret at 1 + 2 = 3,
    // whichever way the selection ran. With two units composed at offset 1 and a caret of 1, the
    // composing range is 1..3 and the caret 1 + 1 = 2. Carets outside the new text are clamped: 7
    // in "abc" becomes 3, and -2 becomes 0.
    const Case cases[] = {
        {"typed into an empty field", value("", -1, -1), "a", false, {}, value("a", 1, 1)},
        {"typed with no selection: at the end", value("ab", -1, -1), "c", false, {}, value("abc", 3, 3)},
        {"typed at the caret", value("ac", 1, 1), "b", false, {}, value("abc", 2, 2)},
        {"typed at a caret past the end", value("ab", 9, 9), "c", false, {}, value("abc", 3, 3)},
        {"typed after a character of two units", value("a\xF0\x9F\x98\x80", 3, 3), "b", false, {},
         value("a\xF0\x9F\x98\x80" "b", 4, 4)},
        {"the selection replaced", value("hello", 1, 4), "EY", false, {}, value("hEYo", 3, 3)},
        {"a backward selection replaced", value("hello", 4, 1), "EY", false, {}, value("hEYo", 3, 3)},
        {"a selection past the end counts to the end", value("ab", 1, 9), "c", false, {}, value("ac", 2, 2)},
        {"composing starts at the caret", value("caf", 3, 3), "`", true, {}, value("caf`", 4, 4, 3, 4)},
        {"the composing text replaced, not the selection", value("caf`", 0, 4, 3, 4), "é", true, {},
         value("café", 4, 4, 3, 4)},
        {"the composition committed", value("caf`", 4, 4, 3, 4), "é", false, {}, value("café", 4, 4)},
        {"a composition emptied leaves nothing marked", value("caf`", 4, 4, 3, 4), "", true, {}, value("caf", 3, 3)},
        {"the caret inside the composing text", value("x", 1, 1), "\xE6\x97\xA5\xE6\x9C\xAC", true, 1,
         value("x\xE6\x97\xA5\xE6\x9C\xAC", 2, 2, 1, 3)},
        {"a caret past the new text is at its end", value("", 0, 0), "abc", true, 7, value("abc", 3, 3, 0, 3)},
        {"a negative caret is at its start", value("x", 1, 1), "ab", true, -2, value("xab", 1, 1, 1, 3)},
        {"units around a pair", value("a\xF0\x9F\x98\x80" "b", 1, 3), "-", false, {}, value("a-b", 2, 2)},
        {"astral text counts two units", value("", 0, 0), "\xF0\x9F\x98\x80", true, {}, value("\xF0\x9F\x98\x80", 2, 2, 0, 2)},
        {"a broken byte is one unit", value("a\xFF" "b", 1, 2), "c", false, {}, value("acb", 2, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EditingValue before = c.before;
        // Direction and affinity are set before each edit, while the expected values never set
        // them: the result has to match a value that was not given either.
        before.selection_is_directional = true;
        before.selection_affinity = TextAffinity::Upstream;
        EXPECT_EQ(replaced(before, c.text, c.composing, c.caret), c.after);
    }
}

}  // namespace
}  // namespace ui
