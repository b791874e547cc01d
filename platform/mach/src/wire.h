#pragma once

// A message as it waits in a cell of a port's ring: the bytes of the message itself, with every
// right and region replaced by the number of the descriptor that carries it (counted from 1 in the
// order of the SCM_RIGHTS array of the message's datagram; 0 for none) and the header's remote
// port cleared; the rights and regions travel as file descriptors in that datagram. What another
// process wrote is checked here, in the receiver's own copy, before any of it is used.

#include <mach/message.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace mach {

constexpr size_t header_size = sizeof(mach_msg_header_t);
constexpr size_t port_descriptor_size = sizeof(mach_msg_port_descriptor_t);
constexpr size_t ool_descriptor_size = sizeof(mach_msg_ool_descriptor_t);
static_assert(header_size == 24 && port_descriptor_size == 12 && ool_descriptor_size == 16);
static_assert(sizeof(mach_msg_audit_trailer_t) == 52);

// Offsets within a descriptor.
constexpr size_t descriptor_type_at = 11;        // both forms
constexpr size_t port_disposition_at = 10;
constexpr size_t ool_size_at = 12;

inline uint32_t load32(const uint8_t* at) {
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}
inline uint64_t load64(const uint8_t* at) {
    uint64_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}
inline void store32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, sizeof value); }
inline void store64(uint8_t* at, uint64_t value) { std::memcpy(at, &value, sizeof value); }

inline bool is_region(uint8_t type) { return type == MACH_MSG_OOL_DESCRIPTOR || type == MACH_MSG_OOL_VOLATILE_DESCRIPTOR; }

struct WireDescriptor {
    uint32_t offset;  // of the descriptor in the message
    uint8_t type;     // MACH_MSG_PORT_DESCRIPTOR or a region
    uint32_t slot;    // 1 + the index of its descriptor in the fd array, or 0
    uint32_t size;    // of a region
};

// Checks a message against the number of file descriptors that came with it: a whole header whose
// size is the message's, descriptors that lie within it, each naming a file descriptor of its own,
// and every file descriptor named. Fills `descriptors` and returns true when it is sound.
bool check_message(std::span<const uint8_t> message, size_t fd_count, std::vector<WireDescriptor>& descriptors);

}  // namespace mach
