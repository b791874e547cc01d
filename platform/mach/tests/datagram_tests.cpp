// What another process may put in a port's queue: every malformed datagram is dropped, with the
// descriptors it carried, and the next sound message is received.

#include <fcntl.h>
#include <mach/mach.h>
#include <servers/bootstrap.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "two_processes.h"

namespace {

// The raw sending end of a port, taken from the bootstrap namespace as a look-up would.
int raw_sender(const std::string& folder, const char* name) {
    int connection = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s/%s", folder.c_str(), name);
    EXPECT_EQ(::connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    char tag;
    iovec part{&tag, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    EXPECT_EQ(::recvmsg(connection, &message, MSG_CMSG_CLOEXEC), 1);
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(CMSG_FIRSTHDR(&message)), sizeof fd);
    ::close(connection);
    return fd;
}

void send_raw(int sender, const std::vector<uint32_t>& words, size_t bytes, std::vector<int> fds = {}) {
    iovec part{const_cast<uint32_t*>(words.data()), bytes};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (!fds.empty()) {
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
        cmsghdr* rights = CMSG_FIRSTHDR(&message);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(rights), fds.data(), sizeof(int) * fds.size());
    }
    ASSERT_EQ(::sendmsg(sender, &message, 0), static_cast<ssize_t>(bytes));
}

// A memfd as a region travels, of `size` bytes after the control page, sealed or not.
int memfd(size_t size, bool sealed) {
    int fd = ::memfd_create("test-region", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(4096 + size)), 0);
    if (sealed) ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW);
    return fd;
}

constexpr uint32_t simple = 0, complex = MACH_MSGH_BITS_COMPLEX;
constexpr uint32_t port_word = MACH_MSG_TYPE_PORT_SEND << 16;
constexpr uint32_t region_word = MACH_MSG_OOL_DESCRIPTOR << 24;

struct Malformed {
    const char* what;
    std::vector<uint32_t> words;
    size_t bytes = 0;           // 0: all the words
    int descriptors = 0;        // pipes to attach (each one's other end is watched)
    int regions = 0;            // memfds to attach after them
    size_t region_size = 4096;
    bool sealed = true;
};

class Datagrams : public testing_support::PrivateNamespace {};

TEST_F(Datagrams, MalformedOnesAreDroppedWithWhatTheyCarried) {
    mach_port_t port;
    mach_port_options_t options{MPO_QLIMIT | MPO_INSERT_SEND_RIGHT, {MACH_PORT_QLIMIT_LARGE}, {}};
    ASSERT_EQ(mach_port_construct(mach_task_self(), &options, 0, &port), KERN_SUCCESS);
    ASSERT_EQ(bootstrap_register(bootstrap_port, "raw", port), KERN_SUCCESS);
    int sender = raw_sender(folder_, "raw");
    ASSERT_GE(sender, 0);

    const std::vector<Malformed> cases = {
        {"a truncated header", {simple, 28, 0, 0, 0, 9, 0}, 10},
        {"one byte", {0}, 1},
        {"a length that is not a multiple of 4", {simple, 27, 0, 0, 0, 9, 0}, 27},
        {"a size that is not the datagram's", {simple, 100, 0, 0, 0, 9, 0}},
        {"a descriptor count past the data", {complex, 40, 0, 0, 0, 9, 5, 1, 0, port_word}, 0, 1},
        {"a descriptor naming a descriptor that did not come", {complex, 40, 0, 0, 0, 9, 1, 2, 0, port_word}, 0, 1},
        {"two descriptors naming one", {complex, 52, 0, 0, 0, 9, 2, 1, 0, port_word, 1, 0, port_word}, 0, 1},
        {"more descriptors than descriptors named", {complex, 40, 0, 0, 0, 9, 1, 1, 0, port_word}, 0, 2},
        {"descriptors with a simple message", {simple, 28, 0, 0, 0, 9, 0}, 0, 1},
        {"a port that is not a socket", {complex, 40, 0, 0, 0, 9, 1, 1, 0, port_word}, 0, 1},
        {"an unknown descriptor type", {complex, 40, 0, 0, 0, 9, 1, 1, 0, 7u << 24}, 0, 1},
        {"a port disposition that is not a send right", {complex, 40, 0, 0, 0, 9, 1, 1, 0, 21u << 16}, 0, 1},
        {"a region that is not a memfd", {complex, 48, 0, 0, 0, 9, 1, 1, 0, region_word, 4096, 0}, 0, 1},
        {"a region larger than its memfd", {complex, 48, 0, 0, 0, 9, 1, 1, 0, region_word, 8192, 0}, 0, 0, 1},
        {"a region that may shrink", {complex, 48, 0, 0, 0, 9, 1, 1, 0, region_word, 4096, 0}, 0, 0, 1, 4096, false},
        {"a region descriptor cut short", {complex, 40, 0, 0, 0, 9, 1, 1, 0, region_word}, 0, 0, 1},
        {"a region without a memfd", {complex, 48, 0, 0, 0, 9, 1, 0, 0, region_word, 4096, 0}},
    };
    send_raw(sender, {}, 0);  // nothing at all, which must not read as the end of the senders
    std::vector<int> watched;
    for (const Malformed& c : cases) {
        std::vector<int> fds;
        for (int i = 0; i < c.descriptors; ++i) {
            int ends[2];
            ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
            fds.push_back(ends[1]);
            watched.push_back(ends[0]);
        }
        for (int i = 0; i < c.regions; ++i) fds.push_back(memfd(c.region_size, c.sealed));
        send_raw(sender, c.words, c.bytes ? c.bytes : c.words.size() * 4, fds);
        for (int fd : fds) ::close(fd);
    }
    send_raw(sender, {simple, 28, 0, 0, 0, 42, 0}, 28);  // sound, after all of them

    alignas(8) uint8_t buffer[512];
    auto* header = reinterpret_cast<mach_msg_header_t*>(buffer);
    ASSERT_EQ(mach_msg(header, MACH_RCV_MSG | MACH_RCV_TIMEOUT, 0, sizeof buffer, port, 5000, MACH_PORT_NULL),
              MACH_MSG_SUCCESS);
    EXPECT_EQ(header->msgh_id, 42);
    // Every descriptor that came with a dropped datagram was closed.
    for (int end : watched) {
        char byte;
        EXPECT_EQ(::read(end, &byte, 1), 0);
        ::close(end);
    }
    ::close(sender);
    mach_port_deallocate(mach_task_self(), port);
    mach_port_mod_refs(mach_task_self(), port, MACH_PORT_RIGHT_RECEIVE, -1);
}

}  // namespace
