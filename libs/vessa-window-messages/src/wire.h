/*
 * Turns protocol values into bytes, back into values and into log text, with the code for each
 * type picked at compile time. `encode` makes a Writer, lets `Wire<T>` fill it and asks at the end
 * whether a part refused; `decode` does the same with a Reader and asks whether a part failed. The
 * parts therefore return no errors: they note the trouble in the shared Writer or Reader and go on
 * with some valid value. Types with a bounded `max_size` have a second path, where room is
 * reserved once and `put` writes through a bare pointer.
 */
#pragma once

// The one encoder, decoder, equality and debug printer of every protocol type.
//
// `Wire<T>` holds the four operations for one kind of value: the scalars, texts, paths, bytes,
// lists, optionals, fixed arrays, pairs, results, durations, times, and every type declared with
// wire_types.h (records, wrappers, variants, enums). Each operation recurses through `Wire<>` of
// its parts, so the compiler flattens a whole message into straight-line code with no virtual
// calls and no allocation beyond the values copied out.
//
// Equality is wire equality: two values are equal when they encode to the same bytes, so an f64
// compares by its bits (a NaN equals the same NaN, 0.0 differs from -0.0).

#include <fmt/format.h>
#include <tl/expected.hpp>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "debug_text.h"
#include "encoding.h"
#include "wire_types.h"

namespace vessa_window_messages {

// Declared but not defined, so a type without a specialisation is not Wired and cannot be encoded
// by accident.
template <typename T>
struct Wire;

template <typename T>
concept Wired = requires { Wire<T>::min_size; };

// Matches a type with a static `wire` that has fields. This is how the message structs get their
// `Wire<>` without a specialisation of their own.
template <typename T>
concept Record = requires { T::wire.fields; };

// The call is unqualified, so a wire_case_names that stands beside the enum in its own namespace
// is found.
template <typename T>
concept WireEnum = std::is_enum_v<T> && requires(T value) {
    { wire_case_names(value) } -> std::same_as<std::string_view>;
};

// A type opts in by declaring write_debug. `Wire<T>::debug` then calls it instead of printing the
// fields, and the trace takes its presence as the sign that content is hidden.
template <typename T>
concept HidesContent = requires(const T& value, std::string& out) { value.write_debug(out); };

// The `max_size` of a value whose encoding has no bound.
inline constexpr std::size_t unbounded = SIZE_MAX;

// A value whose encoding has a bound: it is written with one check of room (see Writer).
template <typename T>
concept Bounded = Wire<T>::max_size != unbounded;

template <Bounded T>
void encode_bounded(Writer& w, const T& value) {
    // `put` checks no room and returns the place after its last byte, which commit receives. A
    // `max_size` that is too small for some value would make `put` write past the reserved room.
    w.commit(Wire<T>::put(w.reserve(Wire<T>::max_size), value));
}

constexpr std::size_t bounded_sum(std::initializer_list<std::size_t> sizes) {
    std::size_t sum = 0;
    for (std::size_t size : sizes) {
        // Tested before adding, because the sum would wrap: SIZE_MAX + 1 is 0, and an unbounded
        // type would pass for a tiny bounded one.
        if (size == unbounded) return unbounded;
        sum += size;
    }
    return sum;
}

// Converts to T by decoding one, so that a T constructed from it is built in place.
template <typename T>
struct DecodeAs {
    Reader& reader;
    // Reading happens here, when the container constructs its element, and not when the DecodeAs
    // is made. The order of construction is thus the order of reading.
    operator T() const { return Wire<T>::decode(reader); }  // NOLINT(google-explicit-constructor)
};

// Scalars -----------------------------------------------------------------------------------

template <>
struct Wire<bool> {
    static constexpr std::size_t min_size = 1;
    static constexpr std::size_t max_size = 1;
    // Like the other `put` functions, this one relies on the caller having reserved `max_size`
    // bytes. It must write the same bytes as `encode`, since which of them runs depends on the
    // type around the value.
    static std::uint8_t* put(std::uint8_t* at, bool value) {
        *at = value ? 1 : 0;
        return at + 1;
    }
    static void encode(Writer& w, bool value) { w.byte(value ? 1 : 0); }
    // The caller names the error because an optional reads its tag with the same function but
    // reports BadOptionTag.
    static bool decode(Reader& r) { return r.flag(WireError::BadBool); }
    static bool equal(bool a, bool b) { return a == b; }
    static void debug(std::string& out, bool value) { out += value ? "true" : "false"; }
};

template <>
struct Wire<std::uint8_t> {
    static constexpr std::size_t min_size = 1;
    static constexpr std::size_t max_size = 1;
    static std::uint8_t* put(std::uint8_t* at, std::uint8_t value) {
        *at = value;
        return at + 1;
    }
    static void encode(Writer& w, std::uint8_t value) { w.byte(value); }
    static std::uint8_t decode(Reader& r) { return r.byte(); }
    static bool equal(std::uint8_t a, std::uint8_t b) { return a == b; }
    static void debug(std::string& out, std::uint8_t value) { fmt::format_to(std::back_inserter(out), "{}", value); }
};

template <>
struct Wire<std::uint32_t> {
    static constexpr std::size_t min_size = 1;
    // A varint byte carries seven bits, so four bytes hold 28 bits and a full 32-bit value needs a
    // fifth.
    static constexpr std::size_t max_size = 5;
    static std::uint8_t* put(std::uint8_t* at, std::uint32_t value) { return put_varint(at, value); }
    static void encode(Writer& w, std::uint32_t value) { w.varint(value); }
    static std::uint32_t decode(Reader& r) { return r.u32(); }
    static bool equal(std::uint32_t a, std::uint32_t b) { return a == b; }
    static void debug(std::string& out, std::uint32_t value) { fmt::format_to(std::back_inserter(out), "{}", value); }
};

template <>
struct Wire<std::uint64_t> {
    static constexpr std::size_t min_size = 1;
    static constexpr std::size_t max_size = max_varint_size;
    static std::uint8_t* put(std::uint8_t* at, std::uint64_t value) { return put_varint(at, value); }
    static void encode(Writer& w, std::uint64_t value) { w.varint(value); }
    static std::uint64_t decode(Reader& r) { return r.u64(); }
    static bool equal(std::uint64_t a, std::uint64_t b) { return a == b; }
    static void debug(std::string& out, std::uint64_t value) { fmt::format_to(std::back_inserter(out), "{}", value); }
};

template <>
struct Wire<std::int64_t> {
    static constexpr std::size_t min_size = 1;
    static constexpr std::size_t max_size = max_varint_size;
    // Zigzag keeps numbers near zero short whatever their sign: 0, -1, 1, -2 travel as 0, 1, 2, 3.
    static std::uint8_t* put(std::uint8_t* at, std::int64_t value) { return put_zigzag(at, value); }
    static void encode(Writer& w, std::int64_t value) { w.zigzag(value); }
    static std::int64_t decode(Reader& r) { return r.zigzag(); }
    static bool equal(std::int64_t a, std::int64_t b) { return a == b; }
    static void debug(std::string& out, std::int64_t value) { fmt::format_to(std::back_inserter(out), "{}", value); }
};

template <>
struct Wire<double> {
    static constexpr std::size_t min_size = 8;
    static constexpr std::size_t max_size = 8;
    static std::uint8_t* put(std::uint8_t* at, double value) { return put_f64(at, value); }
    static void encode(Writer& w, double value) { w.f64(value); }
    static double decode(Reader& r) { return r.f64(); }
    // Comparing with == would make a NaN unequal to itself and hide the sign of a zero, which the
    // encoded bytes do show.
    static bool equal(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }
    static void debug(std::string& out, double value);
};

// Texts, paths and bytes ----------------------------------------------------------------------

template <>
struct Wire<std::string> {
    // An empty text still takes one byte, for its length of 0.
    static constexpr std::size_t min_size = 1;
    static constexpr std::size_t max_size = unbounded;
    static void encode(Writer& w, const std::string& value) {
        // The length counts bytes and not characters: "é" in UTF-8 counts as 2.
        w.varint(value.size());
        w.raw({reinterpret_cast<const std::uint8_t*>(value.data()), value.size()});
    }
    static std::string decode(Reader& r) { return r.text(); }
    static bool equal(const std::string& a, const std::string& b) { return a == b; }
    static void debug(std::string& out, const std::string& value) { out += vessa::quoted(value); }
};

// A path travels as its text; one that is not UTF-8 has no wire form.
template <>
struct Wire<std::filesystem::path> {
    static constexpr std::size_t min_size = 1;
    static constexpr std::size_t max_size = unbounded;
    static void encode(Writer& w, const std::filesystem::path& value) {
        const std::string& text = value.native();
        // Refusing does not stop the writing; the text still goes into the Writer, and `encode`
        // drops everything once it sees the refusal.
        if (!valid_utf8({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()})) w.refuse();
        Wire<std::string>::encode(w, text);
    }
    static std::filesystem::path decode(Reader& r) {
        std::string text = r.text();
        // A path keeps each of its components apart too: "a/a/a" is three paths beside the text.
        auto components = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '/')) + 1;
        // Charged before the path is built, at its size in memory and not on the wire. "a/a/a" has
        // two slashes, so it costs its 5 bytes plus three times a path object and 16 bytes.
        if (!r.charge(text.size() + components * (sizeof(std::filesystem::path) + 16))) return {};
        return text;
    }
    static bool equal(const std::filesystem::path& a, const std::filesystem::path& b) {
        return a.native() == b.native();
    }
    static void debug(std::string& out, const std::filesystem::path& value) { out += vessa::quoted(value.native()); }
};

template <>
struct Wire<Bytes> {
    static constexpr std::size_t min_size = 1;
    static constexpr std::size_t max_size = unbounded;
    static void encode(Writer& w, const Bytes& value) {
        w.varint(value.size());
        w.raw(value);
    }
    static Bytes decode(Reader& r) {
        auto bytes = r.take(r.u64());
        // The charge comes before the copy, so a refused size allocates nothing here.
        if (!r.charge(bytes.size())) return {};
        return Bytes(bytes.begin(), bytes.end());
    }
    static bool equal(const Bytes& a, const Bytes& b) { return a == b; }
    // Pixels and other raw bytes mean nothing in a log line; their count does.
    static void debug(std::string& out, const Bytes& value) {
        fmt::format_to(std::back_inserter(out), "<{} bytes>", value.size());
    }
};

// Containers ---------------------------------------------------------------------------------

template <typename T>
struct Wire<std::vector<T>> {
    static constexpr std::size_t min_size = 1;
    static constexpr std::size_t max_size = unbounded;
    static void encode(Writer& w, const std::vector<T>& value) {
        // Both branches write the count and then the elements, so the bytes are the same. The
        // bounded one reserves for the worst case: three doubles ask for max_varint_size + 24
        // bytes, and commit gets the end really reached.
        if constexpr (Bounded<T>) {
            // Room for the whole list at once.
            std::uint8_t* at = put_varint(w.reserve(max_varint_size + value.size() * Wire<T>::max_size), value.size());
            for (const T& element : value) at = Wire<T>::put(at, element);
            w.commit(at);
        } else {
            w.varint(value.size());
            for (const T& element : value) Wire<T>::encode(w, element);
        }
    }
    static std::vector<T> decode(Reader& r) {
        // The limit is found by dividing the bytes left, so a huge count cannot overflow a
        // product. With 24 bytes left, 3 doubles pass and 4 fail. The divisor is at least 1
        // because a record without fields has a `min_size` of 0.
        std::uint64_t count = r.u64();
        std::vector<T> list;
        // The count is the peer's claim: one that the bytes left cannot hold fails before anything
        // is made, and the list is charged whole before it is reserved.
        if (count > r.remaining() / std::max<std::size_t>(1, Wire<T>::min_size)) {
            r.fail(WireError::UnexpectedEnd);
            return list;
        }
        // Uses sizeof(T) and not the wire size, because an element of one byte on the wire can
        // become a far larger object in memory.
        if (!r.charge(count * sizeof(T))) return list;
        list.reserve(static_cast<std::size_t>(count));
        // Stops at the first failure, so a bad element does not cost a turn for each one still
        // claimed. The shortened list goes back to `decode`, which discards it.
        for (std::uint64_t i = 0; i < count && !r.failed(); ++i) list.emplace_back(DecodeAs<T>{r});
        return list;
    }
    static bool equal(const std::vector<T>& a, const std::vector<T>& b) {
        // The form with both ends given also compares the lengths, so a list never equals a longer
        // one that it begins.
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), Wire<T>::equal);
    }
    static void debug(std::string& out, const std::vector<T>& value) {
        out += '[';
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i > 0) out += ", ";
            Wire<T>::debug(out, value[i]);
        }
        out += ']';
    }
};

template <typename T, std::size_t N>
struct Wire<std::array<T, N>> {
    // No count is written, since N is part of the type: two doubles take exactly 16 bytes.
    // Changing N therefore changes the wire form.
    static constexpr std::size_t min_size = N * Wire<T>::min_size;
    // The unbounded case is kept out of the product, where N * SIZE_MAX would wrap to a wrong but
    // plausible bound.
    static constexpr std::size_t max_size = Bounded<T> ? N * Wire<T>::max_size : unbounded;
    static std::uint8_t* put(std::uint8_t* at, const std::array<T, N>& value) {
        for (const T& element : value) at = Wire<T>::put(at, element);
        return at;
    }
    static void encode(Writer& w, const std::array<T, N>& value) {
        if constexpr (Bounded<T>) {
            encode_bounded(w, value);
        } else {
            for (const T& element : value) Wire<T>::encode(w, element);
        }
    }
    static std::array<T, N> decode(Reader& r) {
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            // Initialisers in braces are evaluated from left to right, so element 0 is read first.
            // The elements are also made directly, without needing a default constructor.
            return std::array<T, N>{((void)I, Wire<T>::decode(r))...};
        }(std::make_index_sequence<N>{});
    }
    static bool equal(const std::array<T, N>& a, const std::array<T, N>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), Wire<T>::equal);
    }
    static void debug(std::string& out, const std::array<T, N>& value) {
        out += '[';
        for (std::size_t i = 0; i < N; ++i) {
            if (i > 0) out += ", ";
            Wire<T>::debug(out, value[i]);
        }
        out += ']';
    }
};

template <typename T>
struct Wire<std::optional<T>> {
    static constexpr std::size_t min_size = 1;
    static constexpr std::size_t max_size = bounded_sum({1, Wire<T>::max_size});
    static std::uint8_t* put(std::uint8_t* at, const std::optional<T>& value) {
        *at++ = value ? 1 : 0;
        // An absent value ends after its tag, though room for a present one was reserved.
        return value ? Wire<T>::put(at, *value) : at;
    }
    static void encode(Writer& w, const std::optional<T>& value) {
        if constexpr (Bounded<T>) {
            encode_bounded(w, value);
        } else {
            w.byte(value ? 1 : 0);
            if (value) Wire<T>::encode(w, *value);
        }
    }
    static std::optional<T> decode(Reader& r) {
        if (!r.flag(WireError::BadOptionTag)) return std::nullopt;
        // in_place passes the DecodeAs on to the constructor of T, so the value is read straight
        // into the optional.
        return std::optional<T>(std::in_place, DecodeAs<T>{r});
    }
    static bool equal(const std::optional<T>& a, const std::optional<T>& b) {
        // Once both are known to agree on having a value, testing `a` alone is enough before
        // either is dereferenced.
        return a.has_value() == b.has_value() && (!a || Wire<T>::equal(*a, *b));
    }
    static void debug(std::string& out, const std::optional<T>& value) {
        if (!value) {
            out += "None";
            return;
        }
        out += "Some(";
        Wire<T>::debug(out, *value);
        out += ')';
    }
};

template <typename A, typename B>
struct Wire<std::pair<A, B>> {
    static constexpr std::size_t min_size = Wire<A>::min_size + Wire<B>::min_size;
    static constexpr std::size_t max_size = bounded_sum({Wire<A>::max_size, Wire<B>::max_size});
    static std::uint8_t* put(std::uint8_t* at, const std::pair<A, B>& value) {
        // The inner call runs first and its result is where the second value starts, which fixes
        // the order on the wire.
        return Wire<B>::put(Wire<A>::put(at, value.first), value.second);
    }
    static void encode(Writer& w, const std::pair<A, B>& value) {
        if constexpr (Bounded<std::pair<A, B>>) {
            encode_bounded(w, value);
        } else {
            Wire<A>::encode(w, value.first);
            Wire<B>::encode(w, value.second);
        }
    }
    // The braces matter: they make the first value be read first, while arguments in parentheses
    // could be evaluated in either order.
    static std::pair<A, B> decode(Reader& r) { return std::pair<A, B>{Wire<A>::decode(r), Wire<B>::decode(r)}; }
    static bool equal(const std::pair<A, B>& a, const std::pair<A, B>& b) {
        return Wire<A>::equal(a.first, b.first) && Wire<B>::equal(a.second, b.second);
    }
    static void debug(std::string& out, const std::pair<A, B>& value) {
        out += '(';
        Wire<A>::debug(out, value.first);
        out += ", ";
        Wire<B>::debug(out, value.second);
        out += ')';
    }
};

// Tagged variants ----------------------------------------------------------------------------

// The bytes of a case index: one for every variant of this protocol.
constexpr std::size_t case_index_size(std::size_t cases) { return cases <= 128 ? 1 : 5; }

template <typename... Cases>
struct Wire<std::variant<Cases...>> {
    using Variant = std::variant<Cases...>;
    // One byte for the index plus the shortest case. It has to be a lower bound, since list
    // decoding uses it to reject counts: a larger figure would turn away valid lists.
    static constexpr std::size_t min_size = 1 + std::min({Wire<Cases>::min_size...});
    static constexpr std::size_t max_size =
        (Bounded<Cases> && ...) ? case_index_size(sizeof...(Cases)) + std::max({Wire<Cases>::max_size...}) : unbounded;

    static std::uint8_t* put(std::uint8_t* at, const Variant& value) {
        // The position of a case in the variant is its number on the wire: in ToWindow, Welcome is
        // 0 and Refused is 1. Inserting or moving a case renumbers those after it, so both sides
        // must change together.
        at = put_varint(at, value.index());
        return std::visit([&]<typename Case>(const Case& c) { return Wire<Case>::put(at, c); }, value);
    }

    static void encode(Writer& w, const Variant& value) {
        if constexpr (max_size != unbounded) {
            encode_bounded(w, value);
        } else {
            w.varint(value.index());
            std::visit([&]<typename Case>(const Case& c) { Wire<Case>::encode(w, c); }, value);
        }
    }

    static Variant decode(Reader& r) {
        std::uint32_t index = r.u32();
        if (index >= sizeof...(Cases)) {
            r.fail(WireError::UnknownCase);
            index = 0;  // a stand-in, read from nothing, discarded with the failed value
        }
        // The table has one entry for each case, so the index must be in range by now, which is
        // why a failed one was set to 0.
        return case_decoders[index](r);
    }

    static bool equal(const Variant& a, const Variant& b) {
        if (a.index() != b.index()) return false;
        // get_if cannot give null here, because the indexes were found equal just above.
        return std::visit(
            [&]<typename Case>(const Case& c) { return Wire<Case>::equal(c, *std::get_if<Case>(&b)); }, a);
    }

    static void debug(std::string& out, const Variant& value) {
        // Prints the case alone, without its index or the variant around it; the name in a log
        // comes from the case's own record.
        std::visit([&]<typename Case>(const Case& c) { Wire<Case>::debug(out, c); }, value);
    }

private:
    template <std::size_t I>
    static Variant decode_case(Reader& r) {
        using Case = std::variant_alternative_t<I, Variant>;
        // Chosen by index and not by type, so a variant that listed the same type twice would
        // still decode into the right case.
        return Variant(std::in_place_index<I>, DecodeAs<Case>{r});
    }

    static constexpr auto case_decoders = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<Variant (*)(Reader&), sizeof...(Cases)>{&decode_case<I>...};
    }(std::index_sequence_for<Cases...>{});
};

template <WireEnum E>
struct Wire<E> {
    static constexpr auto names = enum_case_names<E>();
    // Values below 128 have the same form as a byte and as a varint. This lets `put` and `encode`
    // write a plain byte while `decode` reads a u32.
    static_assert(names.size() <= 128, "a case index of one byte");
    static constexpr std::size_t min_size = 1;
    static constexpr std::size_t max_size = 1;
    // The enum's number is used as the case index without a check, so the enumerators must count
    // up from 0 in the order of their names.
    static std::uint8_t* put(std::uint8_t* at, E value) {
        *at = static_cast<std::uint8_t>(value);
        return at + 1;
    }
    static void encode(Writer& w, E value) { w.byte(static_cast<std::uint8_t>(value)); }
    static E decode(Reader& r) {
        std::uint32_t index = r.u32();
        if (index >= names.size()) {
            r.fail(WireError::UnknownCase);
            return E{};
        }
        return static_cast<E>(index);
    }
    static bool equal(E a, E b) { return a == b; }
    static void debug(std::string& out, E value) {
        auto index = static_cast<std::size_t>(value);
        // An enum can hold a number that has no name, for instance after a cast. With 35 names,
        // the value 40 prints as `<case 40>` and does not read past the table.
        if (index < names.size()) {
            out += names[index];
        } else {
            fmt::format_to(std::back_inserter(out), "<case {}>", index);
        }
    }
};

// A result: case 0 the success value, case 1 the error.
template <typename T, typename E>
struct Wire<tl::expected<T, E>> {
    using Result = tl::expected<T, E>;
    static constexpr bool empty_success = std::is_void_v<T>;
    // A success without a value is the tag alone, so one byte is the least whatever the error
    // needs.
    static constexpr std::size_t min_size = [] {
        if constexpr (empty_success) {
            return std::size_t{1};
        } else {
            return 1 + std::min(Wire<T>::min_size, Wire<E>::min_size);
        }
    }();
    static constexpr std::size_t max_size = [] {
        if constexpr (empty_success) {
            return bounded_sum({1, Wire<E>::max_size});
        } else {
            // Only one side is ever written, so the larger is enough. If either is unbounded, the
            // maximum is SIZE_MAX and bounded_sum passes that on.
            return bounded_sum({1, std::max(Wire<T>::max_size, Wire<E>::max_size)});
        }
    }();

    // The tag runs opposite to an optional's: here 0 means that a value is present. The two forms
    // cannot be swapped for each other on the wire.
    static std::uint8_t* put(std::uint8_t* at, const Result& value) {
        *at++ = value ? 0 : 1;
        if (!value) return Wire<E>::put(at, value.error());
        if constexpr (!empty_success) at = Wire<T>::put(at, *value);
        return at;
    }
    static void encode(Writer& w, const Result& value) {
        if constexpr (max_size != unbounded) {
            encode_bounded(w, value);
        } else {
            w.byte(value ? 0 : 1);
            if (!value) {
                Wire<E>::encode(w, value.error());
            } else if constexpr (!empty_success) {
                Wire<T>::encode(w, *value);
            }
        }
    }
    static Result decode(Reader& r) {
        std::uint32_t index = r.u32();
        if (index == 1) return tl::unexpected(Wire<E>::decode(r));
        // After an unknown index the code goes on as for a success, just to have something to
        // return; the failure noted in the Reader makes `decode` drop it.
        if (index > 1) r.fail(WireError::UnknownCase);
        if constexpr (empty_success) {
            return {};
        } else {
            return Result(tl::in_place, DecodeAs<T>{r});
        }
    }
    static bool equal(const Result& a, const Result& b) {
        if (a.has_value() != b.has_value()) return false;
        if (!a) return Wire<E>::equal(a.error(), b.error());
        if constexpr (empty_success) {
            return true;
        } else {
            return Wire<T>::equal(*a, *b);
        }
    }
    static void debug(std::string& out, const Result& value) {
        if (!value) {
            out += "Err(";
            Wire<E>::debug(out, value.error());
        } else if constexpr (empty_success) {
            // One bracket is left open for the shared line below, so an empty success prints as
            // `Ok(())`.
            out += "Ok(()";
        } else {
            out += "Ok(";
            Wire<T>::debug(out, *value);
        }
        out += ')';
    }
};

// Time ---------------------------------------------------------------------------------------

template <>
struct Wire<Duration> {
    static constexpr std::size_t min_size = 2;
    // Room for the 64-bit seconds and then the 32-bit nanoseconds, which need at most 5 bytes.
    static constexpr std::size_t max_size = max_varint_size + 5;
    static std::uint8_t* put(std::uint8_t* at, const Duration& value) {
        return put_varint(put_varint(at, value.seconds), value.nanoseconds);
    }
    // Written as held, without carrying. A Duration with a whole second or more in its nanoseconds
    // therefore decodes to different fields and encodes to other bytes the next time.
    static void encode(Writer& w, const Duration& value) { encode_bounded(w, value); }
    // Whole seconds in the nanoseconds are carried over.
    static Duration decode(Reader& r) {
        std::uint64_t seconds = r.u64();
        std::uint32_t nanoseconds = r.u32();
        // At most 4, since a u32 stops at 4'294'967'295; the subtraction below cannot wrap. For
        // example, 1 second and 2'500'000'000 nanoseconds become 3 seconds and 500'000'000.
        std::uint64_t carried = nanoseconds / 1'000'000'000;
        if (seconds > UINT64_MAX - carried) {
            r.fail(WireError::OutOfRange);
            return {};
        }
        return {seconds + carried, nanoseconds % 1'000'000'000};
    }
    // Compares the fields and not the length of time: 0 seconds with 1'000'000'000 nanoseconds
    // differs from 1 second, as their bytes do.
    static bool equal(const Duration& a, const Duration& b) { return a.seconds == b.seconds && a.nanoseconds == b.nanoseconds; }
    static void debug(std::string& out, const Duration& value);
};

// A time is the duration since the Unix epoch; one before it has no wire form.
template <>
struct Wire<SystemTime> {
    static constexpr std::size_t min_size = 2;
    // Declared unbounded although its encoding is short, because a time can be refused and `put`
    // has no Writer to refuse through. A record that holds one is thus encoded field by field.
    static constexpr std::size_t max_size = unbounded;
    static void encode(Writer& w, const SystemTime& value);
    static SystemTime decode(Reader& r);
    static bool equal(const SystemTime& a, const SystemTime& b) { return a == b; }
    static void debug(std::string& out, const SystemTime& value);
};

// Records ------------------------------------------------------------------------------------

template <Record T>
struct Wire<T> {
    static constexpr auto shape = T::wire;

    template <typename F>
    using FieldType = typename F::Type;

    // The sum starts from 0, so a record without fields, such as ProgramEnded, has a size of 0 and
    // takes no bytes of its own.
    static constexpr std::size_t min_size = std::apply(
        [](auto... fields) { return (std::size_t{0} + ... + Wire<FieldType<decltype(fields)>>::min_size); },
        shape.fields);
    // One unbounded field makes the whole record unbounded, and every record or list around it in
    // turn.
    static constexpr std::size_t max_size = std::apply(
        [](auto... fields) { return bounded_sum({std::size_t{0}, Wire<FieldType<decltype(fields)>>::max_size...}); },
        shape.fields);

    static std::uint8_t* put(std::uint8_t* at, const T& value) {
        // The comma fold runs from left to right, and each field starts where the one before it
        // ended.
        std::apply([&](auto... fields) { ((at = Wire<FieldType<decltype(fields)>>::put(at, value.*fields.member)), ...); },
                   shape.fields);
        return at;
    }

    static void encode(Writer& w, const T& value) {
        if constexpr (max_size != unbounded) {
            // The whole record is written with one reservation, nested records included.
            // KeyReplied, a number and a flag, reserves max_varint_size + 1 bytes.
            encode_bounded(w, value);
        } else {
            std::apply(
                [&](auto... fields) { (Wire<FieldType<decltype(fields)>>::encode(w, value.*fields.member), ...); },
                shape.fields);
        }
    }

    // The fields in braces are read in order, straight into the record.
    static T decode(Reader& r) {
        // Values are matched to members by position, so a struct must declare its members in the
        // order in which `wire` lists them. If `menu` and `window` of ShowContextMenu were swapped
        // in one place only, both being u64, the code would still compile and fill the wrong
        // members.
        return std::apply([&](auto... fields) { return T{Wire<FieldType<decltype(fields)>>::decode(r)...}; },
                          shape.fields);
    }

    static bool equal(const T& a, const T& b) {
        return std::apply(
            [&](auto... fields) {
                // Stops at the first field that differs.
                return (true && ... && Wire<FieldType<decltype(fields)>>::equal(a.*fields.member, b.*fields.member));
            },
            shape.fields);
    }

    static void debug(std::string& out, const T& value) {
        // Checked at each level, so a record with hidden content stays hidden however deep inside
        // a message it sits.
        if constexpr (HidesContent<T>) {
            value.write_debug(out);
        } else {
            // Three forms follow: a record without fields prints as `Show`, a wrapper as
            // `SetMaximized(true)`, and any other as `HidePrompt { prompt: 3 }`.
            out += shape.name;
            if constexpr (std::tuple_size_v<decltype(shape.fields)> == 0) {
                return;
            } else if constexpr (shape.wraps) {
                out += '(';
                debug_fields(out, value);
                out += ')';
            } else {
                out += " { ";
                debug_fields(out, value);
                out += " }";
            }
        }
    }

private:
    static void debug_fields(std::string& out, const T& value) {
        std::apply(
            [&](auto... fields) {
                bool first = true;
                auto one = [&](auto field) {
                    if (!first) out += ", ";
                    first = false;
                    // A field without a name prints as its bare value, which suits the bracketed
                    // form.
                    if (!field.name.empty()) {
                        out += field.name;
                        out += ": ";
                    }
                    Wire<FieldType<decltype(field)>>::debug(out, value.*field.member);
                };
                (one(fields), ...);
            },
            shape.fields);
    }
};

// What the rest of the code uses ---------------------------------------------------------------

// The encoding of `value`, or NotEncodable when a part of it has no wire form; nothing partly
// written is ever returned.
template <Wired T>
tl::expected<Bytes, WireError> encode(const T& value) {
    Writer writer;
    Wire<T>::encode(writer, value);
    // Asked only after the whole value is written, since a refusal can come from any part at any
    // depth.
    if (writer.refused()) return tl::unexpected(WireError::NotEncodable);
    return std::move(writer).finish();
}

// The value at the start of `bytes`; bytes after it are ignored. A value that fails to decode is
// discarded whole.
template <Wired T>
tl::expected<T, WireError> decode(std::span<const std::uint8_t> bytes) {
    Reader reader(bytes);
    // Starts out as a success with the value read directly into it. Whether the reading worked is
    // known only afterwards, so the result must not be used before the check below.
    tl::expected<T, WireError> result(tl::in_place, DecodeAs<T>{reader});
    if (reader.failed()) result = tl::unexpected(reader.error());
    return result;
}

template <Wired T>
bool wire_equal(const T& a, const T& b) {
    return Wire<T>::equal(a, b);
}

template <Wired T>
void debug_into(std::string& out, const T& value) {
    // Adds to the end of `out` without clearing it, so a longer line can be built in one string.
    Wire<T>::debug(out, value);
}

template <Wired T>
std::string debug_form(const T& value) {
    std::string out;
    Wire<T>::debug(out, value);
    return out;
}

// Records compare as their wire forms do.
template <Record T>
bool operator==(const T& a, const T& b) {
    // Lookup by argument searches a type's own namespace but not the one around it, so nested
    // namespaces such as window_call bring this operator in with a using declaration.
    return Wire<T>::equal(a, b);
}

}  // namespace vessa_window_messages
