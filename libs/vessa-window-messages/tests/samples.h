/*
 * Builds pseudo-random values from a seed. A test asks Samples for a type, Samples passes itself
 * to the Maker of that type, and composite Makers come back to it for their parts, so one engine
 * feeds the whole nested value. Enums and variants take their case from per-type counters in
 * Samples instead of the engine. Those counters last as long as the object, so a test should make
 * all its samples from one Samples and ask for the missed cases only afterwards.
 */
#pragma once

// Test helpers: bytes from hex, and a maker of varied values of every protocol type. The maker
// walks the cases of each tagged variant in turn, so that enough samples of a message type reach
// every case of every variant inside it; `missed_cases` says which were never made.

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "from_window.h"
#include "to_window.h"

namespace vessa_window_messages::testing {

// "0a 0B" -> {0x0a, 0x0b}; spaces are ignored.
inline Bytes bytes_of(std::string_view hex) {
    Bytes bytes;
    // Minus one means that no first digit is pending. Only a second digit adds a byte, so a lone
    // last digit yields none.
    int high = -1;
    for (char c : hex) {
        if (c == ' ') continue;
        // Digits sort before letters in ASCII, and setting bit 0x20 turns upper case into lower:
        // 'B' is 0x42, becomes 0x62, and gives 1 + 10 = 11. Characters are not checked, so the
        // input must be hex digits and spaces.
        int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    return bytes;
}

inline std::string hex_of(const Bytes& bytes) {
    std::string hex;
    for (std::uint8_t b : bytes) {
        if (!hex.empty()) hex += ' ';
        hex += fmt::format("{:02X}", b);
    }
    return hex;
}

class Samples;

// Left undefined, so that asking for a type without a specialization fails to compile.
template <typename T>
struct Maker;

class Samples {
public:
    explicit Samples(std::uint64_t seed) : random_(seed) {}

    template <typename T>
    T make() {
        return Maker<T>::make(*this);
    }

    // The second draw shifts by 0 to 63 bits, which spreads values over all magnitudes. Without it
    // nearly every number would be huge, and short varints would hardly occur.
    std::uint64_t number() { return random_() >> (random_() % 64); }
    bool coin() { return (random_() & 1) != 0; }
    // The bound must not be zero, as it is the divisor.
    std::size_t below(std::size_t bound) { return static_cast<std::size_t>(random_() % bound); }

    // Half the draws take a value that is easy to get wrong; the others reinterpret 64 random
    // bits, which may also be a NaN. A made value may therefore differ from itself under ==.
    double real() {
        static constexpr double special[] = {0.0, -0.0, 1.5, -2.25, 1e300, 5e-324,
                                             std::numeric_limits<double>::infinity(),
                                             std::numeric_limits<double>::quiet_NaN()};
        if (coin()) return special[below(std::size(special))];
        return std::bit_cast<double>(random_());
    }

    std::string text() {
        // Each piece is complete UTF-8 of one to four bytes per character, so every concatenation
        // is valid too. Quote, backslash and newline are there for forms that escape text.
        static constexpr std::string_view pieces[] = {"a", "Zz", " ", "\"", "\\", "\n", "\xc3\xa9", "\xe2\x82\xac",
                                                      "\xf0\x9f\x98\x80", "dev.vessa"};
        std::string text;
        for (std::size_t n = below(4); n > 0; --n) text += pieces[below(std::size(pieces))];
        return text;
    }

    // The next case of a variant of `count` cases, in turn.
    std::size_t next_case(std::type_index variant, std::size_t count) {
        // The first request for a type creates its entry, with the counter at 0 and no case seen.
        auto& [next, seen] = cases_[variant];
        // With three cases the calls give 0, 1, 2, 0 and so on, whichever message the variant sits
        // in.
        std::size_t index = next++ % count;
        seen.insert(index);
        counts_[variant] = count;
        return index;
    }

    // The variants (by type name) of which some case was never made.
    std::vector<std::string> missed_cases() const {
        std::vector<std::string> missed;
        for (const auto& [variant, state] : cases_) {
            // Indexes are below the count, so a set as large as the count holds every case. A type
            // that was never asked for has no entry and is not reported.
            if (state.second.size() < counts_.at(variant)) missed.push_back(variant.name());
        }
        return missed;
    }

private:
    std::mt19937_64 random_;
    // For each type, the running counter and the set of indexes given out.
    std::map<std::type_index, std::pair<std::size_t, std::set<std::size_t>>> cases_;
    std::map<std::type_index, std::size_t> counts_;
};

template <>
struct Maker<bool> {
    static bool make(Samples& s) { return s.coin(); }
};
template <>
struct Maker<std::uint8_t> {
    static std::uint8_t make(Samples& s) { return static_cast<std::uint8_t>(s.number()); }
};
template <>
struct Maker<std::uint32_t> {
    static std::uint32_t make(Samples& s) { return static_cast<std::uint32_t>(s.number()); }
};
template <>
struct Maker<std::uint64_t> {
    static std::uint64_t make(Samples& s) { return s.number(); }
};
template <>
struct Maker<std::int64_t> {
    static std::int64_t make(Samples& s) { return static_cast<std::int64_t>(s.number()) * (s.coin() ? 1 : -1); }
};
template <>
struct Maker<double> {
    static double make(Samples& s) { return s.real(); }
};
template <>
struct Maker<std::string> {
    static std::string make(Samples& s) { return s.text(); }
};
template <>
struct Maker<std::filesystem::path> {
    // Appended to a path rather than prefixed to a string: GCC 12 at -O3 warns falsely of an
    // overlapping copy in `"/" + text`.
    static std::filesystem::path make(Samples& s) { return std::filesystem::path("/") / s.text(); }
};
template <>
struct Maker<Bytes> {
    static Bytes make(Samples& s) {
        Bytes bytes(s.below(9));
        for (auto& b : bytes) b = static_cast<std::uint8_t>(s.number());
        return bytes;
    }
};
template <>
struct Maker<ProgramId> {
    static ProgramId make(Samples& s) {
        static constexpr const char* ids[] = {"a.b", "dev.vessa.notes", "x1.y2.z3"};
        // Dereferenced unchecked, so each id in the list must be one that parse accepts.
        return *ProgramId::parse(ids[s.below(std::size(ids))]);
    }
};
template <>
struct Maker<ShortcutModifiers> {
    // Decoding drops bits outside the mask, so a value with such bits would not survive a round
    // trip.
    static ShortcutModifiers make(Samples& s) { return {static_cast<std::uint8_t>(s.number() & ShortcutModifiers::all)}; }
};
template <>
struct Maker<Duration> {
    // Decoding carries whole seconds out of the nanoseconds, so only a count below one billion
    // comes back unchanged.
    static Duration make(Samples& s) { return {s.number(), static_cast<std::uint32_t>(s.below(1'000'000'000))}; }
};
template <>
struct Maker<SystemTime> {
    static SystemTime make(Samples& s) {
        // The shift clears the top bit, which keeps a signed 64-bit count from turning negative.
        return SystemTime(SystemTime::duration(static_cast<SystemTime::rep>(s.number() >> 1)));
    }
};
template <WireEnum E>
struct Maker<E> {
    // The index is cast directly, so the enumerators must run from 0 without gaps, as many as
    // there are names.
    static E make(Samples& s) { return static_cast<E>(s.next_case(typeid(E), Wire<E>::names.size())); }
};
template <typename T>
struct Maker<std::vector<T>> {
    static std::vector<T> make(Samples& s) {
        std::vector<T> list;
        for (std::size_t n = s.below(3); n > 0; --n) list.push_back(s.make<T>());
        return list;
    }
};
template <typename T>
struct Maker<std::optional<T>> {
    static std::optional<T> make(Samples& s) {
        if (s.coin()) return std::nullopt;
        return s.make<T>();
    }
};
template <typename T, std::size_t N>
struct Maker<std::array<T, N>> {
    static std::array<T, N> make(Samples& s) {
        std::array<T, N> array;
        for (auto& element : array) element = s.make<T>();
        return array;
    }
};
template <typename A, typename B>
struct Maker<std::pair<A, B>> {
    // Braces evaluate from left to right, so the draws for A come before those for B.
    static std::pair<A, B> make(Samples& s) { return {s.make<A>(), s.make<B>()}; }
};
template <typename T, typename E>
struct Maker<tl::expected<T, E>> {
    static tl::expected<T, E> make(Samples& s) {
        if (s.coin()) return tl::unexpected(s.make<E>());
        // A void success has no value to make.
        if constexpr (std::is_void_v<T>) {
            return {};
        } else {
            return s.make<T>();
        }
    }
};
template <typename... Cases>
struct Maker<std::variant<Cases...>> {
    using Variant = std::variant<Cases...>;
    static Variant make(Samples& s) {
        std::size_t index = s.next_case(typeid(Variant), sizeof...(Cases));
        // The index is known only at run time but the alternative's type must be fixed at compile
        // time, so a table holds one function per case. The plus sign turns each captureless
        // lambda into a plain function pointer.
        static constexpr auto makers = []<std::size_t... I>(std::index_sequence<I...>) {
            return std::array<Variant (*)(Samples&), sizeof...(Cases)>{+[](Samples& s) {
                // Constructing by index keeps two cases of the same type apart.
                return Variant(std::in_place_index<I>, s.make<std::variant_alternative_t<I, Variant>>());
            }...};
        }(std::index_sequence_for<Cases...>{});
        return makers[index](s);
    }
};
template <Record T>
struct Maker<T> {
    static T make(Samples& s) {
        // The fields are passed only for their Type. The braces fill T by position, so the field
        // list must follow the order of T's members.
        return std::apply([&](auto... fields) { return T{s.make<typename decltype(fields)::Type>()...}; },
                          T::wire.fields);
    }
};

}  // namespace vessa_window_messages::testing
