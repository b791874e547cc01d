#pragma once

// The calling task: its port names and what each denotes, the ports whose receive rights it holds,
// and its registrations in the bootstrap namespace. One lock guards all of it; no call holds the
// lock while it waits.

#include <mach/mach.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "fd.h"
#include "ring.h"

namespace mach {

// The names of the task itself and of its bootstrap port; no port gets them.
constexpr mach_port_name_t task_self_name = 0x103;
constexpr mach_port_name_t bootstrap_name = 0x203;

// The largest message this layer carries: what a cell of a port's ring holds.
constexpr mach_msg_size_t max_message_size = cell_size;
// The most rights and regions one message carries: what one SCM_RIGHTS message holds.
constexpr size_t max_descriptors = 253;

// One queue socket of a port: what is sent on its sending end (in any process) arrives at
// `receiver`: descriptors and wake-ups, the messages themselves wait in the port's ring. The
// receiver reads the end of the queue once every copy of the sending end is closed.
struct Queue {
    Fd receiver;
    ino_t sender_inode = 0;  // names the sending end wherever it travels
};

// The descriptors of a message, as their datagram brought them, until the message is delivered.
struct Carriage {
    DescriptorNote note{};
    std::vector<Fd> fds;
    ucred sender{};
};

// A cell taken from a port's ring, as its header read then.
struct TakenCell {
    uint32_t cell;
    uint32_t length;
    uint32_t fds;
    uint32_t tag;
};

// A port whose receive right this task holds.
//
// Send rights are made from the current (last) queue. While no send right was made from it, the
// task keeps its sending end as `spare_sender`, so that one can be; after that only the send
// rights hold it, and when the last one goes the queue ends: that is the no-senders moment. A send
// right made once every earlier one has left this task starts a new queue; `queue_added` (an
// eventfd) tells a receive that waits on the earlier ones to look again.
struct Port {
    std::vector<std::shared_ptr<Queue>> queues;
    Fd queue_added;
    SharedFd spare_sender;
    mach_port_msgcount_t qlimit = MACH_PORT_QLIMIT_DEFAULT;
    mach_port_mscount_t make_send_count = 0;
    bool no_senders_requested = false;
    mach_port_mscount_t no_senders_sync = 0;
    bool no_senders_due = false;  // the notification waits to be received
    bool destroyed = false;
    std::atomic<mach_port_seqno_t> seqno{0};  // counted without the lock
    std::shared_ptr<Ring> ring;  // its cells: the queue limit

    // What a receive works with, one receive at a time (without the task's lock): the cells taken
    // from the ring, oldest first, with a flag for each cell held; descriptors that came before
    // their message was taken; and messages taken before their descriptors came.
    std::mutex receiving;
    std::deque<uint32_t> taken;
    std::vector<uint8_t> held;
    std::deque<Carriage> carried;
    std::vector<TakenCell> aside;
};

// What one name denotes in this task: a receive right, a send right (user references counted,
// held as a copy of the sending end), or both for one port; or send-once rights handed back by a
// notification request.
struct Right {
    std::shared_ptr<Port> receive;
    SharedFd send;
    ino_t send_inode = 0;
    std::shared_ptr<Ring> ring;  // of the port the send right names, once this task has sent on it
    mach_port_urefs_t send_refs = 0;
    mach_port_urefs_t send_once_refs = 0;
};

// A name in the bootstrap namespace, served by a keeper process of its own (bootstrap.cpp), which
// answers look-ups whether or not this process runs, as a name server would.
struct Registration {
    std::string file;       // in the namespace folder
    ino_t file_inode = 0;   // so that only our own socket file is removed
    Fd folder;
    ino_t sender_inode = 0;
};

struct Task {
    std::mutex lock;
    std::unordered_map<mach_port_name_t, Right> names;
    std::unordered_map<ino_t, mach_port_name_t> by_sender;  // send rights by their sending end
    mach_port_name_t next_index = 3;
    std::vector<std::unique_ptr<Registration>> registrations;
};

// The task, set up on first use (with the fork handlers).
Task& task();

// The rest is called with task().lock held.

mach_port_name_t new_name(Task& task);
Right* find(Task& task, mach_port_name_t name);

// Makes a queue for `port` (whose ring is made) and returns its sending end.
kern_return_t add_queue(Port& port, SharedFd& sender);

// The sending end for a send right made from the receive right of `right`, which is counted.
kern_return_t make_send(Right& right, SharedFd& sender);

// Adds one user reference of the send right held by `sender` under a name: the name that already
// holds that sending end (and `sender`, a copy, is closed), or a new one.
mach_port_name_t insert_send(Task& task, Fd sender, ino_t inode);

// Drops one user reference of the send right of `name`; the name goes when nothing is left.
void release_send(Task& task, mach_port_name_t name, Right& right);

// Makes a send right from the receive right of `name` (or adds a user reference to it).
kern_return_t insert_made_send(Task& task, mach_port_name_t name, Right& right);

// Forgets a name that denotes nothing any more.
void forget_if_empty(Task& task, mach_port_name_t name, const Right& right);

// The inode of a descriptor.
ino_t inode_of(int fd);

// Whether `fd` is what this layer makes the sending end of a queue: a connected AF_UNIX
// sequenced-packet socket. A stream socket would cut messages short, a datagram or listening one
// would take them nowhere.
bool is_sending_end(int fd);

}  // namespace mach
