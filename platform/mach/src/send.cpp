// Sending: a message goes into a free cell of the destination's ring and is queued there; its
// rights and regions follow as descriptors in one datagram that names the cell. A plain message to
// a receiver that is busy costs no system call; one to a receiver that sleeps, one send to wake it.

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#include "messages.h"
#include "out_of_line.h"
#include "ring.h"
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

using Clock = std::chrono::steady_clock;

// The moment a send that may wait gives up; none for a send that waits for ever.
std::optional<Clock::time_point> deadline_of(mach_msg_option_t option, mach_msg_timeout_t timeout) {
    if ((option & MACH_SEND_TIMEOUT) == 0) return std::nullopt;
    return Clock::now() + std::chrono::milliseconds(timeout);
}

bool waits(mach_msg_option_t option, mach_msg_timeout_t timeout) {
    return (option & MACH_SEND_TIMEOUT) == 0 || timeout > 0;
}

// Whether the receiving end of `sending_end` is gone.
bool receiver_gone(int sending_end) {
    pollfd state{sending_end, POLLOUT, 0};
    return ::poll(&state, 1, 0) == 1 && (state.revents & (POLLHUP | POLLERR)) != 0;
}

// Takes a free cell of the destination's ring, waiting as the options say: not at all, up to
// `timeout` milliseconds, or until one is free. EAGAIN when none is, EPIPE when the receiver is gone.
int take_cell(Ring& ring, int sending_end, mach_msg_option_t option, mach_msg_timeout_t timeout, uint32_t& cell,
              uint32_t& tag) {
    auto deadline = deadline_of(option, timeout);
    while (true) {
        if (ring.ended()) return EPIPE;
        cell = ring.take_free(tag);
        if (cell != no_cell) return 0;
        // A receiver that died without a word leaves a full ring behind: that is no full queue.
        if (receiver_gone(sending_end)) return EPIPE;
        if (!waits(option, timeout) || (deadline && Clock::now() >= *deadline)) return EAGAIN;
        // Nothing tells a sender that a cell came free: look again shortly.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// Sends the datagram that carries a message's descriptors, waiting for room as take_cell does.
int send_descriptors(int fd, DescriptorNote note, const int* slots, uint32_t count, mach_msg_option_t option,
                     mach_msg_timeout_t timeout) {
    iovec part{&note, sizeof note};
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(int) * max_descriptors)];
    msghdr datagram{};
    datagram.msg_iov = &part;
    datagram.msg_iovlen = 1;
    datagram.msg_control = control;
    datagram.msg_controllen = CMSG_SPACE(sizeof(int) * count);
    cmsghdr* rights = CMSG_FIRSTHDR(&datagram);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int) * count);
    std::memcpy(CMSG_DATA(rights), slots, sizeof(int) * count);
    auto deadline = deadline_of(option, timeout);
    while (true) {
        ssize_t sent = ::sendmsg(fd, &datagram, MSG_NOSIGNAL | MSG_DONTWAIT);
        // A datagram goes whole or not at all: part of one is not one.
        if (sent >= 0) return static_cast<size_t>(sent) == sizeof note ? 0 : EPIPE;
        int error = errno;
        // As many descriptors are in flight as this user may have: full, as waiting would not help.
        if (error == ETOOMANYREFS) return EAGAIN;
        if (error == EINTR) continue;
        if (error != EAGAIN || !waits(option, timeout)) return error;
        int wait_ms = -1;
        if (deadline) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0) return EAGAIN;
            wait_ms = static_cast<int>(left);
        }
        pollfd room{fd, POLLOUT, 0};
        ::poll(&room, 1, wait_ms);
    }
}

// Wakes a receiver that sleeps. A socket too full to take the wake-up holds some already.
int wake(int fd) {
    if (::send(fd, nullptr, 0, MSG_NOSIGNAL | MSG_DONTWAIT) >= 0) return 0;
    return errno == EAGAIN || errno == EINTR || errno == ENOBUFS ? 0 : errno;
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

    // The rights, as this task holds them now, and the destination's ring.
    Task& t = task();
    SharedFd destination;
    ino_t destination_inode = 0;
    std::shared_ptr<Ring> ring;
    std::vector<SharedFd> fds;
    while (true) {
        std::unique_lock lock(t.lock);
        Right* remote = find(t, msg->msgh_remote_port);
        if (remote == nullptr || remote->send_refs == 0) return MACH_SEND_INVALID_DEST;
        destination = remote->send;
        destination_inode = remote->send_inode;
        if (!remote->ring) {
            // The first send of this task on that sending end: the ring waits on its far side.
            lock.unlock();
            std::shared_ptr<Ring> adopted = Ring::adopt(take_offered_ring(destination->get()));
            if (!adopted) return MACH_SEND_INVALID_DEST;
            lock.lock();
            remote = find(t, msg->msgh_remote_port);
            if (remote != nullptr && remote->send == destination && !remote->ring) remote->ring = std::move(adopted);
            continue;
        }
        ring = remote->ring;
        if (!ring->map_payloads()) return MACH_SEND_NO_BUFFER;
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
        break;
    }
    // What the regions already sent to the destination hold counts toward its queue's limit.
    bool held_full = false;
    for (RegionItem& region : regions) {
        if (region.size == 0) continue;
        kern_return_t kr = stage(destination_inode, region.address, region.size, region.staged);
        if (kr == KERN_NO_SPACE) {
            held_full = true;
            break;
        }
        if (kr != KERN_SUCCESS) {
            for (RegionItem& staged : regions) unstage(staged.staged);
            return MACH_SEND_NO_BUFFER;
        }
    }

    int error = held_full ? EAGAIN : 0;
    uint32_t tag = 0;
    uint32_t cell = no_cell;
    if (error == 0) error = take_cell(*ring, destination->get(), option, timeout, cell, tag);
    if (error == 0) {
        // The message goes into the cell as it is, its rights and regions replaced by the numbers
        // of the descriptors that carry them.
        uint8_t* at = ring->payload(cell);
        std::memcpy(at, bytes, send_size);
        store32(at + offsetof(mach_msg_header_t, msgh_remote_port), 0);
        int slots[max_descriptors];
        uint32_t slot_count = 0;
        for (size_t i = 0, carried = 0; i < ports.size(); ++i) {
            uint32_t slot = 0;
            if (ports[i].name != MACH_PORT_NULL) {
                slots[slot_count++] = fds[carried++]->get();
                slot = slot_count;
            }
            store32(at + ports[i].offset, slot);
            at[ports[i].offset + port_disposition_at] = MACH_MSG_TYPE_PORT_SEND;
        }
        for (RegionItem& region : regions) {
            uint64_t slot = 0;
            if (region.staged.segment) {
                slots[slot_count++] = region.staged.fd();
                slot = slot_count;
            }
            store64(at + region.offset, slot);
            at[region.offset + 8] = 0;
        }
        CellHeader& header = ring->header(cell);
        header.length = send_size;
        header.fds = slot_count;
        header.tag = tag;
        if (!ring->push(cell)) {
            ring->give_free(cell);
            error = EAGAIN;  // a stack kept busy by others reads as full
        } else if (slot_count > 0) {
            // Queued first, so that the datagram wakes a receiver that finds the cell at once; one
            // that takes the cell before the datagram comes sets it aside until it does.
            (void)ring->wake_wanted();
            error = send_descriptors(destination->get(), DescriptorNote{cell, tag}, slots, slot_count, option, timeout);
            if (error != 0) {
                // The receiver holds the cell now: it drops it, and the message goes back to the caller.
                // Marked with the tag, so that a cell that came round again meanwhile is not hit.
                std::atomic_ref<uint32_t>(header.cancelled).store(~tag, std::memory_order_release);
                (void)wake(destination->get());
            }
        } else if (ring->wake_wanted()) {
            error = wake(destination->get());
        }
    }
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
