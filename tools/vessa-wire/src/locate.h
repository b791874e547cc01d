#pragma once

// Where a message stops being readable: the byte offset of the value that failed, the field that
// value belongs to, and the failure. The walk reads the same parts in the same order as the codec
// (wire.h), each scalar with the codec's own reader, so it fails where and as the codec does.

#include <algorithm>
#include <optional>
#include <span>
#include <string>

#include "wire_kinds.h"

namespace vessa_wire {

struct Failure {
    std::size_t offset = 0;  // of the value that could not be read
    std::string field;       // "OpenWindow.config.title", the message's case first
    std::string type;        // the failed value's type, as the catalogue writes it
    WireError error = WireError::UnexpectedEnd;
};

class Locator {
public:
    explicit Locator(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // Walks one T from the current offset; false once anything failed.
    template <typename T>
    bool walk(const std::string& field) {
        if (failure_) return false;
        if constexpr (IsVariant<T>::value) {
            std::size_t start = at_;
            auto index = scalar<std::uint32_t>(field, type_name<T>() + " case");
            if (failure_) return false;
            if (index >= std::variant_size_v<T>) return fail(start, field, type_name<T>() + " case", WireError::UnknownCase);
            walk_case<T>(index, field, std::make_index_sequence<std::variant_size_v<T>>{});
        } else if constexpr (IsOptional<T>::value) {
            bool present = read(field, type_name<T>() + " tag", [](Reader& r) { return r.flag(WireError::BadOptionTag); });
            if (present) walk<typename T::value_type>(field);
        } else if constexpr (IsList<T>::value) {
            std::size_t start = at_;
            auto count = scalar<std::uint64_t>(field, type_name<T>() + " count");
            if (failure_) return false;
            // As the codec does: a count that the bytes left cannot hold fails before any element.
            if (count > (bytes_.size() - at_) / std::max<std::size_t>(1, Wire<typename T::value_type>::min_size)) {
                return fail(start, field, type_name<T>() + " count", WireError::UnexpectedEnd);
            }
            for (std::uint64_t i = 0; i < count && !failure_; ++i) {
                walk<typename T::value_type>(field + "[" + std::to_string(i) + "]");
            }
        } else if constexpr (IsArray<T>::value) {
            for (std::size_t i = 0; i < std::tuple_size_v<T>; ++i) {
                walk<typename T::value_type>(field + "[" + std::to_string(i) + "]");
            }
        } else if constexpr (IsPair<T>::value) {
            walk<typename T::first_type>(field + "[0]") && walk<typename T::second_type>(field + "[1]");
        } else if constexpr (IsResult<T>::value) {
            std::size_t start = at_;
            auto index = scalar<std::uint32_t>(field, type_name<T>() + " case");
            if (failure_) return false;
            if (index > 1) return fail(start, field, type_name<T>() + " case", WireError::UnknownCase);
            if (index == 1) {
                walk<typename T::error_type>(field + ".Err");
            } else if constexpr (!std::is_void_v<typename T::value_type>) {
                walk<typename T::value_type>(field + ".Ok");
            }
        } else if constexpr (Record<T>) {
            for_each_field<T>([&](auto f) {
                walk<typename decltype(f)::Type>(f.name.empty() ? field : field + "." + std::string(f.name));
            });
        } else {
            scalar<T>(field, type_name<T>());
        }
        return !failure_;
    }

    [[nodiscard]] const std::optional<Failure>& failure() const { return failure_; }

private:
    template <typename V, std::size_t... I>
    void walk_case(std::uint32_t index, const std::string& field, std::index_sequence<I...>) {
        auto one = [&]<std::size_t N>(std::integral_constant<std::size_t, N>) {
            using Case = std::variant_alternative_t<N, V>;
            if (index == N) walk<Case>(field.empty() ? std::string(Case::wire.name) : field + "." + std::string(Case::wire.name));
        };
        (one(std::integral_constant<std::size_t, I>{}), ...);
    }

    template <typename T>
    T scalar(const std::string& field, const std::string& type) {
        return read(field, type, [](Reader& r) { return Wire<T>::decode(r); });
    }

    // One value read by the codec's reader at the current offset.
    template <typename Read>
    auto read(const std::string& field, const std::string& type, Read&& one) {
        Reader reader(bytes_.subspan(at_));
        auto value = one(reader);
        if (reader.failed()) {
            fail(at_, field, type, reader.error());
        } else {
            at_ = bytes_.size() - reader.remaining();
        }
        return value;
    }

    bool fail(std::size_t offset, const std::string& field, const std::string& type, WireError error) {
        if (!failure_) failure_ = Failure{offset, field, type, error};
        return false;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    std::optional<Failure> failure_;
};

// Where decoding a T from `bytes` fails, or nothing when the walk reads it whole.
template <typename T>
std::optional<Failure> locate_failure(std::span<const std::uint8_t> bytes) {
    Locator locator(bytes);
    locator.walk<T>("");
    return locator.failure();
}

}  // namespace vessa_wire
