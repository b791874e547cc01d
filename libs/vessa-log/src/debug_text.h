#pragma once

// Debug forms of text, as logs and error texts show them: in quotes, with backslash escapes, so
// that a value never breaks a log line or hides where it ends.

#include <string>
#include <string_view>

namespace vessa {

// "text" in double quotes: \" \\ \n \r \t \0 are escaped, other control characters and bytes that
// are not UTF-8 as \u{..} and \x.. escapes; printable characters stay as they are.
std::string quoted(std::string_view utf8);

// 'c' in single quotes with the same escapes, where \' is escaped instead of \".
std::string quoted_char(char32_t character);

// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(std::string& out, char32_t character);

// Decodes the next UTF-8 sequence of `text` at `at`; returns the character and advances `at`,
// or returns nothing (and advances by one byte) when the bytes there are not UTF-8.
bool next_utf8(std::string_view text, size_t& at, char32_t& character);

}  // namespace vessa
