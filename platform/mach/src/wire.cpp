/*
 * Checks a message's bytes against the number of file descriptors that came with it, and in one
 * pass lists where each Mach descriptor lies and which file descriptor it names.
 */
#include "wire.h"

#include "task.h"

namespace mach {

// On false, `descriptors` may still hold the entries read before the failure.
bool check_message(std::span<const uint8_t> message, size_t fd_count, std::vector<WireDescriptor>& descriptors) {
    descriptors.clear();
    size_t length = message.size();
    if (length < header_size || length % 4 != 0 || length > max_message_size) return false;
    const uint8_t* bytes = message.data();
    if (load32(bytes + offsetof(mach_msg_header_t, msgh_size)) != length) return false;
    bool complex = (load32(bytes) & MACH_MSGH_BITS_COMPLEX) != 0;
    if (!complex) return fd_count == 0;

    if (length < header_size + sizeof(mach_msg_body_t)) return false;
    uint32_t count = load32(bytes + header_size);
    if (count > max_descriptors) return false;
    // Each file descriptor is named once; there are at most max_descriptors of them.
    bool named[max_descriptors] = {};
    size_t used = 0;
    size_t at = header_size + sizeof(mach_msg_body_t);
    descriptors.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        // `at` never passes `length`, as each step forward is checked first, so this unsigned
        // subtraction cannot wrap.
        if (length - at < port_descriptor_size) return false;
        uint8_t type = bytes[at + descriptor_type_at];
        WireDescriptor d{static_cast<uint32_t>(at), type, 0, 0};
        if (type == MACH_MSG_PORT_DESCRIPTOR) {
            if (bytes[at + port_disposition_at] != MACH_MSG_TYPE_PORT_SEND) return false;
            d.slot = load32(bytes + at);
            at += port_descriptor_size;
        } else if (is_region(type)) {
            if (length - at < ool_descriptor_size) return false;
            uint64_t slot = load64(bytes + at);
            // Checked at 64 bits, before the cast: 0x100000001 would otherwise be cut to slot 1.
            if (slot > max_descriptors) return false;
            d.slot = static_cast<uint32_t>(slot);
            d.size = load32(bytes + at + ool_size_at);
            // A region comes with its memfd exactly when it has bytes: an empty one names none.
            if ((d.slot == 0) != (d.size == 0)) return false;
            at += ool_descriptor_size;
        } else {
            return false;
        }
        // Slots count from 1, and 0 names no file descriptor, as for a null port.
        if (d.slot != 0) {
            if (d.slot > fd_count || d.slot > max_descriptors || named[d.slot - 1]) return false;
            named[d.slot - 1] = true;
            ++used;
        }
        descriptors.push_back(d);
    }
    // No slot repeats, so equal counts mean every file descriptor is named: with two, slots 1 and
    // 2 pass, 1 and 0 fail.
    return used == fd_count;
}

}  // namespace mach
