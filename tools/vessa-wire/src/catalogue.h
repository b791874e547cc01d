#pragma once

#include <string>

namespace vessa_wire {

// The protocol written down from its declarations, in Markdown: a short introduction to the
// encoding, the handshake and the bootstrap name, then every message of both directions and every
// type they carry (case numbers, fields in wire order) and the texts a decoder fails with.
// docs/protocol.md is exactly this text.
[[nodiscard]] std::string catalogue();

}  // namespace vessa_wire
