#pragma once

// One descriptor passed beside a one-byte tag over a local socket: how a port's ring is offered
// to its senders and how a name's keeper hands out a sending end. Plain system calls only: the
// keeper runs these in a forked copy of a process that may have had other threads.

namespace mach {

// Sends `fd` beside `tag` without waiting; false when it did not go.
bool send_descriptor(int socket, char tag, int fd);

// The descriptor that came beside `tag`, received with recvmsg's `flags`; -1 when none came whole
// with that tag. Any other descriptor that came is closed, so that a peer cannot leave us any.
int receive_descriptor(int socket, char tag, int flags);

}  // namespace mach
