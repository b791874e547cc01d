#pragma once

// The property both decoder fuzzers check beyond the sanitizers: whatever decodes re-encodes, the
// bytes decode to an equal value, and encoding that value again gives the same bytes.

#include <cstdio>
#include <cstdlib>
#include <span>

#include "encoding.h"

namespace vessa_window_messages::fuzz {

[[noreturn]] inline void broken(const char* what, const std::string& form) {
    std::fprintf(stderr, "round trip broken: %s\nvalue: %s\n", what, form.c_str());
    std::abort();
}

template <typename Decode>
int check_round_trip(const std::uint8_t* data, std::size_t size, Decode decode) {
    auto first = decode(std::span<const std::uint8_t>(data, size));
    if (!first) {
        // Every error has its one line.
        if (describe(first.error()).empty()) broken("an error without a description", "");
        return 0;
    }
    std::string form = debug_form(*first);
    auto bytes = encode(*first);
    if (!bytes) broken("a decoded message does not encode", form);
    auto second = decode(*bytes);
    if (!second) broken("its encoding does not decode", form);
    if (!wire_equal(*first, *second)) broken("its encoding decodes to another value", form);
    auto again = encode(*second);
    if (!again || *again != *bytes) broken("encoding it twice gives other bytes", form);
    return 0;
}

}  // namespace vessa_window_messages::fuzz
