/*
 * Forwards to the generic codec; the explicit <FromWindow> selects the template, because a plain
 * encode(message) would choose the function being defined and recurse without end.
 */
#include "from_window.h"

namespace vessa_window_messages {

tl::expected<Bytes, WireError> encode(const FromWindow& message) { return encode<FromWindow>(message); }

tl::expected<FromWindow, WireError> decode_from_window(std::span<const std::uint8_t> bytes) {
    return decode<FromWindow>(bytes);
}

std::string debug_form(const FromWindow& message) { return debug_form<FromWindow>(message); }

bool wire_equal(const FromWindow& a, const FromWindow& b) { return wire_equal<FromWindow>(a, b); }

}  // namespace vessa_window_messages
