// Port rights: construction, send rights, user references, no-senders requests, destruction.

#include <mach/mach.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include "bootstrap_names.h"
#include "task.h"

using namespace mach;

namespace {

bool is_self(ipc_space_t space) { return space == mach_task_self(); }

// Ends a port: its queues close, so that every later send fails and a waiting receive returns, and
// the names it was registered under go away.
std::vector<std::unique_ptr<Registration>> destroy(Task& t, mach_port_name_t name, Right& right) {
    // The port is moved out of the right first, so that the name no longer counts as holding a
    // receive right when forget_if_empty looks at it.
    std::shared_ptr<Port> port = std::move(right.receive);
    right.receive.reset();
    // A receive in progress keeps its own reference to the port, so the object can outlive its
    // name. It reads this flag under the task lock and returns MACH_RCV_PORT_DIED.
    port->destroyed = true;
    std::vector<ino_t> senders;
    for (auto& queue : port->queues) {
        ::shutdown(queue->receiver.get(), SHUT_RDWR);
        // Collected before the queues are cleared, because the registrations are looked up by
        // these inodes.
        senders.push_back(queue->sender_inode);
    }
    port->queues.clear();
    port->spare_sender.reset();
    if (port->ring) port->ring->end();  // senders in other tasks learn it from the ring
    forget_if_empty(t, name, right);
    // Handed to the caller rather than ended here, since the task lock is still held.
    return take_registrations(t, senders);
}

}  // namespace

// Builds the port completely before giving it a name, so a failure up to that point leaves nothing
// in the task's table.
extern "C" kern_return_t mach_port_construct(ipc_space_t space, mach_port_options_t* options, mach_port_context_t,
                                             mach_port_name_t* name) {
    if (!is_self(space)) return KERN_INVALID_TASK;
    if (options == nullptr || name == nullptr) return KERN_INVALID_ARGUMENT;
    if ((options->flags & ~uint32_t{MPO_QLIMIT | MPO_INSERT_SEND_RIGHT}) != 0) return KERN_INVALID_ARGUMENT;
    auto port = std::make_shared<Port>();
    if (options->flags & MPO_QLIMIT) {
        // A limit above the maximum is refused, not clamped. Without MPO_QLIMIT the port keeps the
        // default it was constructed with.
        if (options->mpl.mpl_qlimit > MACH_PORT_QLIMIT_MAX) return KERN_INVALID_VALUE;
        port->qlimit = options->mpl.mpl_qlimit;
    }
    port->ring = Ring::create(port->qlimit);
    if (!port->ring) return KERN_RESOURCE_SHORTAGE;
    // A sleeping receive polls this next to the queue sockets, to learn of a queue added after it
    // took its list. It is non-blocking so that reading it cannot stall the receive.
    port->queue_added = Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!port->queue_added) return KERN_RESOURCE_SHORTAGE;
    // Indexed by ring cell, so it needs as many entries as the ring was created with.
    port->held.assign(port->qlimit, 0);
    Task& t = task();
    std::lock_guard lock(t.lock);
    // The port starts with one queue whose sending end it keeps itself, as the spare; that end
    // does not count as a send right.
    if (kern_return_t kr = add_queue(*port, port->spare_sender); kr != KERN_SUCCESS) return kr;
    mach_port_name_t made = new_name(t);
    Right& right = t.names[made];
    right.receive = std::move(port);
    if (options->flags & MPO_INSERT_SEND_RIGHT) {
        if (kern_return_t kr = insert_made_send(t, made, right); kr != KERN_SUCCESS) {
            // Erasing the name drops the table's reference to the port, so the caller sees either
            // a complete port or none.
            t.names.erase(made);
            return kr;
        }
    }
    *name = made;
    return KERN_SUCCESS;
}

// MAKE_SEND derives a send right from the receive right, while COPY_SEND only adds a reference to
// a send right the name already has.
extern "C" kern_return_t mach_port_insert_right(ipc_space_t space, mach_port_name_t name, mach_port_t poly,
                                                mach_msg_type_name_t poly_poly) {
    if (!is_self(space)) return KERN_INVALID_TASK;
    if (name != poly) return KERN_INVALID_VALUE;  // a right goes in under its own name
    Task& t = task();
    std::lock_guard lock(t.lock);
    Right* right = find(t, name);
    if (right == nullptr) return KERN_INVALID_NAME;
    switch (poly_poly) {
    case MACH_MSG_TYPE_MAKE_SEND:
        if (!right->receive) return KERN_INVALID_RIGHT;
        return insert_made_send(t, name, *right);
    case MACH_MSG_TYPE_COPY_SEND:
        if (right->send_refs == 0) return KERN_INVALID_RIGHT;
        // Checked before the increment, which would otherwise wrap the count to 0 and make a held
        // right look absent.
        if (right->send_refs == UINT32_MAX) return KERN_UREFS_OVERFLOW;
        ++right->send_refs;
        return KERN_SUCCESS;
    default:
        return KERN_INVALID_VALUE;
    }
}

// Records a no-senders request on the port, replacing any earlier one, or cancels it when `notify`
// is null. The notification itself is written by receive_message, once nothing else is queued.
extern "C" kern_return_t mach_port_request_notification(ipc_space_t space, mach_port_name_t name, integer_t msgid,
                                                        mach_port_mscount_t sync, mach_port_t notify,
                                                        mach_msg_type_name_t notify_poly, mach_port_t* previous) {
    if (!is_self(space)) return KERN_INVALID_TASK;
    if (msgid != MACH_NOTIFY_NO_SENDERS) return KERN_INVALID_VALUE;
    if (previous == nullptr) return KERN_INVALID_ARGUMENT;
    Task& t = task();
    std::lock_guard lock(t.lock);
    Right* right = find(t, name);
    if (right == nullptr) return KERN_INVALID_NAME;
    if (!right->receive) return KERN_INVALID_RIGHT;
    bool cancel = notify == MACH_PORT_NULL;
    // The notification can only go to the port it is about, because it is produced by a receive on
    // that same port.
    if (!cancel && (notify != name || notify_poly != MACH_MSG_TYPE_MAKE_SEND_ONCE)) return KERN_INVALID_CAPABILITY;

    Port& port = *right->receive;
    *previous = MACH_PORT_NULL;
    if (port.no_senders_requested) {
        // The earlier request's send-once right comes back to the caller.
        mach_port_name_t returned = new_name(t);
        // This gives the caller a fresh name with one send-once reference, which
        // mach_port_deallocate can release.
        t.names[returned].send_once_refs = 1;
        *previous = returned;
    }
    port.no_senders_requested = !cancel;
    port.no_senders_sync = sync;
    // With only the spare sending end left, no send right exists: the request is met already.
    bool no_senders_now = port.queues.size() == 1 && port.spare_sender != nullptr;
    // With `sync` 1 and no send right made yet, 0 >= 1 fails and the request stays pending; after
    // one was made and has gone, 1 >= 1 holds and the notification is due at once.
    if (!cancel && no_senders_now && port.make_send_count >= sync) {
        port.no_senders_requested = false;
        port.no_senders_due = true;
    }
    return KERN_SUCCESS;
}

// Releases one reference, a send reference before a send-once one. A name that holds only a
// receive right gives KERN_INVALID_RIGHT; that right goes through mach_port_mod_refs.
extern "C" kern_return_t mach_port_deallocate(ipc_space_t space, mach_port_name_t name) {
    if (!is_self(space)) return KERN_INVALID_TASK;
    Task& t = task();
    std::lock_guard lock(t.lock);
    Right* right = find(t, name);
    if (right == nullptr) return KERN_INVALID_NAME;
    if (right->send_refs > 0) {
        release_send(t, name, *right);
    } else if (right->send_once_refs > 0) {
        --right->send_once_refs;
        forget_if_empty(t, name, *right);
    } else {
        return KERN_INVALID_RIGHT;
    }
    return KERN_SUCCESS;
}

extern "C" kern_return_t mach_port_mod_refs(ipc_space_t space, mach_port_name_t name, mach_port_right_t which,
                                            mach_port_delta_t delta) {
    if (!is_self(space)) return KERN_INVALID_TASK;
    Task& t = task();
    // Declared outside the locked block so that the registrations outlive it and can be ended
    // after the lock is released.
    std::vector<std::unique_ptr<Registration>> ended;
    {
        std::lock_guard lock(t.lock);
        Right* right = find(t, name);
        if (right == nullptr) return KERN_INVALID_NAME;
        switch (which) {
        case MACH_PORT_RIGHT_RECEIVE:
            if (!right->receive) return KERN_INVALID_RIGHT;
            if (delta == 0) return KERN_SUCCESS;
            // There is a single receive right, so the only change possible is to give it up.
            if (delta != -1) return KERN_INVALID_VALUE;
            ended = destroy(t, name, *right);
            break;
        case MACH_PORT_RIGHT_SEND:
            if (right->send_refs == 0) return KERN_INVALID_RIGHT;
            // Widened before negation, since the lowest 32-bit delta has no positive counterpart.
            // With 2 references and a delta of -3, 2 < 3 refuses the call before anything is
            // released.
            if (delta < 0 && right->send_refs < static_cast<mach_port_urefs_t>(-int64_t{delta})) {
                return KERN_INVALID_VALUE;
            }
            // Compares with the room left, so the sum is never formed: at UINT32_MAX - 5
            // references, a delta of 10 is refused.
            if (delta > 0 && UINT32_MAX - right->send_refs < static_cast<mach_port_urefs_t>(delta)) {
                return KERN_UREFS_OVERFLOW;
            }
            if (delta > 0) right->send_refs += static_cast<mach_port_urefs_t>(delta);
            // A delta of -3 runs for i = 0, -1 and -2, three releases. The check above ensures
            // that only the last can use up the count, so `right` is not needed after it.
            for (mach_port_delta_t i = 0; i > delta; --i) release_send(t, name, *right);
            break;
        case MACH_PORT_RIGHT_SEND_ONCE:
            if (right->send_once_refs == 0) return KERN_INVALID_RIGHT;
            // Send-once references are never added here, only given up one at a time; 0 just
            // confirms that the right exists.
            if (delta != -1 && delta != 0) return KERN_INVALID_VALUE;
            if (delta == -1) {
                --right->send_once_refs;
                forget_if_empty(t, name, *right);
            }
            break;
        default:
            return KERN_INVALID_RIGHT;
        }
    }
    end_registrations(std::move(ended));  // file system calls, so not under the lock
    return KERN_SUCCESS;
}
