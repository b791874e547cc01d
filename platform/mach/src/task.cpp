#include "task.h"

#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>

namespace mach {
namespace {

void before_fork() { task().lock.lock(); }
void after_fork_in_parent() { task().lock.unlock(); }

// A child is a new task: it holds no rights and serves no names. Its copies of the parent's
// descriptors are closed already (fd.cpp).
void after_fork_in_child() {
    Task& t = task();
    t.registrations.clear();  // their keepers answer for the parent
    t.names.clear();
    t.by_sender.clear();
    t.lock.unlock();
}

}  // namespace

Task& task() {
    static Task* the_task = [] {
        auto* t = new Task;  // lives as long as the process: registration threads use it until exit
        watch_forks();
        pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
        return t;
    }();
    return *the_task;
}

mach_port_name_t new_name(Task& t) {
    while (true) {
        mach_port_name_t name = (t.next_index << 8) | 0x03;
        t.next_index = t.next_index >= 0xFFFFFF ? 3 : t.next_index + 1;
        if (name != task_self_name && name != bootstrap_name && !t.names.contains(name)) return name;
    }
}

Right* find(Task& t, mach_port_name_t name) {
    auto it = t.names.find(name);
    return it == t.names.end() ? nullptr : &it->second;
}

ino_t inode_of(int fd) {
    struct stat s {};
    return ::fstat(fd, &s) == 0 ? s.st_ino : 0;
}

bool is_sending_end(int fd) {
    auto option = [fd](int name) {
        int value = -1;
        socklen_t size = sizeof value;
        return ::getsockopt(fd, SOL_SOCKET, name, &value, &size) == 0 ? value : -1;
    };
    if (option(SO_DOMAIN) != AF_UNIX || option(SO_TYPE) != SOCK_SEQPACKET || option(SO_ACCEPTCONN) != 0) return false;
    sockaddr_un peer{};
    socklen_t size = sizeof peer;
    return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0;
}

kern_return_t add_queue(Port& port, SharedFd& sender) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return KERN_RESOURCE_SHORTAGE;
    auto queue = std::make_shared<Queue>();
    queue->receiver = Fd(ends[0]);
    Fd sending(ends[1]);
    // Each datagram carries its sender's credentials, vouched for by the kernel: the audit trailer.
    int on = 1;
    ::setsockopt(ends[0], SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    // The messages wait in the ring; the socket holds the datagrams of those that carry rights or
    // regions, each of which costs its senders' buffer some 768 bytes or more. The kernel caps the
    // buffer at its own maximum (net.core.wmem_max): at the stock 212,992, about 555 of them.
    int bytes = static_cast<int>(std::clamp<size_t>(size_t{port.qlimit} * 1024, 64 * 1024, 4 * 1024 * 1024));
    ::setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    // Senders take the ring from their side of the socket.
    if (!port.ring || !offer_ring(ends[0], port.ring->memfd())) return KERN_RESOURCE_SHORTAGE;
    queue->sender_inode = inode_of(ends[1]);
    sender = share(std::move(sending));
    // A receive may be waiting on the queues there were: it looks again.
    if (!port.queues.empty() && port.queue_added) {
        const uint64_t one = 1;
        ssize_t ignored = ::write(port.queue_added.get(), &one, sizeof one);
        (void)ignored;
    }
    port.queues.push_back(std::move(queue));
    return KERN_SUCCESS;
}

namespace {

// Closes the queues whose every sender is gone and that hold nothing more, so that send rights
// made and dropped again and again cost no descriptors even when nobody receives on the port. When
// none is left, the no-senders moment has passed, as a receive would have found.
void close_ended_queues(Port& port) {
    if (port.queues.empty()) return;
    std::vector<pollfd> states;
    for (auto& queue : port.queues) states.push_back({queue->receiver.get(), 0, 0});
    if (::poll(states.data(), states.size(), 0) <= 0) return;
    size_t at = 0;
    std::erase_if(port.queues, [&](const std::shared_ptr<Queue>& queue) {
        const pollfd& state = states[at++];
        int waiting = 0;
        return (state.revents & POLLHUP) && ::ioctl(queue->receiver.get(), FIONREAD, &waiting) == 0 && waiting == 0;
    });
    if (port.queues.empty() && port.no_senders_requested && port.make_send_count >= port.no_senders_sync) {
        port.no_senders_requested = false;
        port.no_senders_due = true;
    }
}

}  // namespace

kern_return_t make_send(Right& right, SharedFd& sender) {
    Port& port = *right.receive;
    if (port.destroyed) return KERN_INVALID_RIGHT;
    if (right.send_refs > 0) {
        sender = right.send;
    } else if (port.spare_sender) {
        sender = std::move(port.spare_sender);
        port.spare_sender.reset();
    } else {
        close_ended_queues(port);
        if (kern_return_t kr = add_queue(port, sender); kr != KERN_SUCCESS) return kr;
    }
    ++port.make_send_count;
    return KERN_SUCCESS;
}

mach_port_name_t insert_send(Task& t, Fd sender, ino_t inode) {
    if (auto it = t.by_sender.find(inode); it != t.by_sender.end()) {
        Right& right = t.names[it->second];
        if (right.send_refs < UINT32_MAX) {
            ++right.send_refs;
            return it->second;
        }
    }
    // A send right to a port whose receive right this task holds comes back under that name, as
    // under Mach; the task can then tell that the right is its own.
    for (auto& [name, right] : t.names) {
        if (!right.receive || right.send_refs == UINT32_MAX) continue;
        const auto& queues = right.receive->queues;
        if (std::none_of(queues.begin(), queues.end(), [&](const auto& q) { return q->sender_inode == inode; })) {
            continue;
        }
        if (right.send_refs++ == 0) {
            right.send = share(std::move(sender));
            right.send_inode = inode;
            right.ring = right.receive->ring;
            t.by_sender[inode] = name;
        }
        // Otherwise the name holds a sending end of another of the port's queues already, which
        // stands for this one: the port has a sender as long as the name has a reference.
        return name;
    }
    mach_port_name_t name = new_name(t);
    Right& right = t.names[name];
    right.send = share(std::move(sender));
    right.send_inode = inode;
    right.send_refs = 1;
    t.by_sender[inode] = name;
    return name;
}

void release_send(Task& t, mach_port_name_t name, Right& right) {
    if (--right.send_refs > 0) return;
    if (auto it = t.by_sender.find(right.send_inode); it != t.by_sender.end() && it->second == name) {
        t.by_sender.erase(it);
    }
    right.send.reset();
    right.send_inode = 0;
    right.ring.reset();
    forget_if_empty(t, name, right);
}

kern_return_t insert_made_send(Task& t, mach_port_name_t name, Right& right) {
    if (right.send_refs == UINT32_MAX) return KERN_UREFS_OVERFLOW;
    SharedFd sender;
    if (kern_return_t kr = make_send(right, sender); kr != KERN_SUCCESS) return kr;
    if (right.send_refs++ == 0) {
        right.send = std::move(sender);
        right.send_inode = right.receive->queues.back()->sender_inode;
        right.ring = right.receive->ring;
        t.by_sender[right.send_inode] = name;
    }
    return KERN_SUCCESS;
}

void forget_if_empty(Task& t, mach_port_name_t name, const Right& right) {
    if (!right.receive && right.send_refs == 0 && right.send_once_refs == 0) t.names.erase(name);
}

}  // namespace mach

extern "C" {
mach_port_t mach_task_self(void) { return mach::task_self_name; }
mach_port_t bootstrap_port = mach::bootstrap_name;
}
