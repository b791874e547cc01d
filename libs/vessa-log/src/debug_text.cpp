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

bool next_utf8(std::string_view text, size_t& at, char32_t& character) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    size_t length = lead < 0x80 ? 1 : (lead & 0xe0) == 0xc0 ? 2 : (lead & 0xf0) == 0xe0 ? 3
                  : (lead & 0xf8) == 0xf0 ? 4 : 0;
    if (length == 0 || at + length > text.size()) {
        ++at;
        return false;
    }
    char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1f : length == 3 ? lead & 0x0f : lead & 0x07;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80) {
            ++at;
            return false;
        }
        c = (c << 6) | (byte(at + i) & 0x3f);
    }
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[length] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) {
        ++at;
        return false;
    }
    at += length;
    character = c;
    return true;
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
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[start]));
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
