/*
 * Holds the out-of-line parts of the wire primitives: the wording of errors, the UTF-8 check that
 * Reader::text() relies on, and the buffer management of Writer. A Writer writes through raw
 * pointers into a vector that is already sized; grow() enlarges it when reserve() finds too little
 * room, and finish() cuts off the unused tail.
 */
#include "encoding.h"

#include <algorithm>

namespace vessa_window_messages {

std::string_view describe(WireError error) {
    switch (error) {
        case WireError::UnexpectedEnd: return "the bytes end in the middle of a value";
        case WireError::BadVarint: return "a number is longer than its width allows";
        case WireError::BadBool: return "a yes-or-no byte is neither 0 nor 1";
        case WireError::BadOptionTag: return "an optional value's tag is neither 0 nor 1";
        case WireError::BadUtf8: return "a text is not UTF-8";
        case WireError::UnknownCase: return "a case number that this build does not know";
        case WireError::OutOfRange: return "a duration or time beyond what this build can hold";
        case WireError::BadProgramId:
            return "a program id that is not reverse-DNS of lowercase letters, digits and dots";
        case WireError::MenuTooDeep: return "a menu nests submenus more than 64 deep";
        case WireError::MenuTooLarge: return "a menu opens out into more than 65536 entries";
        case WireError::OutgrowsItsBytes: return "a message would take far more memory than its size";
        case WireError::NotEncodable: return "a value with no wire form: a path that is not UTF-8 or a time before 1970";
    }
    // Reached only by a number outside the enum; without a default label, compilers can warn when
    // a new kind lacks its line.
    return "an unknown wire error";
}

std::string_view name_of(WireError error) {
    switch (error) {
        case WireError::UnexpectedEnd: return "UnexpectedEnd";
        case WireError::BadVarint: return "BadVarint";
        case WireError::BadBool: return "BadBool";
        case WireError::BadOptionTag: return "BadOptionTag";
        case WireError::BadUtf8: return "BadUtf8";
        case WireError::UnknownCase: return "UnknownCase";
        case WireError::OutOfRange: return "OutOfRange";
        case WireError::BadProgramId: return "BadProgramId";
        case WireError::MenuTooDeep: return "MenuTooDeep";
        case WireError::MenuTooLarge: return "MenuTooLarge";
        case WireError::OutgrowsItsBytes: return "OutgrowsItsBytes";
        case WireError::NotEncodable: return "NotEncodable";
    }
    return "WireError";
}

bool valid_utf8(std::span<const std::uint8_t> bytes) {
    // The smallest code point that needs each length, indexed by length; entries 0 and 1 are never
    // used.
    static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    const std::uint8_t* at = bytes.data();
    const std::uint8_t* end = at + bytes.size();
    while (at != end) {
        // Runs of ASCII, the common case, eight bytes at a time.
        while (end - at >= 8) {
            std::uint64_t word;
            // Copied because `at` may be unaligned; the mask tests the top bit of all eight bytes,
            // so byte order does not matter.
            std::memcpy(&word, at, sizeof word);
            if (word & 0x8080808080808080u) break;
            at += 8;
        }
        if (at == end) break;
        std::uint8_t lead = *at;
        if (lead < 0x80) {
            ++at;
            continue;
        }
        // A stray continuation byte, or a lead of 0xf8 and above, gets length 0 and is rejected.
        std::ptrdiff_t length = (lead & 0xe0) == 0xc0 ? 2 : (lead & 0xf0) == 0xe0 ? 3 : (lead & 0xf8) == 0xf0 ? 4 : 0;
        if (length == 0 || end - at < length) return false;
        // Keeps the lead's payload bits. For e2 82 ac the length is 3, so c goes 0x2, 0x82,
        // 0x20ac.
        std::uint32_t c = lead & (0x7fu >> length);
        for (std::ptrdiff_t i = 1; i < length; ++i) {
            if ((at[i] & 0xc0) != 0x80) return false;
            c = (c << 6) | (at[i] & 0x3fu);
        }
        // Overlong forms, surrogates and values past the last code point are not UTF-8.
        if (c < smallest[length] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return false;
        at += length;
    }
    return true;
}

Writer::Writer(std::size_t capacity)
    : bytes_(capacity), at_(bytes_.data()), end_(bytes_.data() + bytes_.size()) {}

void Writer::grow(std::size_t needed) {
    // Kept as an offset, since resize() may move the storage and leave both pointers dangling.
    std::size_t used = bytes_.empty() ? 0 : static_cast<std::size_t>(at_ - bytes_.data());
    // Doubling, and after a large value still room for the small ones that follow it.
    std::size_t size = std::max(bytes_.size() * 2, used + needed + first_capacity);
    bytes_.resize(size);
    at_ = bytes_.data() + used;
    end_ = bytes_.data() + bytes_.size();
}

Bytes Writer::finish() && {
    bytes_.resize(static_cast<std::size_t>(at_ - bytes_.data()));
    at_ = end_ = nullptr;
    return std::move(bytes_);
}

}  // namespace vessa_window_messages
