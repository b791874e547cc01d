#pragma once

// The primitives of the compact wire encoding: its error kinds, a growable writer and a
// bounds-checked reader over a borrowed buffer. The codec of every protocol type (wire.h) is
// built from them and knows nothing of the bytes themselves.
//
// The reader keeps the first error it meets and from then on reads nothing: every read after it
// yields zero or empty, so a decoder runs to its end without checking each field, and the caller
// looks at `failed()` once. Nothing read before the error is ever handed out.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vessa_window_messages {

using Bytes = std::vector<std::uint8_t>;

enum class WireError : std::uint8_t {
    UnexpectedEnd,  // the bytes end in the middle of a value
    BadVarint,      // a varint longer than its width allows, or with bits beyond it
    BadBool,        // a bool byte other than 0 or 1
    BadOptionTag,   // an optional's tag byte other than 0 or 1
    BadUtf8,        // a text or path that is not UTF-8
    UnknownCase,    // a case index that the tagged variant does not have
    OutOfRange,     // a duration or time that the receiving types cannot hold
    BadProgramId,   // a program id that breaks the identifier rules
    MenuTooDeep,    // a menu whose submenus nest deeper than any menu is shown
    MenuTooLarge,   // a menu that opens out into more entries than any menu is shown with
    OutgrowsItsBytes,  // a message whose values would take far more memory than its bytes
    NotEncodable,   // (encoding only) a value that has no wire form
};

// One line for logs: "Vessa sent what this build cannot read: {description}".
[[nodiscard]] std::string_view describe(WireError error);
// The kind's name, as debug forms show it.
[[nodiscard]] std::string_view name_of(WireError error);

[[nodiscard]] bool valid_utf8(std::span<const std::uint8_t> bytes);

inline constexpr std::size_t max_varint_size = 10;

// f64 travels least significant byte first, whatever the host's order.
constexpr std::uint64_t little_endian(std::uint64_t value) {
    if constexpr (std::endian::native == std::endian::little) return value;
    std::uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i) swapped |= ((value >> (8 * i)) & 0xff) << (8 * (7 - i));
    return swapped;
}

// Unchecked writes into room already made: each returns the end of what it wrote.
inline std::uint8_t* put_varint(std::uint8_t* at, std::uint64_t value) {
    while (value >= 0x80) {
        *at++ = static_cast<std::uint8_t>(value) | 0x80;
        value >>= 7;
    }
    *at++ = static_cast<std::uint8_t>(value);
    return at;
}

inline std::uint8_t* put_zigzag(std::uint8_t* at, std::int64_t value) {
    return put_varint(at, (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63));
}

inline std::uint8_t* put_f64(std::uint8_t* at, double value) {
    auto bits = little_endian(std::bit_cast<std::uint64_t>(value));
    std::memcpy(at, &bits, sizeof bits);
    return at + sizeof bits;
}

// Appends encoded values to one growing buffer. A value that has no wire form marks the writer
// refused; its bytes are then never handed out.
//
// Values of a bounded size are written with one check of room for all of their parts
// (`reserve`, unchecked writes through a local pointer, `commit`), which keeps the position in
// a register instead of reloading it after every byte stored.
class Writer {
public:
    // Room for any message of the usual kinds, so that most encodings allocate once.
    static constexpr std::size_t first_capacity = 256;

    explicit Writer(std::size_t capacity = first_capacity);

    // Room for `size` more bytes; returns where they go.
    std::uint8_t* reserve(std::size_t size) {
        if (static_cast<std::size_t>(end_ - at_) < size) grow(size);
        return at_;
    }
    // The end of what was written into reserved room.
    void commit(std::uint8_t* end) { at_ = end; }

    void byte(std::uint8_t value) { *reserve(1) = value, ++at_; }
    // Least significant group of 7 bits first; the shortest form.
    void varint(std::uint64_t value) { commit(put_varint(reserve(max_varint_size), value)); }
    void zigzag(std::int64_t value) { commit(put_zigzag(reserve(max_varint_size), value)); }
    void f64(double value) { commit(put_f64(reserve(sizeof value), value)); }

    void raw(std::span<const std::uint8_t> bytes) {
        std::uint8_t* at = reserve(bytes.size());
        if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
        commit(at + bytes.size());
    }

    void refuse() { refused_ = true; }
    [[nodiscard]] bool refused() const { return refused_; }

    // The bytes written so far; the writer is spent.
    [[nodiscard]] Bytes finish() &&;

private:
    // Makes room for at least `needed` more bytes.
    void grow(std::size_t needed);

    Bytes bytes_;  // sized to its capacity; [begin, at_) is written
    std::uint8_t* at_ = nullptr;
    std::uint8_t* end_ = nullptr;
    bool refused_ = false;
};

// What the decode of one message may allocate: `decode_budget_factor` times its size, and
// `decode_budget_allowance` more for the messages whose lists of small values are large in memory
// yet few (a menu of every entry a menu may have). An empty text is one byte on the wire and a
// string in memory: without a bound, a message would decode many times larger than it is.
inline constexpr std::size_t decode_budget_factor = 4;
inline constexpr std::size_t decode_budget_allowance = std::size_t{16} << 20;

// Reads encoded values from a borrowed buffer; never reads past its end, and never copies out
// more than the buffer's decode budget: its own bytes count against it (they are held while the
// values are read), and each value copied out at its size in memory (charge()).
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes)
        : at_(bytes.data()),
          end_(bytes.data() + bytes.size()),
          budget_left_(bytes.size() * (decode_budget_factor - 1) + decode_budget_allowance) {}

    [[nodiscard]] bool failed() const { return failed_; }
    [[nodiscard]] WireError error() const { return error_; }
    [[nodiscard]] std::size_t remaining() const { return static_cast<std::size_t>(end_ - at_); }

    // Keeps the first error and stops all further reading.
    void fail(WireError error) {
        if (!failed_) {
            failed_ = true;
            error_ = error;
        }
        at_ = end_;
    }

    std::uint8_t byte() {
        if (at_ == end_) {
            fail(WireError::UnexpectedEnd);
            return 0;
        }
        return *at_++;
    }

    // Counts `bytes` of memory that a decoded value takes beyond its place in its parent; false
    // (and failed with OutgrowsItsBytes) past the budget.
    bool charge(std::uint64_t bytes) {
        if (bytes > budget_left_) {
            fail(WireError::OutgrowsItsBytes);
            return false;
        }
        budget_left_ -= bytes;
        return true;
    }

    // A bool byte, or an optional's tag: exactly 0 or 1.
    bool flag(WireError otherwise) {
        std::uint8_t value = byte();
        if (value > 1) {
            fail(otherwise);
            return false;
        }
        return value == 1;
    }

    std::uint64_t u64() {
        if (at_ != end_ && *at_ < 0x80) return *at_++;
        return long_varint(10);
    }

    std::uint32_t u32() {
        if (at_ != end_ && *at_ < 0x80) return *at_++;
        return static_cast<std::uint32_t>(long_varint(5));
    }

    std::int64_t zigzag() {
        std::uint64_t value = u64();
        return static_cast<std::int64_t>((value >> 1) ^ (0 - (value & 1)));
    }

    double f64() {
        std::uint64_t bits = 0;
        if (remaining() < sizeof bits) {
            fail(WireError::UnexpectedEnd);
            return 0;
        }
        std::memcpy(&bits, at_, sizeof bits);
        at_ += sizeof bits;
        return std::bit_cast<double>(little_endian(bits));
    }

    // The next `count` bytes, borrowed; empty (and failed) when fewer remain.
    std::span<const std::uint8_t> take(std::uint64_t count) {
        if (count > remaining()) {
            fail(WireError::UnexpectedEnd);
            return {};
        }
        std::span<const std::uint8_t> taken(at_, static_cast<std::size_t>(count));
        at_ += count;
        return taken;
    }

    // A length-prefixed UTF-8 text, copied out.
    std::string text() {
        auto bytes = take(u64());
        if (!charge(bytes.size())) return {};
        if (!valid_utf8(bytes)) {
            fail(WireError::BadUtf8);
            return {};
        }
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }

private:
    // A varint of at most `width` bytes (10 for u64, 5 for u32) whose last byte carries only the
    // bits left of the width: 1 bit for u64, 4 for u32. Longer-than-needed forms are accepted.
    std::uint64_t long_varint(int width) {
        std::uint64_t value = 0;
        for (int k = 0; k < width; ++k) {
            if (at_ == end_) {
                fail(WireError::UnexpectedEnd);
                return 0;
            }
            std::uint8_t byte = *at_++;
            if (k == width - 1) {
                unsigned last_bits = width == 10 ? 1 : 4;
                if (byte >> last_bits != 0) break;
                return value | static_cast<std::uint64_t>(byte) << (7 * k);
            }
            value |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * k);
            if (byte < 0x80) return value;
        }
        fail(WireError::BadVarint);
        return 0;
    }

    const std::uint8_t* at_;
    const std::uint8_t* end_;
    std::uint64_t budget_left_;
    bool failed_ = false;
    WireError error_ = WireError::UnexpectedEnd;
};

}  // namespace vessa_window_messages
