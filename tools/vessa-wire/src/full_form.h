/*
 * Walks a protocol value by its shape, chosen at compile time, and appends text to one string
 * passed down through the recursion. Variants, containers and records are opened here, and values
 * of other types are left to debug_into. full_form starts the walk with an empty string and
 * returns it.
 */
#pragma once

// The debug form with nothing hidden: what `vessa-wire decode --full` prints. It reads as the
// log's form does, but a record that hides the user's content in logs (key characters, editing
// values, reply texts) shows every field.

#include <string>

#include "wire_kinds.h"

namespace vessa_wire {

template <typename T>
void full_form_into(std::string& out, const T& value) {
    if constexpr (IsVariant<T>::value) {
        std::visit([&](const auto& c) { full_form_into(out, c); }, value);
    } else if constexpr (IsOptional<T>::value) {
        if (!value) {
            out += "None";
            return;
        }
        out += "Some(";
        full_form_into(out, *value);
        out += ')';
    } else if constexpr (IsList<T>::value || IsArray<T>::value) {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ", ";
            first = false;
            full_form_into(out, element);
        }
        out += ']';
    } else if constexpr (IsPair<T>::value) {
        out += '(';
        full_form_into(out, value.first);
        out += ", ";
        full_form_into(out, value.second);
        out += ')';
    } else if constexpr (IsResult<T>::value) {
        if (!value) {
            // Each branch writes only its opening, since the closing parenthesis after the three
            // is shared. A success without a value therefore reads Ok(()).
            out += "Err(";
            full_form_into(out, value.error());
        } else if constexpr (std::is_void_v<typename T::value_type>) {
            out += "Ok(()";
        } else {
            out += "Ok(";
            full_form_into(out, *value);
        }
        out += ')';
    } else if constexpr (Record<T>) {
        out += T::wire.name;
        // A record with no fields is its name alone, so it has to leave before the brackets are
        // written.
        if constexpr (field_count<T> == 0) return;
        out += T::wire.wraps ? "(" : " { ";
        bool first = true;
        for_each_field<T>([&](auto field) {
            if (!first) out += ", ";
            first = false;
            // A field with an empty name prints its value alone, as Name(5) rather than Name(: 5).
            if (!field.name.empty()) {
                out += field.name;
                out += ": ";
            }
            full_form_into(out, value.*field.member);
        });
        out += T::wire.wraps ? ")" : " }";
    } else {
        debug_into(out, value);
    }
}

template <typename T>
std::string full_form(const T& value) {
    std::string out;
    full_form_into(out, value);
    return out;
}

}  // namespace vessa_wire
