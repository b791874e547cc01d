// Sending: a message becomes one datagram on the destination's queue, its rights and regions file
// descriptors beside it. A send with a time-out of 0 is one non-blocking sendmsg.

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "messages.h"
#include "out_of_line.h"
#include "task.h"
#include "wire.h"

namespace mach {
namespace {

struct PortItem {
    uint32_t offset;
    mach_port_name_t name;
    uint8_t disposition;
};

struct RegionItem {
    uint32_t offset;
    void* address;
    uint32_t size;
    bool deallocate;
    Staged staged;
};

// A right that the message names, as the task holds it.
struct Carried {
    SharedFd sender;
};

mach_msg_return_t send_error(int error) {
    switch (error) {
    case EAGAIN: return MACH_SEND_TIMED_OUT;
    case EMSGSIZE: return MACH_SEND_TOO_LARGE;
    case ENOBUFS:
    case ENOMEM:
    case ETOOMANYREFS: return MACH_SEND_NO_BUFFER;
    default: return MACH_SEND_INVALID_DEST;  // the receiver is gone (EPIPE, ECONNRESET, ...)
    }
}

// Sends on `fd`, waiting as the options say: not at all, up to `timeout` milliseconds, or until
// the queue has room.
int send_datagram(int fd, const msghdr& message, mach_msg_option_t option, mach_msg_timeout_t timeout) {
    bool bounded = (option & MACH_SEND_TIMEOUT) != 0;
    std::chrono::steady_clock::time_point deadline;  // read only when there is one to wait for
    size_t length = 0;
    for (size_t i = 0; i < message.msg_iovlen; ++i) length += message.msg_iov[i].iov_len;
    while (true) {
        int flags = MSG_NOSIGNAL | (bounded ? MSG_DONTWAIT : 0);
        ssize_t sent = ::sendmsg(fd, &message, flags);
        // A message goes whole or not at all: part of one is not a message.
        if (sent >= 0) return static_cast<size_t>(sent) == length ? 0 : EPIPE;
        int error = errno;
        // As many descriptors are in flight as this user may have: full, as waiting would not help.
        if (error == ETOOMANYREFS) return EAGAIN;
        if (error == EINTR) continue;
        if (error != EAGAIN || !bounded || timeout == 0) return error;
        if (deadline == std::chrono::steady_clock::time_point{}) {
            deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return EAGAIN;
        pollfd room{fd, POLLOUT, 0};
        ::poll(&room, 1, static_cast<int>(left.count()));
    }
}

}  // namespace

mach_msg_return_t send_message(mach_msg_header_t* msg, mach_msg_option_t option, mach_msg_size_t send_size,
                               mach_msg_timeout_t timeout) {
    if (msg == nullptr || send_size < header_size || send_size % 4 != 0) return MACH_SEND_MSG_TOO_SMALL;
    if (send_size > max_message_size) return MACH_SEND_TOO_LARGE;
    auto* bytes = reinterpret_cast<uint8_t*>(msg);
    mach_msg_bits_t bits = msg->msgh_bits;
    unsigned remote_disposition = MACH_MSGH_BITS_REMOTE(bits);
    if (msg->msgh_local_port != MACH_PORT_NULL || MACH_MSGH_BITS_LOCAL(bits) != 0) return MACH_SEND_INVALID_REPLY;
    if (msg->msgh_voucher_port != MACH_PORT_NULL) return MACH_SEND_INVALID_VOUCHER;
    if (remote_disposition != MACH_MSG_TYPE_COPY_SEND && remote_disposition != MACH_MSG_TYPE_MOVE_SEND) {
        return MACH_SEND_INVALID_HEADER;
    }

    // The descriptors, within the message.
    std::vector<PortItem> ports;
    std::vector<RegionItem> regions;
    size_t head = header_size;
    bool complex = (bits & MACH_MSGH_BITS_COMPLEX) != 0;
    if (complex) {
        if (send_size < head + sizeof(mach_msg_body_t)) return MACH_SEND_MSG_TOO_SMALL;
        uint32_t count = load32(bytes + head);
        if (count > max_descriptors) return MACH_SEND_TOO_LARGE;
        head += sizeof(mach_msg_body_t);
        for (uint32_t i = 0; i < count; ++i) {
            if (send_size - head < port_descriptor_size) return MACH_SEND_MSG_TOO_SMALL;
            uint8_t type = bytes[head + descriptor_type_at];
            if (type == MACH_MSG_PORT_DESCRIPTOR) {
                uint8_t disposition = bytes[head + port_disposition_at];
                if (disposition != MACH_MSG_TYPE_MOVE_SEND && disposition != MACH_MSG_TYPE_COPY_SEND) {
                    return MACH_SEND_INVALID_RIGHT;
                }
                ports.push_back({static_cast<uint32_t>(head), load32(bytes + head), disposition});
                head += port_descriptor_size;
            } else if (is_region(type)) {
                if (send_size - head < ool_descriptor_size) return MACH_SEND_MSG_TOO_SMALL;
                uint64_t address = load64(bytes + head);
                uint32_t size = load32(bytes + head + ool_size_at);
                if (size > max_region_size) return MACH_SEND_TOO_LARGE;
                if (address == 0 && size != 0) return MACH_SEND_INVALID_MEMORY;
                regions.push_back({static_cast<uint32_t>(head), reinterpret_cast<void*>(address), size,
                                   bytes[head + 8] != 0, {}});
                head += ool_descriptor_size;
            } else {
                return MACH_SEND_INVALID_TYPE;
            }
        }
    }

    // The rights, as this task holds them now.
    Task& t = task();
    SharedFd destination;
    ino_t destination_inode = 0;
    std::vector<SharedFd> fds;
    {
        std::lock_guard lock(t.lock);
        Right* remote = find(t, msg->msgh_remote_port);
        if (remote == nullptr || remote->send_refs == 0) return MACH_SEND_INVALID_DEST;
        destination = remote->send;
        destination_inode = remote->send_inode;
        // How many references each name gives up, so that no name moves more than it holds.
        std::vector<std::pair<mach_port_name_t, mach_port_urefs_t>> moves;
        if (remote_disposition == MACH_MSG_TYPE_MOVE_SEND) moves.emplace_back(msg->msgh_remote_port, 1);
        for (const PortItem& port : ports) {
            if (port.name == MACH_PORT_NULL) continue;
            Right* right = find(t, port.name);
            if (right == nullptr || right->send_refs == 0) return MACH_SEND_INVALID_RIGHT;
            if (port.disposition == MACH_MSG_TYPE_MOVE_SEND) {
                auto it = std::find_if(moves.begin(), moves.end(), [&](auto& m) { return m.first == port.name; });
                mach_port_urefs_t moved = it == moves.end() ? 1 : ++it->second;
                if (it == moves.end()) moves.emplace_back(port.name, 1);
                if (moved > right->send_refs) return MACH_SEND_INVALID_RIGHT;
            }
            fds.push_back(right->send);
        }
    }
    // What the regions already sent to the destination hold counts toward its queue's limit.
    bool held_full = false;
    auto stage_one = [&](const void* address, size_t size, Staged& staged) {
        kern_return_t kr = stage(destination_inode, address, size, staged);
        if (kr == KERN_NO_SPACE) held_full = true;
        return kr == KERN_SUCCESS || kr == KERN_NO_SPACE;
    };
    const size_t body_size = send_size - head;
    Staged body;  // a long body, apart from the datagram
    bool staged_all = true;
    for (RegionItem& region : regions) {
        if (region.size == 0) continue;
        staged_all = stage_one(region.address, region.size, region.staged);
        if (!staged_all || held_full) break;
    }
    if (staged_all && !held_full && body_size > body_in_datagram_limit) {
        staged_all = stage_one(bytes + head, body_size, body);
    }
    if (!staged_all) {
        for (RegionItem& staged : regions) unstage(staged.staged);
        unstage(body);
        return MACH_SEND_NO_BUFFER;
    }

    // The datagram: the head rewritten, the body as it is.
    uint8_t head_bytes[header_size + sizeof(mach_msg_body_t) + max_descriptors * ool_descriptor_size];
    std::memcpy(head_bytes, bytes, head);
    store32(head_bytes + offsetof(mach_msg_header_t, msgh_size), send_size);
    store32(head_bytes + offsetof(mach_msg_header_t, msgh_remote_port), 0);
    int slots[max_descriptors];
    size_t slot_count = 0;
    for (size_t i = 0, carried = 0; i < ports.size(); ++i) {
        uint32_t slot = 0;
        if (ports[i].name != MACH_PORT_NULL) {
            slots[slot_count++] = fds[carried++]->get();
            slot = static_cast<uint32_t>(slot_count);
        }
        store32(head_bytes + ports[i].offset, slot);
        head_bytes[ports[i].offset + port_disposition_at] = MACH_MSG_TYPE_PORT_SEND;
    }
    for (RegionItem& region : regions) {
        uint64_t slot = 0;
        if (region.staged.segment) {
            slots[slot_count++] = region.staged.fd();
            slot = slot_count;
        }
        store64(head_bytes + region.offset, slot);
        head_bytes[region.offset + 8] = 0;
    }
    if (body.segment) {
        slots[slot_count++] = body.fd();
        store32(head_bytes + offsetof(mach_msg_header_t, msgh_voucher_port), static_cast<uint32_t>(slot_count));
    }
    iovec parts[2] = {{head_bytes, head}, {bytes + head, body.segment ? 0 : body_size}};
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(int) * max_descriptors)];
    msghdr datagram{};
    datagram.msg_iov = parts;
    datagram.msg_iovlen = parts[1].iov_len > 0 ? 2 : 1;
    if (slot_count > 0) {
        datagram.msg_control = control;
        datagram.msg_controllen = CMSG_SPACE(sizeof(int) * slot_count);
        cmsghdr* rights = CMSG_FIRSTHDR(&datagram);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int) * slot_count);
        std::memcpy(CMSG_DATA(rights), slots, sizeof(int) * slot_count);
    }

    int error = held_full ? EAGAIN : send_datagram(destination->get(), datagram, option, timeout);
    if (error != 0 && error != EAGAIN) forget_destination(destination_inode);
    if (error == 0 && (remote_disposition == MACH_MSG_TYPE_MOVE_SEND || !ports.empty())) {
        // The moved rights travel with the message; copies and this task's own references stay.
        std::lock_guard lock(t.lock);
        auto give_up = [&](mach_port_name_t name) {
            if (Right* right = find(t, name); right != nullptr && right->send_refs > 0) release_send(t, name, *right);
        };
        if (remote_disposition == MACH_MSG_TYPE_MOVE_SEND) give_up(msg->msgh_remote_port);
        for (const PortItem& port : ports) {
            if (port.name != MACH_PORT_NULL && port.disposition == MACH_MSG_TYPE_MOVE_SEND) give_up(port.name);
        }
    }
    // The body stays in the caller's message whatever happened.
    if (error == 0) {
        sent(body);
    } else {
        unstage(body);
    }
    if (error == 0 || error != EAGAIN) {
        for (RegionItem& region : regions) {
            if (error != 0) {
                unstage(region.staged);
            } else {
                sent(region.staged);  // the receiver gives the copy back
                if (region.deallocate) deallocate_region(region.address, region.size);
            }
        }
        return error == 0 ? MACH_MSG_SUCCESS : send_error(error);
    }

    // A full queue: the message comes back to the caller carrying its rights and regions, as a
    // received one would, for mach_msg_destroy or another try.
    for (RegionItem& region : regions) {
        void* copy = region.staged.segment ? hand_back(region.staged)
                     : region.size > 0        ? copy_out(region.address, region.size)
                                              : nullptr;
        if (region.deallocate) deallocate_region(region.address, region.size);
        store64(bytes + region.offset, reinterpret_cast<uint64_t>(copy));
        if (copy == nullptr) store32(bytes + region.offset + ool_size_at, 0);
    }
    std::lock_guard lock(t.lock);
    auto keep_copy = [&](mach_port_name_t name) {
        if (Right* right = find(t, name); right != nullptr && right->send_refs > 0 && right->send_refs < UINT32_MAX) {
            ++right->send_refs;
        }
    };
    if (remote_disposition == MACH_MSG_TYPE_COPY_SEND) keep_copy(msg->msgh_remote_port);
    msg->msgh_bits = (bits & ~MACH_MSGH_BITS_REMOTE_MASK) | MACH_MSG_TYPE_PORT_SEND;
    for (const PortItem& port : ports) {
        if (port.name != MACH_PORT_NULL && port.disposition == MACH_MSG_TYPE_COPY_SEND) keep_copy(port.name);
        bytes[port.offset + port_disposition_at] = MACH_MSG_TYPE_PORT_SEND;
    }
    return MACH_SEND_TIMED_OUT;
}

}  // namespace mach
