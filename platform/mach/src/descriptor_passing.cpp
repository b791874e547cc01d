/*
 * Passes a descriptor as SCM_RIGHTS ancillary data with the tag as the only payload byte; the
 * receiver returns one descriptor it then owns, or -1.
 */
#include "descriptor_passing.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace mach {

bool send_descriptor(int socket, char tag, int fd) {
    iovec part{&tag, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))]{};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* right = CMSG_FIRSTHDR(&message);
    right->cmsg_level = SOL_SOCKET;
    right->cmsg_type = SCM_RIGHTS;
    right->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(right), &fd, sizeof fd);
    // A full socket buffer gives false instead of blocking, and a closed peer gives an error
    // instead of SIGPIPE. The caller's own fd stays open either way.
    return ::sendmsg(socket, &message, MSG_DONTWAIT | MSG_NOSIGNAL) == 1;
}

int receive_descriptor(int socket, char tag, int flags) {
    char got_tag = 0;
    iovec part{&got_tag, 1};
    // Room for a sender's credentials too, where the socket passes them.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4) + CMSG_SPACE(sizeof(ucred))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got = ::recvmsg(socket, &message, flags | MSG_CMSG_CLOEXEC);
    if (got < 0) return -1;
    int fd = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        // cmsg_len includes the header, so that is taken off first: 8 bytes of data are two
        // descriptors. Both are then closed, since only a count of 1 is kept.
        size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int passed;
            std::memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof passed);
            if (fd < 0 && count == 1) {
                fd = passed;
            } else {
                ::close(passed);
            }
        }
    }
    // The kernel has already installed the descriptor here, so rejecting the message must close it
    // or it would leak.
    if (fd >= 0 && (got != 1 || got_tag != tag || (message.msg_flags & (MSG_CTRUNC | MSG_TRUNC)))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace mach
