// Receiving: one blocking recvmsg straight into the caller's buffer, with a buffer of this thread
// behind it for a datagram too large to fit, which then waits in the port for a larger buffer.

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "messages.h"
#include "out_of_line.h"
#include "task.h"
#include "wire.h"

namespace mach {
namespace {

constexpr size_t no_senders_size = 36;  // header, NDR record, make-send count

mach_msg_size_t trailer_size(unsigned elements) {
    switch (elements) {
    case MACH_RCV_TRAILER_NULL: return 8;
    case MACH_RCV_TRAILER_SEQNO: return 12;
    case MACH_RCV_TRAILER_SENDER: return 20;
    default: return 52;
    }
}

// What recvmsg brought.
struct Arrival {
    ssize_t length = 0;
    int flags = 0;
    std::vector<Fd> fds;
    bool has_sender = false;
    ucred sender{};
};

uint8_t* overflow_buffer() {
    thread_local std::unique_ptr<uint8_t[]> buffer;
    if (!buffer) buffer.reset(new uint8_t[max_message_size]);
    return buffer.get();
}

Arrival receive_datagram(int fd, uint8_t* room, size_t room_size, int flags) {
    uint8_t* overflow = room_size < max_message_size ? overflow_buffer() : nullptr;
    iovec parts[2] = {{room, room_size}, {overflow, overflow ? max_message_size : 0}};
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(int) * max_descriptors) + CMSG_SPACE(sizeof(ucred))];
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = overflow ? 2 : 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    Arrival arrival;
    arrival.length = ::recvmsg(fd, &message, flags | MSG_CMSG_CLOEXEC);
    if (arrival.length < 0) return arrival;
    arrival.flags = message.msg_flags;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET) continue;
        if (c->cmsg_type == SCM_RIGHTS) {
            size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int received;
                std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
                arrival.fds.emplace_back(received);
            }
        } else if (c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
            std::memcpy(&arrival.sender, CMSG_DATA(c), sizeof(ucred));
            arrival.has_sender = true;
        }
    }
    return arrival;
}

void write_trailer(uint8_t* at, mach_msg_size_t size, mach_port_seqno_t seqno, const ucred& sender) {
    mach_msg_audit_trailer_t trailer{};
    trailer.msgh_trailer_type = MACH_MSG_TRAILER_FORMAT_0;
    trailer.msgh_trailer_size = size;
    trailer.msgh_seqno = seqno;
    trailer.msgh_sender = {{sender.uid, sender.gid}};
    trailer.msgh_audit = {{sender.uid, sender.uid, sender.gid, sender.uid, sender.gid,
                           static_cast<unsigned>(sender.pid), 0, 0}};
    std::memcpy(at, &trailer, size);
}

// Turns a checked datagram in the caller's buffer, which has room for its whole message, into a
// received message: a body apart is copied in behind the datagram, the rights get names in this
// task and the regions are mapped. False when its regions are unfit: it is then dropped.
bool deliver(uint8_t* bytes, size_t length, std::span<Fd> fds, const std::vector<WireDescriptor>& descriptors,
             const WireBody& body, const ucred& sender, mach_port_name_t port_name, Port& port,
             mach_msg_size_t trailer) {
    if (body.slot != 0) {
        int fd = fds[body.slot - 1].get();
        void* apart = fit_region(fd, body.size) ? map_region(fd, body.size) : nullptr;
        if (apart == nullptr) return false;
        std::memcpy(bytes + length, apart, body.size);
        deallocate_region(apart, body.size);
        length += body.size;
    }
    // What each descriptor brought, checked before anything is named or mapped.
    const size_t count = descriptors.size();
    ino_t inodes[max_descriptors];
    bool known[max_descriptors];
    void* mapped[max_descriptors];
    bool carries_rights = false, carries_regions = false;
    for (size_t i = 0; i < count; ++i) {
        const WireDescriptor& d = descriptors[i];
        inodes[i] = 0;
        known[i] = false;
        mapped[i] = nullptr;
        if (d.slot == 0) continue;
        int fd = fds[d.slot - 1].get();
        if (d.type == MACH_MSG_PORT_DESCRIPTOR) {
            struct stat s {};
            if (::fstat(fd, &s) != 0 || !S_ISSOCK(s.st_mode)) return false;
            inodes[i] = s.st_ino;
            carries_rights = true;
        } else if (fit_region(fd, d.size)) {
            carries_regions = true;
        } else {
            return false;
        }
    }
    // A sending end that this task holds already was checked when it first came. When the message
    // carries only such rights, one hold of the lock checks and names them all.
    Task& t = task();
    std::unique_lock lock(t.lock, std::defer_lock);
    if (carries_rights) {
        lock.lock();
        bool all_known = true;
        for (size_t i = 0; i < count; ++i) {
            known[i] = inodes[i] != 0 && t.by_sender.contains(inodes[i]);
            all_known = all_known && (inodes[i] == 0 || known[i]);
        }
        if (!all_known || carries_regions) lock.unlock();
        for (size_t i = 0; i < count && !all_known; ++i) {
            if (inodes[i] != 0 && !known[i] && !is_sending_end(fds[descriptors[i].slot - 1].get())) return false;
        }
    }
    for (size_t i = 0; i < count && carries_regions; ++i) {
        const WireDescriptor& d = descriptors[i];
        if (d.slot == 0 || d.type == MACH_MSG_PORT_DESCRIPTOR) continue;
        mapped[i] = map_region(fds[d.slot - 1].get(), d.size);
        if (mapped[i] == nullptr) {
            for (size_t j = 0; j < i; ++j) {
                if (mapped[j] != nullptr) deallocate_region(mapped[j], descriptors[j].size);
            }
            return false;
        }
    }

    if (count > 0 && !lock.owns_lock()) lock.lock();  // names are given only to what a message carries
    for (size_t i = 0; i < count; ++i) {
        const WireDescriptor& d = descriptors[i];
        uint8_t* at = bytes + d.offset;
        if (d.type == MACH_MSG_PORT_DESCRIPTOR) {
            mach_port_name_t name = MACH_PORT_NULL;
            if (d.slot != 0) name = insert_send(t, std::move(fds[d.slot - 1]), inodes[i]);
            store32(at, name);
        } else {
            store64(at, reinterpret_cast<uint64_t>(mapped[i]));
            at[8] = 0;                       // deallocate
            at[9] = MACH_MSG_VIRTUAL_COPY;   // copy
        }
    }
    mach_msg_bits_t complex = load32(bytes) & MACH_MSGH_BITS_COMPLEX;
    store32(bytes + offsetof(mach_msg_header_t, msgh_bits), complex | MACH_MSGH_BITS(0, MACH_MSG_TYPE_PORT_SEND));
    store32(bytes + offsetof(mach_msg_header_t, msgh_remote_port), MACH_PORT_NULL);
    store32(bytes + offsetof(mach_msg_header_t, msgh_local_port), port_name);
    store32(bytes + offsetof(mach_msg_header_t, msgh_voucher_port), MACH_PORT_NULL);
    write_trailer(bytes + length, trailer, port.seqno++, sender);
    return true;
}

void write_no_senders(uint8_t* bytes, mach_port_name_t port_name, Port& port, mach_msg_size_t trailer) {
    mach_msg_header_t header{MACH_MSGH_BITS(0, MACH_MSG_TYPE_PORT_SEND_ONCE), no_senders_size, MACH_PORT_NULL,
                             port_name, MACH_PORT_NULL, MACH_NOTIFY_NO_SENDERS};
    std::memcpy(bytes, &header, sizeof header);
    const uint8_t ndr[8] = {0, 0, 0, 0, 1, 0, 0, 0};  // little-endian integers
    std::memcpy(bytes + header_size, ndr, sizeof ndr);
    store32(bytes + header_size + sizeof ndr, port.make_send_count);
    write_trailer(bytes + no_senders_size, trailer, port.seqno++, ucred{0, 0, 0});  // from the kernel
}

// A queue whose every sender is gone reads as nothing at all: every datagram, even an empty one,
// comes with its sender's credentials.
bool ended(const Arrival& arrival) { return arrival.length == 0 && !arrival.has_sender && arrival.fds.empty(); }

}  // namespace

mach_msg_return_t receive_message(mach_msg_header_t* msg, mach_msg_option_t option, mach_msg_size_t rcv_size,
                                  mach_port_name_t rcv_name, mach_msg_timeout_t timeout) {
    if (msg == nullptr) return MACH_RCV_INVALID_DATA;
    unsigned elements = GET_RCV_ELEMENTS(option);
    if (elements > MACH_RCV_TRAILER_AUDIT) return MACH_RCV_INVALID_TRAILER;
    const mach_msg_size_t trailer = trailer_size(elements);
    const bool large = (option & MACH_RCV_LARGE) != 0;
    const bool bounded = (option & MACH_RCV_TIMEOUT) != 0;
    const auto deadline = bounded ? std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout)
                                  : std::chrono::steady_clock::time_point{};
    auto* bytes = reinterpret_cast<uint8_t*>(msg);
    const size_t room = rcv_size >= trailer ? (rcv_size - trailer) & ~size_t{3} : 0;
    // Reports a message that does not fit: its size stays in the header when there is a header.
    auto too_large = [&](size_t size) {
        if (large && rcv_size >= header_size) msg->msgh_size = static_cast<mach_msg_size_t>(size);
        return MACH_RCV_TOO_LARGE;
    };

    Task& t = task();
    std::shared_ptr<Port> port;
    thread_local std::vector<WireDescriptor> descriptors;  // kept, so that a receive allocates nothing for it
    WireBody body;
    std::vector<std::shared_ptr<Queue>> queues;
    while (true) {
        std::shared_ptr<Queue> queue;
        queues.clear();
        {
            std::unique_lock lock(t.lock);
            if (!port) {
                Right* right = find(t, rcv_name);
                if (right == nullptr || !right->receive) return MACH_RCV_INVALID_NAME;
                port = right->receive;
            }
            if (port->destroyed) return MACH_RCV_PORT_DIED;
            if (port->no_senders_due) {
                if (no_senders_size > room) {
                    if (!large) port->no_senders_due = false;
                    return too_large(no_senders_size);
                }
                port->no_senders_due = false;
                write_no_senders(bytes, rcv_name, *port, trailer);
                return MACH_MSG_SUCCESS;
            }
            if (!port->pending.empty()) {
                Datagram& waiting = port->pending.front();
                if (waiting.message_size > room) {
                    if (large) return too_large(waiting.message_size);
                    port->pending.pop_front();
                    return MACH_RCV_TOO_LARGE;
                }
                Datagram datagram = std::move(waiting);
                port->pending.pop_front();
                lock.unlock();
                std::memcpy(bytes, datagram.bytes.data(), datagram.bytes.size());
                check_datagram({bytes, datagram.bytes.size()}, datagram.fds.size(), descriptors, body);
                if (deliver(bytes, datagram.bytes.size(), datagram.fds, descriptors, body, datagram.sender, rcv_name,
                            *port, trailer)) {
                    return MACH_MSG_SUCCESS;
                }
                continue;
            }
            if (port->queues.size() == 1 && !bounded) {
                queue = port->queues.front();
            } else {
                queues = port->queues;
            }
        }

        if (!queue) {
            // Several queues, or a time limit: wait for one that has something.
            std::vector<pollfd> waits;
            for (auto& q : queues) waits.push_back({q->receiver.get(), POLLIN, 0});
            int wait_ms = -1;
            if (bounded) {
                auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                wait_ms = static_cast<int>(std::max<int64_t>(left.count(), 0));
            }
            int ready = ::poll(waits.data(), waits.size(), wait_ms);
            if (ready == 0) return MACH_RCV_TIMED_OUT;
            if (ready < 0) continue;  // interrupted
            for (size_t i = 0; i < waits.size() && !queue; ++i) {
                if (waits[i].revents != 0) queue = queues[i];
            }
            if (!queue) continue;
        }

        int fd = queue->receiver.get();
        Arrival arrival = receive_datagram(fd, bytes, room, queues.empty() ? 0 : MSG_DONTWAIT);
        if (arrival.length < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            std::lock_guard lock(t.lock);
            if (port->destroyed) return MACH_RCV_PORT_DIED;
            return MACH_RCV_INVALID_DATA;
        }
        if (ended(arrival)) {
            std::lock_guard lock(t.lock);
            if (port->destroyed) return MACH_RCV_PORT_DIED;
            std::erase(port->queues, queue);
            if (port->queues.empty()) {
                // No sender is left anywhere: the port starts afresh, and the request is met.
                add_queue(*port, port->spare_sender);
                if (port->no_senders_requested && port->make_send_count >= port->no_senders_sync) {
                    port->no_senders_requested = false;
                    port->no_senders_due = true;
                }
            }
            continue;
        }
        // What the kernel cut short, what carries no sender, and what is malformed is dropped.
        if ((arrival.flags & (MSG_TRUNC | MSG_CTRUNC)) || !arrival.has_sender) continue;
        size_t length = static_cast<size_t>(arrival.length);
        if (length <= room) {
            if (!check_datagram({bytes, length}, arrival.fds.size(), descriptors, body)) continue;
            if (message_size(length, body) <= room) {
                if (deliver(bytes, length, arrival.fds, descriptors, body, arrival.sender, rcv_name, *port, trailer)) {
                    return MACH_MSG_SUCCESS;
                }
                continue;
            }
        }
        // Too large for the caller's buffer: it waits for a larger one, or is destroyed.
        Datagram datagram;
        datagram.bytes.resize(length);
        std::memcpy(datagram.bytes.data(), bytes, std::min(length, room));
        if (length > room) {
            std::memcpy(datagram.bytes.data() + room, overflow_buffer(), length - room);
            if (!check_datagram(datagram.bytes, arrival.fds.size(), descriptors, body)) continue;
        }
        // A body apart that is unfit makes the message malformed, whatever room it would need.
        if (body.slot != 0 && !fit_region(arrival.fds[body.slot - 1].get(), body.size)) continue;
        datagram.message_size = message_size(length, body);
        datagram.fds = std::move(arrival.fds);
        datagram.sender = arrival.sender;
        if (!large) return MACH_RCV_TOO_LARGE;  // the message is destroyed
        std::lock_guard lock(t.lock);
        if (port->destroyed) return MACH_RCV_PORT_DIED;
        size_t size = datagram.message_size;
        port->pending.push_front(std::move(datagram));
        return too_large(size);
    }
}

}  // namespace mach
