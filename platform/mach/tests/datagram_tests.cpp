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
#include <filesystem>
#include <fstream>
#include <string>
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

// What a port descriptor of a malformed datagram carries.
enum class Carried { pipe, stream_socket, datagram_socket, listening_socket, unconnected_socket };

struct Malformed {
    const char* what;
    std::vector<uint32_t> words;
    size_t bytes = 0;           // 0: all the words
    int descriptors = 0;        // to attach (each one's other end, if any, is watched)
    int regions = 0;            // memfds to attach after them
    size_t region_size = 4096;
    bool sealed = true;
    Carried carried = Carried::pipe;
};

// A descriptor of the kind `carried`, and the other end that sees it closed (or -1).
std::pair<int, int> carried_descriptor(Carried carried) {
    int ends[2] = {-1, -1};
    switch (carried) {
    case Carried::pipe: EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0); return {ends[1], ends[0]};
    case Carried::stream_socket:
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        return {ends[1], ends[0]};
    case Carried::datagram_socket:
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, ends), 0);
        ::close(ends[0]);
        return {ends[1], -1};
    case Carried::listening_socket: {
        int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;  // an autobound abstract name
        EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(sa_family_t)), 0);
        EXPECT_EQ(::listen(listener, 4), 0);
        return {listener, -1};
    }
    case Carried::unconnected_socket: return {::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0), -1};
    }
    return {-1, -1};
}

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
        {"an empty region with a memfd", {complex, 48, 0, 0, 0, 9, 1, 1, 0, region_word, 0, 0}, 0, 0, 1, 0},
        {"a body apart naming a descriptor that did not come", {simple, 4120, 0, 0, 1, 9}},
        {"a body apart behind more than a header", {simple, 4124, 0, 0, 1, 9, 0}, 0, 0, 1},
        {"a body apart no larger than nothing", {simple, 24, 0, 0, 1, 9}, 0, 0, 1},
        {"a body apart that is not a memfd", {simple, 4120, 0, 0, 1, 9}, 0, 1},
        {"a body apart larger than its memfd", {simple, 8216, 0, 0, 1, 9}, 0, 0, 1},
        {"a body apart that may shrink", {simple, 4120, 0, 0, 1, 9}, 0, 0, 1, 4096, false},
        {"a body apart also named as a region", {complex, 4144, 0, 0, 1, 9, 1, 1, 0, region_word, 4096, 0}, 0, 0, 1},
        {"a port that is a stream socket", {complex, 40, 0, 0, 0, 9, 1, 1, 0, port_word}, 0, 1, 0, 0, true,
         Carried::stream_socket},
        {"a port that is a datagram socket", {complex, 40, 0, 0, 0, 9, 1, 1, 0, port_word}, 0, 1, 0, 0, true,
         Carried::datagram_socket},
        {"a port that is a listening socket", {complex, 40, 0, 0, 0, 9, 1, 1, 0, port_word}, 0, 1, 0, 0, true,
         Carried::listening_socket},
        {"a port that is an unconnected socket", {complex, 40, 0, 0, 0, 9, 1, 1, 0, port_word}, 0, 1, 0, 0, true,
         Carried::unconnected_socket},
    };
    send_raw(sender, {}, 0);  // nothing at all, which must not read as the end of the senders
    std::vector<int> watched;
    for (const Malformed& c : cases) {
        std::vector<int> fds;
        for (int i = 0; i < c.descriptors; ++i) {
            auto [sent, other] = carried_descriptor(c.carried);
            ASSERT_GE(sent, 0) << c.what;
            fds.push_back(sent);
            if (other >= 0) watched.push_back(other);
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
    EXPECT_EQ(header->msgh_id, 42) << "a malformed datagram was taken for a message";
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

// What the process holds: descriptors, mappings and resident bytes.
struct Holdings {
    size_t descriptors = 0;
    size_t mappings = 0;
    size_t resident = 0;

    static Holdings now() {
        Holdings h;
        for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++h.descriptors;
        std::ifstream maps("/proc/self/maps");
        for (std::string line; std::getline(maps, line);) ++h.mappings;
        std::ifstream statm("/proc/self/statm");
        size_t size = 0, pages = 0;
        statm >> size >> pages;
        h.resident = pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        return h;
    }
};

// A peer that sends every kind of malformed or abusive datagram, over and over: the receiver drops
// what is unsound, takes what is sound, and holds no more descriptors, mappings or memory for it.
TEST_F(Datagrams, AFloodFromAHostilePeerLeavesTheReceiverBounded) {
    mach_port_t port;
    mach_port_options_t options{MPO_QLIMIT | MPO_INSERT_SEND_RIGHT, {MACH_PORT_QLIMIT_LARGE}, {}};
    ASSERT_EQ(mach_port_construct(mach_task_self(), &options, 0, &port), KERN_SUCCESS);
    ASSERT_EQ(bootstrap_register(bootstrap_port, "raw", port), KERN_SUCCESS);
    int sender = raw_sender(folder_, "raw");
    ASSERT_GE(sender, 0);
    alignas(8) static uint8_t buffer[4096];
    auto* header = reinterpret_cast<mach_msg_header_t*>(buffer);
    auto receive = [&] {
        return mach_msg(header, MACH_RCV_MSG | MACH_RCV_TIMEOUT, 0, sizeof buffer, port, 5000, MACH_PORT_NULL);
    };
    constexpr size_t sparse = size_t{64} << 20;
    auto flood = [&](int rounds) {
        for (int round = 0; round < rounds; ++round) {
            std::vector<int> sent;
            auto send = [&](const std::vector<uint32_t>& words, std::vector<int> fds) {
                send_raw(sender, words, words.size() * 4, fds);
                sent.insert(sent.end(), fds.begin(), fds.end());
            };
            // An empty region that names a memfd all the same.
            send({complex, 48, 0, 0, 0, 9, 1, 1, 0, region_word, 0, 0}, {memfd(0, true)});
            // Sockets that the stand-in never makes, as ports.
            for (Carried carried : {Carried::stream_socket, Carried::datagram_socket, Carried::listening_socket}) {
                auto [fd, other] = carried_descriptor(carried);
                send({complex, 40, 0, 0, 0, 9, 1, 1, 0, port_word}, {fd});
                if (other >= 0) ::close(other);
            }
            // Descriptors that nothing names, and regions that do not fit their memfd.
            send({simple, 28, 0, 0, 0, 9, 0}, {memfd(4096, true)});
            send({complex, 48, 0, 0, 0, 9, 1, 1, 0, region_word, 8192, 0}, {memfd(4096, true)});
            // A sound message whose region is large and never written: the peer pays nothing for it.
            if (round % 16 == 0) {
                send({complex, 48, 0, 0, 0, 41, 1, 1, 0, region_word, static_cast<uint32_t>(sparse), 0},
                     {memfd(sparse, true)});
            }
            // Bodies apart: one larger than its memfd, one larger than the receiver's buffer, one sound.
            send({simple, 24 + 8192, 0, 0, 1, 9}, {memfd(4096, true)});
            send({simple, 24 + 65'536, 0, 0, 1, 9}, {memfd(65'536, true)});
            send({simple, 24 + 2'000, 0, 0, 1, 43}, {memfd(2'000, true)});
            send({simple, 28, 0, 0, 0, 42, 0}, {});
            for (int fd : sent) ::close(fd);
            int too_large = 0, apart = 0;
            while (true) {
                mach_msg_return_t result = receive();
                if (result == MACH_RCV_TOO_LARGE) {  // destroyed, as asked
                    ++too_large;
                    continue;
                }
                ASSERT_EQ(result, MACH_MSG_SUCCESS);
                if (header->msgh_id == 42) break;
                if (header->msgh_id == 43) {
                    ASSERT_EQ(header->msgh_size, 24u + 2'000);
                    ++apart;
                    continue;
                }
                ASSERT_EQ(header->msgh_id, 41);
                // The receiver reads a little of the region and gives it back.
                auto* region = reinterpret_cast<mach_msg_ool_descriptor_t*>(buffer + 28);
                volatile uint8_t first = static_cast<uint8_t*>(region->address)[0];
                (void)first;
                mach_msg_destroy(header);
            }
            ASSERT_EQ(too_large, 1);
            ASSERT_EQ(apart, 1);
        }
    };
    flood(64);  // what the first messages set up once
    Holdings before = Holdings::now();
    flood(2000);
    Holdings after = Holdings::now();
    EXPECT_LE(after.descriptors, before.descriptors + 8);
    EXPECT_LE(after.mappings, before.mappings + 32);
    EXPECT_LE(after.resident, before.resident + (size_t{32} << 20));
    ::close(sender);
    mach_port_deallocate(mach_task_self(), port);
    mach_port_mod_refs(mach_task_self(), port, MACH_PORT_RIGHT_RECEIVE, -1);
}

}  // namespace
