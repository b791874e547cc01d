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

// The text with every byte sequence that is not UTF-8 replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(std::string& out, char32_t character);

// Decodes the next UTF-8 sequence of `text` at `at` into `character` and advances past it; when
// the bytes there are not UTF-8, returns false and advances past the bad sequence.
bool next_utf8(std::string_view text, size_t& at, char32_t& character);

}  // namespace vessa
