// Receiving: the messages queued in the port's ring are taken, copied into the caller's buffer and
// checked there; a message with rights or regions is joined with the datagram that carries their
// descriptors, and set aside until it comes (its sender queues the cell first). With nothing
// queued, the receive sleeps in one poll on the port's queue sockets until a sender wakes it, its
// descriptors come, the senders end, or a queue is added.

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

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
    DescriptorNote note{};
};

Arrival receive_datagram(int fd, int flags) {
    Arrival arrival;
    iovec part{&arrival.note, sizeof arrival.note};
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(int) * max_descriptors) + CMSG_SPACE(sizeof(ucred))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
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

// `sender` is the kernel's word on who sent the message; without one the tokens name nobody.
void write_trailer(uint8_t* at, mach_msg_size_t size, mach_port_seqno_t seqno, const std::optional<ucred>& sender) {
    mach_msg_audit_trailer_t trailer{};
    trailer.msgh_trailer_type = MACH_MSG_TRAILER_FORMAT_0;
    trailer.msgh_trailer_size = size;
    trailer.msgh_seqno = seqno;
    if (sender) {
        trailer.msgh_sender = {{sender->uid, sender->gid}};
        trailer.msgh_audit = {{sender->uid, sender->uid, sender->gid, sender->uid, sender->gid,
                               static_cast<unsigned>(sender->pid), 0, 0}};
    } else {
        std::memset(&trailer.msgh_sender, 0xff, sizeof trailer.msgh_sender);
        std::memset(&trailer.msgh_audit, 0xff, sizeof trailer.msgh_audit);
    }
    std::memcpy(at, &trailer, size);
}

// Turns a checked message in the caller's buffer into a received one: the rights get names in
// this task and the regions are mapped. False when its rights or regions are unfit: it is then
// dropped.
bool deliver(uint8_t* bytes, size_t length, std::span<Fd> fds, const std::vector<WireDescriptor>& descriptors,
             const std::optional<ucred>& sender, mach_port_name_t port_name, Port& port, mach_msg_size_t trailer) {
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
// comes with its sender's credentials. (Before that, a read fails once with ECONNRESET: the last
// sending end left the ring's offer unread.)
bool ended(const Arrival& arrival) { return arrival.length == 0 && !arrival.has_sender && arrival.fds.empty(); }

// Descriptors kept for messages not taken yet: a few at any time from senders that are honest.
constexpr size_t carried_limit = 16;
constexpr size_t carried_fds_limit = 64;

enum class Heard { nothing, something, ended };

// Takes in what one datagram of `queue` brought: descriptors are kept for their message, the end
// of the senders is noted, a wake-up is all it is, anything else is dropped with what it carried.
// Called while the port's receiving lock is held.
Heard hear(Task& t, Port& port, const std::shared_ptr<Queue>& queue, Arrival arrival) {
    if (ended(arrival)) {
        std::lock_guard lock(t.lock);
        if (port.destroyed) return Heard::ended;
        std::erase(port.queues, queue);
        if (port.queues.empty()) {
            // No sender is left anywhere: the port starts afresh, and the request is met.
            add_queue(port, port.spare_sender);
            if (port.no_senders_requested && port.make_send_count >= port.no_senders_sync) {
                port.no_senders_requested = false;
                port.no_senders_due = true;
            }
        }
        return Heard::ended;
    }
    // What the kernel cut short, what carries no sender, and what is malformed is dropped.
    if ((arrival.flags & (MSG_TRUNC | MSG_CTRUNC)) || !arrival.has_sender) return Heard::something;
    if (arrival.length != static_cast<ssize_t>(sizeof(DescriptorNote)) || arrival.fds.empty()) return Heard::something;
    size_t fds = arrival.fds.size();
    for (const Carriage& c : port.carried) fds += c.fds.size();
    while (!port.carried.empty() && (port.carried.size() >= carried_limit || fds > carried_fds_limit)) {
        fds -= port.carried.front().fds.size();
        port.carried.pop_front();
    }
    port.carried.push_back({arrival.note, std::move(arrival.fds), arrival.sender});
    return Heard::something;
}

std::vector<std::shared_ptr<Queue>> queues_of(Task& t, Port& port) {
    std::lock_guard lock(t.lock);
    return port.queues;
}

// The descriptors of the message in `cell`: kept already, or (when `listen`) still in a queue
// socket. A sender queues the cell before it sends them, so they may be on their way yet.
bool find_carriage(Task& t, Port& port, uint32_t cell, uint32_t tag, bool listen, Carriage& found) {
    // Descriptors for another use of the cell, which this receive holds, are stale or forged: they go.
    auto take = [&] {
        bool taken = false;
        for (auto it = port.carried.begin(); it != port.carried.end();) {
            if (it->note.cell != cell) {
                ++it;
                continue;
            }
            if (it->note.tag == tag && !taken) {
                found = std::move(*it);
                taken = true;
            }
            it = port.carried.erase(it);
        }
        return taken;
    };
    if (take()) return true;
    for (const auto& queue : listen ? queues_of(t, port) : std::vector<std::shared_ptr<Queue>>{}) {
        while (true) {
            Arrival arrival = receive_datagram(queue->receiver.get(), MSG_DONTWAIT);
            if (arrival.length < 0) {
                if (errno == EINTR || errno == ECONNRESET) continue;
                break;
            }
            if (hear(t, port, queue, std::move(arrival)) == Heard::ended) break;
            if (take()) return true;
        }
    }
    return false;
}

// Gives a cell back, whatever became of its message. Descriptors kept for the cell came for
// nothing: its own are taken, and the next use of the cell is yet to be.
void finish(Port& port, uint32_t cell, uint32_t length) {
    port.held[cell] = 0;
    std::erase_if(port.carried, [&](const Carriage& c) { return c.note.cell == cell; });
    port.ring->release(cell, length);
}

// A taken cell's header, each word read once, as the sender left it: it may change them while
// they are read.
TakenCell read_cell(Ring& ring, uint32_t cell) {
    CellHeader& shared = ring.header(cell);
    auto read = [](uint32_t& word) { return std::atomic_ref<uint32_t>(word).load(std::memory_order_relaxed); };
    return {cell, read(shared.length), read(shared.fds), read(shared.tag)};
}

enum class Outcome { delivered, dropped, too_large, destroyed, waiting };

// Messages that wait for their descriptors: those of a few senders between queueing a cell and
// sending them. Past that, a peer that says descriptors and never sends them loses its oldest.
constexpr size_t aside_limit = carried_limit;

void set_aside(Port& port, const TakenCell& cell) {
    if (port.aside.size() >= aside_limit) {
        finish(port, port.aside.front().cell, port.aside.front().length);
        port.aside.erase(port.aside.begin());
    }
    port.aside.push_back(cell);
}

// Whether a message set aside can be settled now: its descriptors came (perhaps read from a queue
// socket while another message's were looked for), or its sender gave up sending them.
bool aside_settles(Port& port) {
    return std::any_of(port.aside.begin(), port.aside.end(), [&](const TakenCell& c) {
        auto cancelled = std::atomic_ref<uint32_t>(port.ring->header(c.cell).cancelled).load(std::memory_order_acquire);
        return cancelled == ~c.tag || std::any_of(port.carried.begin(), port.carried.end(), [&](const Carriage& k) {
                   return k.note.cell == c.cell && k.note.tag == c.tag;
               });
    });
}

// Delivers the message of a taken cell, or says why not. A message that does not fit stays when
// the caller may grow its buffer (`size` is then its size), else it is destroyed; one whose
// descriptors have not come (found in the queue sockets only when `listen`) waits for them, unless
// its sender gave up sending them.
Outcome settle(Task& t, Port& port, const TakenCell& c, bool listen, uint8_t* bytes, size_t room, bool large,
               mach_port_name_t port_name, mach_msg_size_t trailer, std::vector<WireDescriptor>& descriptors,
               size_t& size) {
    Carriage carriage;
    if (c.fds > max_descriptors || c.length < header_size || c.length > max_message_size || c.length % 4 != 0) {
        if (c.fds > 0) find_carriage(t, port, c.cell, c.tag, listen, carriage);  // closed with the message
        finish(port, c.cell, 0);
        return Outcome::dropped;
    }
    if (c.length > room) {
        size = c.length;
        if (large) return Outcome::too_large;
        if (c.fds > 0) find_carriage(t, port, c.cell, c.tag, listen, carriage);  // its rights and regions go with it
        finish(port, c.cell, c.length);
        return Outcome::destroyed;
    }
    if (c.fds > 0 && !find_carriage(t, port, c.cell, c.tag, listen, carriage)) {
        auto cancelled = std::atomic_ref<uint32_t>(port.ring->header(c.cell).cancelled).load(std::memory_order_acquire);
        if (cancelled != ~c.tag) return Outcome::waiting;
        finish(port, c.cell, c.length);
        return Outcome::dropped;
    }
    std::memcpy(bytes, port.ring->payload(c.cell), c.length);
    bool sound = check_message({bytes, c.length}, c.fds, descriptors) && carriage.fds.size() == c.fds;
    finish(port, c.cell, c.length);
    if (!sound) return Outcome::dropped;
    // A datagram's credentials are the kernel's word; a message without one went through shared
    // memory alone, which anyone who can send may write, and says nothing of its sender.
    std::optional<ucred> sender;
    if (c.fds > 0) sender = carriage.sender;
    if (!deliver(bytes, c.length, carriage.fds, descriptors, sender, port_name, port, trailer)) return Outcome::dropped;
    return Outcome::delivered;
}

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
    {
        std::lock_guard lock(t.lock);
        Right* right = find(t, rcv_name);
        if (right == nullptr || !right->receive) return MACH_RCV_INVALID_NAME;
        port = right->receive;
    }
    // One receive at a time works the port's ring; another waits its turn, within its time limit.
    std::unique_lock receiving(port->receiving, std::defer_lock);
    if (!bounded) {
        receiving.lock();
    } else {
        while (!receiving.try_lock()) {
            if (std::chrono::steady_clock::now() >= deadline) return MACH_RCV_TIMED_OUT;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    Ring& ring = *port->ring;
    thread_local std::vector<WireDescriptor> descriptors;  // kept, so that a receive allocates nothing for it
    std::vector<std::shared_ptr<Queue>> queues;
    thread_local std::vector<pollfd> waits;  // kept, as `descriptors` is
    while (true) {
        if (port->taken.empty()) ring.take_queued(port->taken, port->held);
        if ((!port->taken.empty() || !port->aside.empty()) && !ring.map_payloads()) return MACH_RCV_INVALID_DATA;
        // Messages were set aside until their descriptors came: those that came go first. They are
        // looked for in the queue sockets too: a later message of the same sender, taken now, was
        // queued after they were sent, and must not overtake them.
        size_t size = 0;
        for (size_t i = 0; i < port->aside.size();) {
            Outcome outcome = settle(t, *port, port->aside[i], true, bytes, room, large, rcv_name, trailer, descriptors, size);
            if (outcome == Outcome::waiting) {
                ++i;
                continue;
            }
            if (outcome != Outcome::too_large) port->aside.erase(port->aside.begin() + static_cast<std::ptrdiff_t>(i));
            if (outcome == Outcome::delivered) return MACH_MSG_SUCCESS;
            if (outcome == Outcome::too_large) return too_large(size);
            if (outcome == Outcome::destroyed) return MACH_RCV_TOO_LARGE;
        }
        while (!port->taken.empty()) {
            const TakenCell oldest = read_cell(ring, port->taken.front());
            Outcome outcome = settle(t, *port, oldest, true, bytes, room, large, rcv_name, trailer, descriptors, size);
            if (outcome == Outcome::too_large) return too_large(size);
            port->taken.pop_front();
            switch (outcome) {
            case Outcome::delivered: return MACH_MSG_SUCCESS;
            case Outcome::destroyed: return MACH_RCV_TOO_LARGE;
            case Outcome::waiting: set_aside(*port, oldest); break;
            case Outcome::too_large:
            case Outcome::dropped: break;
            }
        }
        if (aside_settles(*port)) continue;

        std::shared_ptr<Queue> queue;
        {
            std::lock_guard lock(t.lock);
            if (port->destroyed) return MACH_RCV_PORT_DIED;
            // Nothing is queued: the end of the senders, if it came, is the next message.
            if (port->no_senders_due) {
                if (no_senders_size > room) {
                    if (!large) port->no_senders_due = false;
                    return too_large(no_senders_size);
                }
                port->no_senders_due = false;
                write_no_senders(bytes, rcv_name, *port, trailer);
                return MACH_MSG_SUCCESS;
            }
            queues = port->queues;
        }
        // About to sleep: a sender that queues a cell from now on wakes the receive.
        ring.set_waiting(true);
        ring.take_queued(port->taken, port->held);
        if (!port->taken.empty()) {
            ring.set_waiting(false);
            continue;
        }

        // Wait for a queue that has something, or for a queue added meanwhile (a send right made
        // since), which the queues taken above do not hold.
        waits.clear();
        for (auto& q : queues) waits.push_back({q->receiver.get(), POLLIN, 0});
        waits.push_back({port->queue_added.get(), POLLIN, 0});
        int wait_ms = -1;
        if (bounded) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            wait_ms = static_cast<int>(std::max<int64_t>(left.count(), 0));
        }
        int ready = ::poll(waits.data(), waits.size(), wait_ms);
        if (ready == 0) {
            ring.set_waiting(false);
            return MACH_RCV_TIMED_OUT;
        }
        if (waits.back().revents != 0) {
            uint64_t added = 0;
            ssize_t ignored = ::read(port->queue_added.get(), &added, sizeof added);
            (void)ignored;
        }
        for (size_t i = 0; ready > 0 && i < queues.size() && !queue; ++i) {
            if (waits[i].revents != 0) queue = queues[i];
        }
        if (queue) {
            Arrival arrival = receive_datagram(queue->receiver.get(), MSG_DONTWAIT);
            ring.set_waiting(false);
            if (arrival.length < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == ECONNRESET) continue;
                std::lock_guard lock(t.lock);
                if (port->destroyed) return MACH_RCV_PORT_DIED;
                return MACH_RCV_INVALID_DATA;
            }
            hear(t, *port, queue, std::move(arrival));
        } else {
            ring.set_waiting(false);
        }
    }
}

}  // namespace mach
