#pragma once

#include <mach/message.h>

namespace vessa_peer {

// The window protocol version that this service speaks: the message id of every message.
inline constexpr mach_msg_id_t protocol_version = 9;

}  // namespace vessa_peer
