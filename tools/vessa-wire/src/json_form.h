/*
 * Converts protocol values to JSON and back with two recursive templates whose branches are chosen
 * at compile time from the type. from_json checks the shape of each piece before reading it and
 * throws JsonError at the first mismatch. It carries a path down the recursion, extended by field,
 * case or index, so that the error can name the place. The branches of the two templates mirror
 * each other, so a type's form has to be changed in both.
 */
#pragma once

// The JSON form of protocol values, both ways, walked from their declarations:
//
//   bool, numbers         true, 42, -3, 1.5 (an f64 that is not finite: "f64:" and its 16 hex
//                         digits of bits, such as "f64:7ff8000000000000")
//   text, path, ProgramId "a string"
//   bytes                 "0a1b..." (hexadecimal)
//   ShortcutModifiers     ["META", "SHIFT"]
//   duration, time        {"seconds": 1, "nanoseconds": 500} (a time: since 1970)
//   optional<T>           null or the T
//   list<T>, [T; N]       [...]
//   (A, B)                [a, b]
//   result<T, E>          {"Ok": t} or {"Err": e} ({"Ok": null} for result<(), E>)
//   record                {"field": value, ...}; a record that wraps one value: the value
//   variant               "Case" for a case with no fields, else {"Case": its record's form}
//   enum                  "Case"
//
// Every field is written, the content that logs hide included: this is the form a person edits
// to make a message of their own. Reading it back gives the same value, bit for bit.

#include <nlohmann/json.hpp>

#include <bit>
#include <charconv>
#include <limits>
#include <cmath>
#include <stdexcept>

#include "wire_kinds.h"

namespace vessa_wire {

using Json = nlohmann::ordered_json;

// Why a JSON document is not a value of the type asked for, with where in it.
struct JsonError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace json_detail {

inline std::string hex_of(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0xf];
    }
    return hex;
}

// Being noreturn, it may end a branch of from_json that has no value to return. An empty path
// means the trouble lies at the top of the document.
[[noreturn]] inline void refuse(const std::string& path, const std::string& why) {
    throw JsonError((path.empty() ? std::string("the message") : path) + ": " + why);
}

// Both directions use this table: its order is the order in which to_json lists the flags, and its
// names are the only ones from_json accepts.
inline constexpr std::pair<std::uint8_t, std::string_view> modifier_names[] = {
    {ShortcutModifiers::meta, "META"},
    {ShortcutModifiers::control, "CONTROL"},
    {ShortcutModifiers::alt, "ALT"},
    {ShortcutModifiers::shift, "SHIFT"},
};

inline Json span_json(std::uint64_t seconds, std::uint32_t nanoseconds) {
    return Json{{"seconds", seconds}, {"nanoseconds", nanoseconds}};
}

}  // namespace json_detail

// Exact types are tested before the general shapes. Elements and fields go through the same
// template again, so a new wire type needs a branch of its own only when none of the shapes fits
// it.
template <typename T>
Json to_json(const T& value) {
    using namespace json_detail;
    if constexpr (std::is_same_v<T, double>) {
        if (std::isfinite(value)) return value;
        // JSON has no way to write infinity or NaN, so the raw bits are written, which also keeps
        // a NaN's sign and payload. Positive infinity becomes f64:7ff0000000000000.
        std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
        return fmt::format("f64:{:016x}", bits);
    } else if constexpr (std::is_arithmetic_v<T>) {
        return value;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return value;
    } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
        return value.native();
    } else if constexpr (std::is_same_v<T, ProgramId>) {
        return value.text();
    } else if constexpr (std::is_same_v<T, Bytes>) {
        return hex_of(value);
    } else if constexpr (std::is_same_v<T, ShortcutModifiers>) {
        Json names = Json::array();
        for (auto [flag, name] : modifier_names) {
            if (value.has(flag)) names.push_back(name);
        }
        return names;
    } else if constexpr (std::is_same_v<T, Duration>) {
        return span_json(value.seconds, value.nanoseconds);
    } else if constexpr (std::is_same_v<T, SystemTime>) {
        auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(value.time_since_epoch()).count();
        // A time before 1970 counts as 0, since the count is unsigned from here on. 1500000000
        // nanoseconds split into 1 second and 500000000 nanoseconds.
        auto count = static_cast<std::uint64_t>(std::max<std::int64_t>(since, 0));
        return span_json(count / 1'000'000'000, static_cast<std::uint32_t>(count % 1'000'000'000));
    } else if constexpr (WireEnum<T>) {
        // The enumerator's value indexes names, so enumerators have to run from 0 in the order of
        // that list.
        return std::string(Wire<T>::names[static_cast<std::size_t>(value)]);
    } else if constexpr (IsOptional<T>::value) {
        return value ? to_json(*value) : Json(nullptr);
    } else if constexpr (IsList<T>::value || IsArray<T>::value) {
        // Starting from an explicit array makes an empty list come out as [] and not as null.
        Json list = Json::array();
        for (const auto& element : value) list.push_back(to_json(element));
        return list;
    } else if constexpr (IsPair<T>::value) {
        // Json::array is needed because plain braces become an object when every element is itself
        // a pair starting with a string.
        return Json::array({to_json(value.first), to_json(value.second)});
    } else if constexpr (IsResult<T>::value) {
        if (!value) return Json{{"Err", to_json(value.error())}};
        if constexpr (std::is_void_v<typename T::value_type>) {
            return Json{{"Ok", nullptr}};
        } else {
            return Json{{"Ok", to_json(*value)}};
        }
    } else if constexpr (IsVariant<T>::value) {
        return std::visit(
            [](const auto& c) -> Json {
                using Case = std::decay_t<decltype(c)>;
                std::string name(Case::wire.name);
                if constexpr (field_count<Case> == 0) {
                    return name;
                } else {
                    return Json{{name, to_json(c)}};
                }
            },
            value);
    } else if constexpr (Record<T>) {
        if constexpr (T::wire.wraps) {
            // A wrapping record adds no level of its own, so its value stands directly in its
            // place.
            return to_json(value.*std::get<0>(T::wire.fields).member);
        } else {
            Json object = Json::object();
            for_each_field<T>([&](auto field) { object[std::string(field.name)] = to_json(value.*field.member); });
            return object;
        }
    } else {
        static_assert(sizeof(T) == 0, "a wire type without a JSON form");
    }
}

// The value of type T that `json` writes; throws JsonError naming the place in the document
// (`path`, such as "OpenWindow.config.size") and what is wrong there.
template <typename T>
T from_json(const Json& json, const std::string& path = "") {
    using namespace json_detail;
    // need does not return when holds is false, which is what lets the lines after it read json
    // without further checks.
    auto need = [&](bool holds, std::string_view what) {
        if (!holds) refuse(path, fmt::format("expected {}, found {}", what, json.dump()));
    };
    // An empty path takes no leading dot: the first step gives OpenWindow, the next
    // OpenWindow.config.
    auto below = [&](std::string_view step) { return path.empty() ? std::string(step) : path + "." + std::string(step); };
    // bool comes before the integers because std::is_integral_v holds for it too.
    if constexpr (std::is_same_v<T, bool>) {
        need(json.is_boolean(), "true or false");
        return json.get<bool>();
    } else if constexpr (std::is_same_v<T, double>) {
        if (json.is_string()) {
            auto text = json.get<std::string>();
            // Twenty characters are the 4 of the prefix and 16 digits, and from_chars has to use
            // all of them. A string that fails either test falls through to need, which refuses it
            // because a string is not a number.
            if (text.starts_with("f64:") && text.size() == 20) {
                std::uint64_t bits = 0;
                auto [end, error] = std::from_chars(text.data() + 4, text.data() + text.size(), bits, 16);
                if (error == std::errc{} && end == text.data() + text.size()) return std::bit_cast<double>(bits);
            }
        }
        need(json.is_number(), "a number or \"f64:\" and 16 hexadecimal digits");
        return json.get<double>();
    } else if constexpr (std::is_integral_v<T>) {
        // A number written with a fraction or exponent, such as 1.0, is stored as floating point
        // and refused.
        need(json.is_number_integer(), type_name<T>());
        // The parser stores a number without a minus sign as unsigned, so a u64 keeps its full
        // range. For a u8, 256 is above the maximum of 255 and refused.
        if (json.is_number_unsigned()) {
            auto number = json.get<std::uint64_t>();
            if (number > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) need(false, type_name<T>());
            return static_cast<T>(number);
        }
        auto number = json.get<std::int64_t>();
        // Negative numbers arrive here; for an unsigned T the minimum is 0, so -1 is refused
        // before the cast could wrap it.
        if (number < static_cast<std::int64_t>(std::numeric_limits<T>::min())) need(false, type_name<T>());
        return static_cast<T>(number);
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::filesystem::path>) {
        need(json.is_string(), "a string");
        return T(json.get<std::string>());
    } else if constexpr (std::is_same_v<T, ProgramId>) {
        need(json.is_string(), "a program id");
        auto id = ProgramId::parse(json.get<std::string>());
        if (!id) refuse(path, id.error().display());
        return std::move(*id);
    } else if constexpr (std::is_same_v<T, Bytes>) {
        need(json.is_string(), "bytes in hexadecimal");
        auto hex = json.get<std::string>();
        Bytes bytes;
        for (std::size_t i = 0; i < hex.size(); i += 2) {
            std::uint8_t byte = 0;
            // The min keeps the range inside the text when the length is odd. For 0a1 the second
            // round starts at 2 and stops at 3, not at the 4 that a full pair needs, so it is
            // refused; 1g fails the same way after one digit.
            auto [end, error] = std::from_chars(hex.data() + i, hex.data() + std::min(i + 2, hex.size()), byte, 16);
            if (error != std::errc{} || end != hex.data() + i + 2) need(false, "bytes in hexadecimal");
            bytes.push_back(byte);
        }
        return bytes;
    } else if constexpr (std::is_same_v<T, ShortcutModifiers>) {
        need(json.is_array(), "a list of META, CONTROL, ALT, SHIFT");
        ShortcutModifiers modifiers;
        for (const Json& name : json) {
            auto found = std::find_if(std::begin(modifier_names), std::end(modifier_names),
                                      [&](auto known) { return name.is_string() && name.get<std::string>() == known.second; });
            if (found == std::end(modifier_names)) need(false, "a list of META, CONTROL, ALT, SHIFT");
            // Flags are joined with OR, so order and repeats in the list make no difference.
            modifiers.bits |= found->first;
        }
        return modifiers;
    } else if constexpr (std::is_same_v<T, Duration> || std::is_same_v<T, SystemTime>) {
        // Both keys must be there before the lookups below, because operator[] on a const Json
        // does not allow a missing key. The size check shuts out any further key.
        need(json.is_object() && json.size() == 2 && json.contains("seconds") && json.contains("nanoseconds"),
             "{\"seconds\": S, \"nanoseconds\": N}");
        Duration span{from_json<std::uint64_t>(json["seconds"], below("seconds")),
                      from_json<std::uint32_t>(json["nanoseconds"], below("nanoseconds"))};
        if constexpr (std::is_same_v<T, Duration>) {
            return span;
        } else {
            // Through the codec, which knows what a time can hold.
            Writer writer;
            // A time has the same bytes as the duration since 1970, so the span's encoding can be
            // decoded as a SystemTime. Any failure to decode is reported as a time out of range.
            Wire<Duration>::encode(writer, span);
            Bytes bytes = std::move(writer).finish();
            auto time = decode<SystemTime>(bytes);
            if (!time) refuse(path, "a time beyond what this build can hold");
            return *time;
        }
    } else if constexpr (WireEnum<T>) {
        need(json.is_string(), "a case of " + type_name<T>());
        auto name = json.get<std::string>();
        for (std::size_t i = 0; i < Wire<T>::names.size(); ++i) {
            // The position found is the case number, the reverse of the lookup in to_json.
            if (Wire<T>::names[i] == name) return static_cast<T>(i);
        }
        refuse(path, fmt::format("{} has no case {}", type_name<T>(), name));
    } else if constexpr (IsOptional<T>::value) {
        if (json.is_null()) return std::nullopt;
        return from_json<typename T::value_type>(json, path);
    } else if constexpr (IsList<T>::value) {
        need(json.is_array(), "a list");
        T list;
        for (std::size_t i = 0; i < json.size(); ++i) {
            list.push_back(from_json<typename T::value_type>(json[i], path + "[" + std::to_string(i) + "]"));
        }
        return list;
    } else if constexpr (IsArray<T>::value) {
        need(json.is_array() && json.size() == std::tuple_size_v<T>,
             fmt::format("a list of {}", std::tuple_size_v<T>));
        T array{};
        for (std::size_t i = 0; i < array.size(); ++i) {
            array[i] = from_json<typename T::value_type>(json[i], path + "[" + std::to_string(i) + "]");
        }
        return array;
    } else if constexpr (IsPair<T>::value) {
        need(json.is_array() && json.size() == 2, "a list of 2");
        return T{from_json<typename T::first_type>(json[0], path + "[0]"),
                 from_json<typename T::second_type>(json[1], path + "[1]")};
    } else if constexpr (IsResult<T>::value) {
        need(json.is_object() && json.size() == 1 && (json.contains("Ok") || json.contains("Err")),
             "{\"Ok\": ...} or {\"Err\": ...}");
        if (json.contains("Err")) return tl::unexpected(from_json<typename T::error_type>(json["Err"], below("Err")));
        if constexpr (std::is_void_v<typename T::value_type>) {
            need(json["Ok"].is_null(), "{\"Ok\": null}");
            return {};
        } else {
            return T(from_json<typename T::value_type>(json["Ok"], below("Ok")));
        }
    } else if constexpr (IsVariant<T>::value) {
        need(json.is_string() || (json.is_object() && json.size() == 1), "\"Case\" or {\"Case\": ...}");
        std::string name = json.is_string() ? json.get<std::string>() : json.begin().key();
        std::optional<T> found;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            // The index travels as a type so that N is a constant inside the lambda. The fold
            // calls one for every case, and those after a match return at once because found is
            // set.
            auto one = [&]<std::size_t N>(std::integral_constant<std::size_t, N>) {
                using Case = std::variant_alternative_t<N, T>;
                if (found || Case::wire.name != name) return;
                // A bare string stands for a case with an empty body. For a case with named
                // fields, the record branch then takes absent optional fields as empty and refuses
                // the first required one as lacking.
                Json empty = Json::object();
                const Json& body = json.is_string() ? empty : json.begin().value();
                found.emplace(std::in_place_index<N>, from_json<Case>(body, below(name)));
            };
            (one(std::integral_constant<std::size_t, I>{}), ...);
        }(std::make_index_sequence<std::variant_size_v<T>>{});
        if (!found) refuse(path, fmt::format("{} has no case {}", type_name<T>(), name));
        return std::move(*found);
    } else if constexpr (Record<T>) {
        if constexpr (T::wire.wraps) {
            using Wrapped = typename std::tuple_element_t<0, decltype(T::wire.fields)>::Type;
            return T{from_json<Wrapped>(json, path)};
        } else {
            need(json.is_object(), "a record " + type_name<T>());
            // Unknown keys are refused before anything is read: a misspelt optional field would
            // otherwise pass as absent.
            for (const auto& item : json.items()) {
                const std::string& key = item.key();
                bool known = false;
                for_each_field<T>([&](auto field) { known = known || field.name == key; });
                if (!known) refuse(path, fmt::format("{} has no field {}", type_name<T>(), key));
            }
            if constexpr (field_count<T> == 0) {
                return T{};
            } else {
                return std::apply(
                    [&](auto... fields) {
                        auto one = [&](auto field) {
                            using Type = typename decltype(field)::Type;
                            std::string key(field.name);
                            if (!json.contains(key)) {
                                // An absent optional field is an absent value.
                                if constexpr (IsOptional<Type>::value) return Type{};
                                refuse(path, fmt::format("{} lacks its field {}", type_name<T>(), key));
                            }
                            return from_json<Type>(json[key], below(key));
                        };
                        // Braces evaluate left to right, so the first field at fault in wire order
                        // is the one named. Values are passed by position, so wire.fields has to
                        // list them in the order T takes them.
                        return T{one(fields)...};
                    },
                    T::wire.fields);
            }
        }
    } else {
        static_assert(sizeof(T) == 0, "a wire type without a JSON form");
    }
}

}  // namespace vessa_wire
