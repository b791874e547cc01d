// mach_msg, mach_msg_destroy and mach_vm_deallocate.

#include "messages.h"

#include <mach/mach.h>

#include "out_of_line.h"
#include "wire.h"

using namespace mach;

namespace {

// Releases a right that a message carries, by its disposition.
void destroy_port(mach_port_name_t name, unsigned disposition) {
    // A null or dead name stands for no right, so nothing is released.
    if (!MACH_PORT_VALID(name)) return;
    switch (disposition) {
    case MACH_MSG_TYPE_MOVE_SEND:
    case MACH_MSG_TYPE_MOVE_SEND_ONCE:
        mach_port_deallocate(mach_task_self(), name);
        break;
    case MACH_MSG_TYPE_MOVE_RECEIVE:
        // Taking the single receive reference away ends the whole port, not just a count.
        mach_port_mod_refs(mach_task_self(), name, MACH_PORT_RIGHT_RECEIVE, -1);
        break;
    default:  // a copy or a right still to be made: the message holds nothing
        break;
    }
}

}  // namespace

// Sends first, then receives into the same buffer. A failed send returns at once, so the receive
// never starts and the buffer is not overwritten by one. With neither option bit set the call
// succeeds and does nothing.
extern "C" mach_msg_return_t mach_msg(mach_msg_header_t* msg, mach_msg_option_t option, mach_msg_size_t send_size,
                                      mach_msg_size_t rcv_size, mach_port_name_t rcv_name, mach_msg_timeout_t timeout,
                                      mach_port_name_t) {
    if (option & MACH_SEND_MSG) {
        if (mach_msg_return_t sent = send_message(msg, option, send_size, timeout); sent != MACH_MSG_SUCCESS) {
            return sent;
        }
    }
    if (option & MACH_RCV_MSG) return receive_message(msg, option, rcv_size, rcv_name, timeout);
    return MACH_MSG_SUCCESS;
}

extern "C" void mach_msg_destroy(mach_msg_header_t* msg) {
    mach_msg_bits_t bits = msg->msgh_bits;
    destroy_port(msg->msgh_remote_port, MACH_MSGH_BITS_REMOTE(bits));
    if (!(bits & MACH_MSGH_BITS_COMPLEX)) return;
    auto* bytes = reinterpret_cast<uint8_t*>(msg);
    size_t size = msg->msgh_size;
    size_t at = header_size + sizeof(mach_msg_body_t);
    // Too short to hold a descriptor count. Past this check `at` never exceeds `size`, so the
    // subtractions below cannot wrap.
    if (size < at) return;
    uint32_t count = load32(bytes + header_size);
    // The count is the message's own claim, so the walk also stops when fewer bytes remain than a
    // port descriptor takes; the region branch checks for its own size.
    for (uint32_t i = 0; i < count && size - at >= port_descriptor_size; ++i) {
        uint8_t type = bytes[at + descriptor_type_at];
        if (type == MACH_MSG_PORT_DESCRIPTOR) {
            destroy_port(load32(bytes + at), bytes[at + port_disposition_at]);
            at += port_descriptor_size;
        } else {
            if (size - at < ool_descriptor_size) return;
            uint32_t region_size = load32(bytes + at + ool_size_at);
            uint64_t address = load64(bytes + at);
            // Whatever was handed out goes back, whatever size the descriptor says.
            if (is_region(type) && (address != 0 || region_size > 0)) {
                // Regions that were handed out are found by address alone; the size matters only
                // for other memory, which is unmapped by length.
                mach_vm_deallocate(mach_task_self(), address, region_size);
            }
            at += ool_descriptor_size;
        }
    }
}

// Works on the calling task only; a region's address is its key in the table that
// deallocate_region searches.
extern "C" kern_return_t mach_vm_deallocate(vm_map_t target, mach_vm_address_t address, mach_vm_size_t size) {
    if (target != mach_task_self()) return KERN_INVALID_TASK;
    return deallocate_region(reinterpret_cast<void*>(address), size);
}
