#pragma once

// Mach ports and messages between processes of one machine.
//
// Ports are carried over AF_UNIX sequenced-packet sockets: a port is a queue whose receive right
// holds the receiving end and whose send rights hold the sending end, in any process; a right that
// travels in a message is a file descriptor, named anew in the task that receives it. A port's
// senders are counted by the kernel (the sending end closes when the last one goes, also when its
// holder dies), which is what the no-senders notification reports. Every right may be used from
// any thread. A forked child starts with no rights, as a new task does.

#include <mach/kern_return.h>
#include <mach/mach_port.h>
#include <mach/mach_vm.h>
#include <mach/message.h>
#include <mach/notify.h>
#include <mach/port.h>
