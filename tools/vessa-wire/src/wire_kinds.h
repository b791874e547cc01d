#pragma once

// What vessa-wire needs to walk any protocol type by its declaration (wire_types.h): which kind of
// value a type is, and the name under which the catalogue, the JSON form and the error texts show
// it. Every walk here (catalogue, JSON, the complete debug form, locating a decoding error) takes
// the same kinds in the same order as the codec in wire.h.

#include <fmt/format.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "from_window.h"
#include "to_window.h"

namespace vessa_wire {

using namespace vessa_window_messages;

template <typename T>
struct IsVariant : std::false_type {};
template <typename... C>
struct IsVariant<std::variant<C...>> : std::true_type {};

template <typename T>
struct IsList : std::false_type {};
template <typename T>
struct IsList<std::vector<T>> : std::true_type {};
template <>
struct IsList<Bytes> : std::false_type {};  // bytes are a value of their own

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <typename T>
struct IsArray : std::false_type {};
template <typename T, std::size_t N>
struct IsArray<std::array<T, N>> : std::true_type {};

template <typename T>
struct IsPair : std::false_type {};
template <typename A, typename B>
struct IsPair<std::pair<A, B>> : std::true_type {};

template <typename T>
struct IsResult : std::false_type {};
template <typename T, typename E>
struct IsResult<tl::expected<T, E>> : std::true_type {};

// The name of each tagged variant of the protocol: a variant is a type alias, which leaves no name
// to read. A variant missing here stops the build of vessa-wire (see type_name).
template <typename V>
inline constexpr std::string_view variant_name{};
template <> inline constexpr std::string_view variant_name<ToWindow> = "ToWindow";
template <> inline constexpr std::string_view variant_name<FromWindow> = "FromWindow";
template <> inline constexpr std::string_view variant_name<WindowCall> = "WindowCall";
template <> inline constexpr std::string_view variant_name<TextInputCall> = "TextInputCall";
template <> inline constexpr std::string_view variant_name<SystemBarsCall> = "SystemBarsCall";
template <> inline constexpr std::string_view variant_name<ViewCall> = "ViewCall";
template <> inline constexpr std::string_view variant_name<PromptCall> = "PromptCall";
template <> inline constexpr std::string_view variant_name<ViewReport> = "ViewReport";
template <> inline constexpr std::string_view variant_name<PromptPointerChange> = "PromptPointerChange";
template <> inline constexpr std::string_view variant_name<PromptReport> = "PromptReport";
template <> inline constexpr std::string_view variant_name<MacosTitleBar> = "MacosTitleBar";
template <> inline constexpr std::string_view variant_name<ViewError> = "ViewError";
template <> inline constexpr std::string_view variant_name<TextInputType> = "TextInputType";
template <> inline constexpr std::string_view variant_name<ItemCheck> = "ItemCheck";
template <> inline constexpr std::string_view variant_name<MenuEntryKind> = "MenuEntryKind";
template <> inline constexpr std::string_view variant_name<NotificationError> = "NotificationError";
template <> inline constexpr std::string_view variant_name<FileDialog> = "FileDialog";
template <> inline constexpr std::string_view variant_name<DialogError> = "DialogError";
template <> inline constexpr std::string_view variant_name<LaunchReason> = "LaunchReason";

// How a type is written in the catalogue and in error texts: "u64", "optional<Size>",
// "list<MenuEntry>", "[f64; 2]", a record's, variant's or enum's name.
template <typename T>
std::string type_name() {
    if constexpr (std::is_same_v<T, bool>) {
        return "bool";
    } else if constexpr (std::is_same_v<T, std::uint8_t>) {
        return "u8";
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        return "u32";
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        return "u64";
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return "i64";
    } else if constexpr (std::is_same_v<T, double>) {
        return "f64";
    } else if constexpr (std::is_same_v<T, std::string>) {
        return "text";
    } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
        return "path";
    } else if constexpr (std::is_same_v<T, Bytes>) {
        return "bytes";
    } else if constexpr (std::is_same_v<T, Duration>) {
        return "duration";
    } else if constexpr (std::is_same_v<T, SystemTime>) {
        return "time";
    } else if constexpr (std::is_same_v<T, ProgramId>) {
        return "ProgramId";
    } else if constexpr (std::is_same_v<T, ShortcutModifiers>) {
        return "ShortcutModifiers";
    } else if constexpr (WireEnum<T>) {
        return std::string(wire_type_name(T{}));
    } else if constexpr (Record<T>) {
        return std::string(T::wire.name);
    } else if constexpr (IsVariant<T>::value) {
        static_assert(!variant_name<T>.empty(), "every variant of the protocol has a name in variant_name");
        return std::string(variant_name<T>);
    } else if constexpr (IsList<T>::value) {
        return fmt::format("list<{}>", type_name<typename T::value_type>());
    } else if constexpr (IsOptional<T>::value) {
        return fmt::format("optional<{}>", type_name<typename T::value_type>());
    } else if constexpr (IsArray<T>::value) {
        return fmt::format("[{}; {}]", type_name<typename T::value_type>(), std::tuple_size_v<T>);
    } else if constexpr (IsPair<T>::value) {
        return fmt::format("({}, {})", type_name<typename T::first_type>(), type_name<typename T::second_type>());
    } else if constexpr (IsResult<T>::value) {
        std::string success = "()";
        if constexpr (!std::is_void_v<typename T::value_type>) success = type_name<typename T::value_type>();
        return fmt::format("result<{}, {}>", success, type_name<typename T::error_type>());
    } else {
        static_assert(sizeof(T) == 0, "a wire type that vessa-wire does not know");
    }
}

// Calls `each(Field)` for every field of record T, in wire order.
template <Record T, typename Each>
void for_each_field(Each&& each) {
    std::apply([&](auto... fields) { (each(fields), ...); }, T::wire.fields);
}

template <Record T>
constexpr std::size_t field_count = std::tuple_size_v<decltype(T::wire.fields)>;

}  // namespace vessa_wire
