#pragma once

// A message as it travels in a queue: the bytes of the message itself, with every right and region
// replaced by the number of the descriptor that carries it (counted from 1 in the order of the
// SCM_RIGHTS array; 0 for none), the header's ports cleared, and the rights and regions beside it
// as file descriptors. A body longer than body_in_datagram_limit travels apart, in a region whose
// number takes the header's voucher field: the datagram then ends with the descriptors, and
// msgh_size still counts the whole message. So every datagram is small, and a queue holds as many
// large messages as small ones. What arrives from another process is checked here before any of
// it is used.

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

// The longest body that travels inside the datagram itself.
constexpr size_t body_in_datagram_limit = 1024;

struct WireDescriptor {
    uint32_t offset;  // of the descriptor in the message
    uint8_t type;     // MACH_MSG_PORT_DESCRIPTOR or a region
    uint32_t slot;    // 1 + the index of its descriptor in the fd array, or 0
    uint32_t size;    // of a region
};

// A body that travels apart: the number of its region's descriptor (0 for none) and its size.
struct WireBody {
    uint32_t slot = 0;
    uint32_t size = 0;
};

// Checks a datagram against the number of file descriptors that came with it: a whole header
// whose size is the datagram's (or, with a body apart, the datagram's and the body's), descriptors
// that lie within it, each naming a file descriptor of its own, and every file descriptor named.
// Fills `descriptors` and `body` and returns true when it is sound.
bool check_datagram(std::span<const uint8_t> datagram, size_t fd_count, std::vector<WireDescriptor>& descriptors,
                    WireBody& body);

// The size of the message that a checked datagram carries.
inline size_t message_size(size_t datagram_length, const WireBody& body) { return datagram_length + body.size; }

}  // namespace mach
