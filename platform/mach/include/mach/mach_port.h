#pragma once

// The calls on a task's port names and rights.

#include <mach/kern_return.h>
#include <mach/message.h>
#include <mach/port.h>

#ifdef __cplusplus
extern "C" {
#endif

// The name of the calling task; the only task these calls accept.
mach_port_t mach_task_self(void);

// Makes a port and its receive right. Options: MPO_QLIMIT (the queue limit in mpl) and
// MPO_INSERT_SEND_RIGHT (a send right under the same name); other flags are refused.
kern_return_t mach_port_construct(ipc_space_t task, mach_port_options_t* options, mach_port_context_t context,
                                  mach_port_name_t* name);

// MACH_MSG_TYPE_MAKE_SEND on a receive right makes a send right under the same name (or adds a user
// reference to the one there); MACH_MSG_TYPE_COPY_SEND adds a user reference to a send right.
// Made once every earlier send right has left this task, a send right starts a new queue of the
// port, which a receive that is already waiting on the port watches only from its next call: make
// send rights before receiving, or on the receiving thread.
kern_return_t mach_port_insert_right(ipc_space_t task, mach_port_name_t name, mach_port_t poly,
                                     mach_msg_type_name_t poly_poly);

// Only MACH_NOTIFY_NO_SENDERS, delivered to the port itself (notify == name with
// MACH_MSG_TYPE_MAKE_SEND_ONCE) or cancelled (notify == MACH_PORT_NULL). A request that replaces
// an earlier one hands that one's send-once right back in `previous`.
kern_return_t mach_port_request_notification(ipc_space_t task, mach_port_name_t name, integer_t msgid,
                                             mach_port_mscount_t sync, mach_port_t notify,
                                             mach_msg_type_name_t notify_poly, mach_port_t* previous);

// Releases one user reference of a send right (or a send-once right).
kern_return_t mach_port_deallocate(ipc_space_t task, mach_port_name_t name);

// Changes the user references of a right: -1 on the receive right destroys the port, so that
// every later send to it fails and its registered names go away.
kern_return_t mach_port_mod_refs(ipc_space_t task, mach_port_name_t name, mach_port_right_t right,
                                 mach_port_delta_t delta);

#ifdef __cplusplus
}
#endif
