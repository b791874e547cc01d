#pragma once

// How a protocol type declares its wire form, once, beside its members:
//
//   struct Point {
//       double x = 0;
//       double y = 0;
//       static constexpr auto wire = record("Point", field("x", &Point::x), field("y", &Point::y));
//   };
//
// A record lists its fields, named, in wire order; its members are declared in the same order
// (decoding builds the record from its fields in that order). A case that wraps one value is a
// `wrapper` and shows as Name(value). A tagged variant is a std::variant of its cases in wire
// order; a variant whose cases carry nothing is a VESSA_WIRE_ENUM. The generic encoder, decoder,
// equality and debug printer (wire.h) serve every type declared so.
//
// A record whose debug form must hide the user's content declares
// `void write_debug(std::string& out) const;` and the printer uses it instead.

#include <array>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <tuple>

namespace vessa_window_messages {

template <typename Owner, typename Member>
struct Field {
    using Type = Member;
    std::string_view name;
    Member Owner::*member;
};

template <typename... Fields>
struct Shape {
    std::string_view name;
    bool wraps;  // one unnamed value, shown as Name(value)
    std::tuple<Fields...> fields;
};

template <typename Owner, typename Member>
constexpr Field<Owner, Member> field(std::string_view name, Member Owner::*member) {
    return {name, member};
}

template <typename... Fields>
constexpr Shape<Fields...> record(std::string_view name, Fields... fields) {
    return {name, false, {fields...}};
}

template <typename Owner, typename Member>
constexpr Shape<Field<Owner, Member>> wrapper(std::string_view name, Member Owner::*member) {
    return {name, true, {Field<Owner, Member>{"", member}}};
}

// A variant of cases without payload: enum class Name { Cases... } and the case names, in wire
// order, for debug forms, and the enum's name, for the protocol's catalogue.
#define VESSA_WIRE_ENUM(Name, ...)                     \
    enum class Name : std::uint8_t { __VA_ARGS__ };    \
    constexpr std::string_view wire_case_names(Name) { \
        return #__VA_ARGS__;                           \
    }                                                  \
    constexpr std::string_view wire_type_name(Name) {  \
        return #Name;                                  \
    }

constexpr std::size_t count_cases(std::string_view spelled) {
    std::size_t commas = 0;
    for (char c : spelled) commas += c == ',';
    return commas + 1;
}

// The case names of a VESSA_WIRE_ENUM, split from their spelling in the declaration.
template <typename Enum>
constexpr auto enum_case_names() {
    constexpr std::string_view spelled = wire_case_names(Enum{});
    std::array<std::string_view, count_cases(spelled)> names{};
    std::size_t at = 0;
    for (auto& name : names) {
        while (at < spelled.size() && (spelled[at] == ' ' || spelled[at] == ',')) ++at;
        std::size_t end = spelled.find(',', at);
        if (end == std::string_view::npos) end = spelled.size();
        std::size_t last = end;
        while (last > at && spelled[last - 1] == ' ') --last;
        name = spelled.substr(at, last - at);
        at = end;
    }
    return names;
}

// A span of time as the wire carries it. Decoded values are normalised: `nanoseconds` is below
// one second.
struct Duration {
    std::uint64_t seconds = 0;
    std::uint32_t nanoseconds = 0;

    static constexpr Duration from(std::chrono::nanoseconds span) {
        auto count = span.count() < 0 ? 0 : static_cast<std::uint64_t>(span.count());
        return {count / 1'000'000'000, static_cast<std::uint32_t>(count % 1'000'000'000)};
    }
};

// A point in wall-clock time; on the wire, the duration since the Unix epoch.
using SystemTime = std::chrono::system_clock::time_point;

}  // namespace vessa_window_messages
