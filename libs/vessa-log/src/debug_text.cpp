/*
 * Turns text into forms fit for a log line and converts between UTF-8 bytes and code points.
 * next_utf8 is the one decoder: quoted and lossy_utf8 both walk their input with it and differ in
 * how they render a bad sequence, as \x.. escapes or as U+FFFD. Good characters go back out
 * through append_utf8, in quoted after append_escaped has picked out those that need an escape.
 */
#include "debug_text.h"

#include <fmt/format.h>

namespace vessa {
namespace {

void append_escaped(std::string& out, char32_t c, char quote) {
    switch (c) {
        case '\\': out += "\\\\"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        case '\0': out += "\\0"; return;
        default: break;
    }
    // Only the quote that encloses the text is escaped, so ' stays bare inside double quotes.
    if (c == static_cast<char32_t>(quote)) {
        out += '\\';
        out += quote;
        return;
    }
    bool control = c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029 || c == 0xfeff;
    if (control) {
        out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
        return;
    }
    append_utf8(out, c);
}

}  // namespace

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        // U+2713 takes this branch: its top 4, middle 6 and low 6 bits give e2 9c 93.
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

// `at` must be below text.size(), since the lead byte is read unchecked. `character` is set only
// on success.
bool next_utf8(std::string_view text, size_t& at, char32_t& character) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    if (lead < 0x80) {
        character = lead;
        ++at;
        return true;
    }
    // The length and the allowed range of the second byte, which rules out overlong forms,
    // surrogates and values above U+10FFFF.
    size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        ++at;
        return false;
    }
    // Keeps the payload bits of the lead: 5, 4 or 3 for lengths 2, 3 and 4. For c3 a9 that is 3,
    // and the loop makes (3 << 6) | 0x29 = 0xe9.
    char32_t c = lead & (0x7f >> length);
    for (size_t i = 1; i < length; ++i) {
        bool fits = at + i < text.size() && byte(at + i) >= (i == 1 ? low : 0x80) && byte(at + i) <= (i == 1 ? high : 0xbf);
        if (!fits) {
            // The whole valid beginning of a broken sequence counts as one bad sequence.
            at += i;
            return false;
        }
        c = (c << 6) | (byte(at + i) & 0x3f);
    }
    at += length;
    character = c;
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t at = 0; at < bytes.size();) {
        char32_t c;
        append_utf8(out, next_utf8(bytes, at, c) ? c : U'\uFFFD');
    }
    return out;
}

std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    size_t at = 0;
    while (at < text.size()) {
        size_t start = at;
        char32_t c;
        if (next_utf8(text, at, c)) {
            append_escaped(out, c, '"');
        } else {
            // Covers exactly the bytes next_utf8 skipped, so a text ending in e2 9c shows
            // \xe2\x9c.
            for (size_t i = start; i < at; ++i) out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
        }
    }
    out += '"';
    return out;
}

std::string quoted_char(char32_t character) {
    std::string out = "'";
    append_escaped(out, character, '\'');
    out += '\'';
    return out;
}

}  // namespace vessa
