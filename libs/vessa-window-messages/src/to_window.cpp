#include "to_window.h"

namespace vessa_window_messages {

tl::expected<Bytes, WireError> encode(const ToWindow& message) { return encode<ToWindow>(message); }

tl::expected<ToWindow, WireError> decode_to_window(std::span<const std::uint8_t> bytes) {
    return decode<ToWindow>(bytes);
}

std::string debug_form(const ToWindow& message) { return debug_form<ToWindow>(message); }

bool wire_equal(const ToWindow& a, const ToWindow& b) { return wire_equal<ToWindow>(a, b); }

}  // namespace vessa_window_messages
