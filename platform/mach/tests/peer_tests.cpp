// What another process may do to a port: write anything into the cells and stacks of its ring,
// and send anything on its queue socket. Every malformed message is dropped, with the descriptors
// it carried; the receiver never reads outside the ring, never takes a cell twice, and holds
// bounded descriptors, mappings and memory; and the next sound message is received. Also: a port
// holds exactly its limit of messages, whatever the kernel lets a socket hold.

#include <fcntl.h>
#include <mach/mach.h>
#include <servers/bootstrap.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "raw_peer.h"
#include "two_processes.h"

namespace {

using testing_support::exit_status;
using testing_support::spawn;
using mach_testing::RawRing;
using mach_testing::raw_sender;

// As the shared helpers, checked.
void send_raw(int sender, const void* data, size_t bytes, std::vector<int> fds = {}) {
    ASSERT_TRUE(mach_testing::send_raw(sender, data, bytes, fds));
}
void send_note(int sender, uint32_t cell, uint32_t tag, std::vector<int> fds) {
    ASSERT_TRUE(mach_testing::send_note(sender, cell, tag, fds));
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

// What a port descriptor of a malformed message carries.
enum class Carried { pipe, stream_socket, datagram_socket, listening_socket, unconnected_socket };

// What the datagram of a malformed message is.
enum class Note { matching, none, other_tag, not_a_note };

struct Malformed {
    const char* what;
    std::vector<uint32_t> words;
    uint32_t length = 0;        // what the cell's header says; 0: the words'
    int descriptors = 0;        // to attach (each one's other end, if any, is watched)
    int regions = 0;            // memfds to attach after them
    size_t region_size = 4096;
    bool sealed = true;
    Carried carried = Carried::pipe;
    int said = -1;              // the descriptors the cell's header says; -1: those attached
    Note note = Note::matching;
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

mach_port_t registered_port(const char* name, uint32_t qlimit = MACH_PORT_QLIMIT_LARGE) {
    mach_port_t port;
    mach_port_options_t options{MPO_QLIMIT | MPO_INSERT_SEND_RIGHT, {qlimit}, {}};
    EXPECT_EQ(mach_port_construct(mach_task_self(), &options, 0, &port), KERN_SUCCESS);
    EXPECT_EQ(bootstrap_register(bootstrap_port, name, port), KERN_SUCCESS);
    return port;
}

void destroy(mach_port_t port) {
    mach_port_deallocate(mach_task_self(), port);
    mach_port_mod_refs(mach_task_self(), port, MACH_PORT_RIGHT_RECEIVE, -1);
}

mach_msg_return_t receive(mach_port_t port, void* buffer, size_t size, mach_msg_timeout_t ms = 5000) {
    return mach_msg(static_cast<mach_msg_header_t*>(buffer), MACH_RCV_MSG | MACH_RCV_TIMEOUT, 0,
                    static_cast<mach_msg_size_t>(size), port, ms, MACH_PORT_NULL);
}

mach_msg_return_t send_message(mach_port_t to, mach_msg_id_t id, size_t body) {
    std::vector<uint32_t> words(6 + body / 4, 0);
    mach_msg_header_t header{MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0), static_cast<mach_msg_size_t>(words.size() * 4),
                             to, 0, 0, id};
    std::memcpy(words.data(), &header, sizeof header);
    return mach_msg(reinterpret_cast<mach_msg_header_t*>(words.data()), MACH_SEND_MSG | MACH_SEND_TIMEOUT,
                    header.msgh_size, 0, MACH_PORT_NULL, 0, MACH_PORT_NULL);
}

class Peers : public testing_support::PrivateNamespace {
protected:
    // The port "raw" and its sending end, taken from the namespace as another process takes it.
    void take_raw_sender() {
        port_ = registered_port("raw");
        sender_ = raw_sender(folder_, "raw");
        ASSERT_GE(sender_, 0);
    }
    // The same, with the port's ring mapped as that process maps it.
    void take_raw_ring() {
        ASSERT_NO_FATAL_FAILURE(take_raw_sender());
        ring_.emplace(sender_);
        ASSERT_TRUE(ring_->ok());
    }
    void TearDown() override {
        ring_.reset();
        if (sender_ >= 0) ::close(sender_);
        if (port_ != MACH_PORT_NULL) destroy(port_);
        PrivateNamespace::TearDown();
    }

    mach_port_t port_ = MACH_PORT_NULL;
    int sender_ = -1;
    std::optional<RawRing> ring_;
};

TEST_F(Peers, MalformedMessagesAreDroppedWithWhatTheyCarried) {
    ASSERT_NO_FATAL_FAILURE(take_raw_ring());

    const std::vector<Malformed> cases = {
        {"a length shorter than a header", {simple, 28, 0, 0, 0, 9, 0}, 12},
        {"a length that is not a multiple of 4", {simple, 27, 0, 0, 0, 9, 0}, 27},
        {"a length past the cell", {simple, 28, 0, 0, 0, 9, 0}, 68 * 1024 + 4},
        {"a length past the cell, with descriptors said", {complex, 40, 0, 0, 0, 9, 1, 1, 0, port_word}, 68 * 1024 + 4,
         1},
        {"a size that is not the message's", {simple, 100, 0, 0, 0, 9, 0}},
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
        {"a port that is a stream socket", {complex, 40, 0, 0, 0, 9, 1, 1, 0, port_word}, 0, 1, 0, 0, true,
         Carried::stream_socket},
        {"a port that is a datagram socket", {complex, 40, 0, 0, 0, 9, 1, 1, 0, port_word}, 0, 1, 0, 0, true,
         Carried::datagram_socket},
        {"a port that is a listening socket", {complex, 40, 0, 0, 0, 9, 1, 1, 0, port_word}, 0, 1, 0, 0, true,
         Carried::listening_socket},
        {"a port that is an unconnected socket", {complex, 40, 0, 0, 0, 9, 1, 1, 0, port_word}, 0, 1, 0, 0, true,
         Carried::unconnected_socket},
        {"descriptors said that never came", {complex, 40, 0, 0, 0, 9, 1, 1, 0, port_word}, 0, 0, 0, 4096, true,
         Carried::pipe, 1},
        {"more descriptors said than came", {complex, 40, 0, 0, 0, 9, 1, 1, 0, port_word}, 0, 1, 0, 4096, true,
         Carried::pipe, 2},
        {"more descriptors said than a message carries", {simple, 28, 0, 0, 0, 9, 0}, 0, 1, 0, 4096, true,
         Carried::pipe, 1000},
        {"descriptors that came for another tag", {complex, 40, 0, 0, 0, 9, 1, 1, 0, port_word}, 0, 1, 0, 4096,
         true, Carried::pipe, -1, Note::other_tag},
        {"descriptors in a datagram that is no note", {complex, 40, 0, 0, 0, 9, 1, 1, 0, port_word}, 0, 1, 0, 4096,
         true, Carried::pipe, -1, Note::not_a_note},
    };
    send_raw(sender_, nullptr, 0);  // a wake-up, which must not read as the end of the senders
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
        uint32_t tag;
        uint32_t cell = ring_->take(tag);
        uint32_t said = c.said >= 0 ? static_cast<uint32_t>(c.said) : static_cast<uint32_t>(fds.size());
        ring_->put(cell, c.words, c.length ? c.length : static_cast<uint32_t>(c.words.size() * 4), said, tag);
        // As a sender does: the descriptors first, then the cell.
        if (!fds.empty()) {
            switch (c.note) {
            case Note::matching: send_note(sender_, cell, tag, fds); break;
            case Note::other_tag: send_note(sender_, cell, tag + 1, fds); break;
            case Note::not_a_note: send_raw(sender_, &tag, sizeof tag, fds); break;
            case Note::none: break;
            }
        }
        ring_->push(cell);
        for (int fd : fds) ::close(fd);
    }
    ASSERT_EQ(send_message(port_, 42, 4), MACH_MSG_SUCCESS);  // sound, after all of them

    alignas(8) uint8_t buffer[512];
    ASSERT_EQ(receive(port_, buffer, sizeof buffer), MACH_MSG_SUCCESS);
    EXPECT_EQ(reinterpret_cast<mach_msg_header_t*>(buffer)->msgh_id, 42) << "a malformed message was taken";
    EXPECT_EQ(receive(port_, buffer, sizeof buffer, 0), MACH_RCV_TIMED_OUT);
    // Every descriptor that came with a dropped message was closed.
    for (int end : watched) {
        char byte;
        EXPECT_EQ(::read(end, &byte, 1), 0);
        ::close(end);
    }
}

// A sender queues a message's cell before it sends its descriptors. A receive that finds the cell
// first sets it aside, goes on with the messages after it, and delivers it when they come; one
// whose sender gave up sending them is dropped and its cell comes back.
TEST_F(Peers, AMessageQueuedBeforeItsDescriptorsWaitsForThem) {
    ASSERT_NO_FATAL_FAILURE(take_raw_ring());
    alignas(8) uint8_t buffer[512];
    auto* header = reinterpret_cast<mach_msg_header_t*>(buffer);
    auto queue_with_a_right = [&](mach_msg_id_t id, uint32_t& tag) {
        uint32_t cell = ring_->take(tag);
        ring_->put(cell, {complex, 40, 0, 0, 0, static_cast<uint32_t>(id), 1, 1, 0, port_word}, 40, 1, tag);
        ring_->push(cell);
        return cell;
    };

    uint32_t early_tag;
    uint32_t early = queue_with_a_right(50, early_tag);
    ASSERT_EQ(send_message(port_, 42, 4), MACH_MSG_SUCCESS);
    ASSERT_EQ(receive(port_, buffer, sizeof buffer), MACH_MSG_SUCCESS);
    EXPECT_EQ(header->msgh_id, 42) << "a message waiting for its descriptors held up the one after it";
    EXPECT_EQ(receive(port_, buffer, sizeof buffer, 0), MACH_RCV_TIMED_OUT);
    send_note(sender_, early, early_tag, {::dup(sender_)});
    ASSERT_EQ(receive(port_, buffer, sizeof buffer), MACH_MSG_SUCCESS);
    EXPECT_EQ(header->msgh_id, 50);
    EXPECT_NE(reinterpret_cast<mach_msg_port_descriptor_t*>(buffer + 28)->name, MACH_PORT_NULL);
    mach_msg_destroy(header);

    // The sender's next message is queued once the descriptors of the one set aside were sent: it
    // never overtakes it, even when the receive takes it before it reads them.
    uint32_t first_tag;
    uint32_t first = queue_with_a_right(52, first_tag);
    EXPECT_EQ(receive(port_, buffer, sizeof buffer, 0), MACH_RCV_TIMED_OUT);
    send_note(sender_, first, first_tag, {::dup(sender_)});
    uint32_t then_tag;
    uint32_t then = ring_->take(then_tag);
    ring_->put(then, {simple, 24, 0, 0, 0, 53}, 24, 0, then_tag);
    ring_->push(then);
    ASSERT_EQ(receive(port_, buffer, sizeof buffer), MACH_MSG_SUCCESS);
    EXPECT_EQ(header->msgh_id, 52) << "a later message of the same sender overtook one set aside";
    mach_msg_destroy(header);
    ASSERT_EQ(receive(port_, buffer, sizeof buffer), MACH_MSG_SUCCESS);
    EXPECT_EQ(header->msgh_id, 53);

    uint32_t given_up_tag;
    uint32_t given_up = queue_with_a_right(51, given_up_tag);
    EXPECT_EQ(receive(port_, buffer, sizeof buffer, 0), MACH_RCV_TIMED_OUT);
    ring_->header(given_up, 7).store(~given_up_tag);  // as a sender whose datagram failed marks it
    send_raw(sender_, nullptr, 0);                   // and wakes the receiver
    EXPECT_EQ(receive(port_, buffer, sizeof buffer, 100), MACH_RCV_TIMED_OUT);
    uint32_t tag;
    EXPECT_EQ(ring_->take(tag), given_up) << "the cell of a message given up did not come back";
}

// A peer writes whatever it likes into a cell, a pid of its choosing included. Only what the kernel
// says of a datagram's sender reaches an audit token; a message that came without one names nobody.
TEST_F(Peers, AnAuditTokenIsTheKernelsWordOrNamesNobody) {
    ASSERT_NO_FATAL_FAILURE(take_raw_ring());
    struct Case {
        const char* what;
        bool with_a_right;
        std::array<unsigned, 8> token;
    };
    const unsigned pid = static_cast<unsigned>(::getpid()), uid = ::getuid(), gid = ::getgid();
    const Case cases[] = {
        {"through shared memory alone", false, {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u}},
        {"with a datagram", true, {uid, uid, gid, uid, gid, pid, 0, 0}},
    };
    for (const Case& c : cases) {
        uint32_t tag;
        uint32_t cell = ring_->take(tag);
        ASSERT_NE(cell, mach::no_cell);
        if (c.with_a_right) {
            ring_->put(cell, {complex, 40, 0, 0, 0, 60, 1, 1, 0, port_word}, 40, 1, tag);
        } else {
            ring_->put(cell, {simple, 24, 0, 0, 0, 60}, 24, 0, tag);
        }
        for (size_t word = 4; word < 7; ++word) ring_->header(cell, word).store(4242);  // a claim
        ring_->push(cell);
        if (c.with_a_right) send_note(sender_, cell, tag, {::dup(sender_)});
        send_raw(sender_, nullptr, 0);  // wakes the receiver
        alignas(8) uint8_t buffer[512];
        auto* header = reinterpret_cast<mach_msg_header_t*>(buffer);
        ASSERT_EQ(mach_msg(header, MACH_RCV_MSG | MACH_RCV_TIMEOUT | MACH_RCV_TRAILER_ELEMENTS(MACH_RCV_TRAILER_AUDIT), 0,
                           sizeof buffer, port_, 5000, MACH_PORT_NULL),
                  MACH_MSG_SUCCESS)
            << c.what;
        mach_msg_audit_trailer_t trailer;
        std::memcpy(&trailer, buffer + header->msgh_size, sizeof trailer);
        std::array<unsigned, 8> token;
        std::memcpy(token.data(), trailer.msgh_audit.val, sizeof token);
        EXPECT_EQ(token, c.token) << c.what;
        mach_msg_destroy(header);
    }
}

// A region whose memfd is mostly holes: the receiver reads every byte of it, and the holes stay
// holes (a read through a shared mapping would give the file a page for each page read).
TEST_F(Peers, TheHolesOfARegionCostNothing) {
    ASSERT_NO_FATAL_FAILURE(take_raw_ring());
    constexpr size_t size = size_t{64} << 20;
    int region = memfd(size, true);
    const char head[] = "head", tail[] = "tail";
    ASSERT_EQ(::pwrite(region, head, 4, 4096), 4);
    ASSERT_EQ(::pwrite(region, tail, 4, 4096 + size - 4), 4);
    uint32_t tag;
    uint32_t cell = ring_->take(tag);
    ring_->put(cell, {complex, 48, 0, 0, 0, 9, 1, 1, 0, region_word, static_cast<uint32_t>(size), 0}, 48, 1, tag);
    ring_->push(cell);
    send_note(sender_, cell, tag, {::dup(region)});

    alignas(8) uint8_t buffer[512];
    auto* header = reinterpret_cast<mach_msg_header_t*>(buffer);
    ASSERT_EQ(receive(port_, buffer, sizeof buffer), MACH_MSG_SUCCESS);
    mach_msg_ool_descriptor_t descriptor;
    std::memcpy(&descriptor, buffer + 28, sizeof descriptor);
    ASSERT_EQ(descriptor.size, size);
    const auto* bytes = static_cast<const uint8_t*>(descriptor.address);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::memcmp(bytes, head, 4), 0);
    EXPECT_EQ(std::memcmp(bytes + size - 4, tail, 4), 0);
    EXPECT_EQ(std::count(bytes, bytes + size, 0), static_cast<std::ptrdiff_t>(size - 8));
    struct stat s {};
    ASSERT_EQ(::fstat(region, &s), 0);
    EXPECT_LT(static_cast<size_t>(s.st_blocks) * 512, size_t{1} << 20) << "reading the holes filled them";
    mach_msg_destroy(header);
    ::close(region);
}

// The stacks and words of the ring as a peer may leave them: links out of the ring, loops, a free
// stack that leads nowhere. The receiver takes each cell once and reads nothing outside the ring;
// a sender fails as on a full queue.
TEST_F(Peers, StacksThatAPeerBrokeAreWalkedSafely) {
    ASSERT_NO_FATAL_FAILURE(take_raw_ring());
    alignas(8) uint8_t buffer[512];
    auto* header = reinterpret_cast<mach_msg_header_t*>(buffer);
    const std::vector<uint32_t> sound = {simple, 24, 0, 0, 0, 7};
    auto sound_cell = [&](mach_msg_id_t id) {
        uint32_t tag;
        uint32_t cell = ring_->take(tag);
        std::vector<uint32_t> words = sound;
        words[5] = static_cast<uint32_t>(id);
        ring_->put(cell, words, 24, 0, tag);
        return cell;
    };

    // A top past the ring: nothing is taken.
    ring_->word(mach::Ring::queued_top_at).store(ring_->cells() + 5);
    EXPECT_EQ(receive(port_, buffer, sizeof buffer, 0), MACH_RCV_TIMED_OUT);

    // Two cells that name each other: each is delivered once.
    uint32_t a = sound_cell(1), b = sound_cell(2);
    ring_->header(a, 0).store(b + 1);
    ring_->header(b, 0).store(a + 1);
    ring_->word(mach::Ring::queued_top_at).store(a + 1);
    std::vector<mach_msg_id_t> ids;
    while (receive(port_, buffer, sizeof buffer, 0) == MACH_MSG_SUCCESS) ids.push_back(header->msgh_id);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<mach_msg_id_t>{1, 2}));

    // A chain whose last link leads back into it: each cell once, oldest first.
    uint32_t c1 = sound_cell(1), c2 = sound_cell(2), c3 = sound_cell(3);
    ring_->header(c3, 0).store(c2 + 1);
    ring_->header(c2, 0).store(c1 + 1);
    ring_->header(c1, 0).store(c2 + 1);
    ring_->word(mach::Ring::queued_top_at).store(c3 + 1);
    ids.clear();
    while (receive(port_, buffer, sizeof buffer, 0) == MACH_MSG_SUCCESS) ids.push_back(header->msgh_id);
    EXPECT_EQ(ids, (std::vector<mach_msg_id_t>{1, 2, 3}));

    // A free stack that leads out of the ring: a send fails as to a full queue, and works again
    // once the stack is sound.
    uint64_t free_top = ring_->free_top().load();
    ring_->free_top().store((free_top & ~uint64_t{0xffffffff}) | (ring_->cells() + 9));
    EXPECT_EQ(send_message(port_, 4, 4), MACH_SEND_TIMED_OUT);
    ring_->free_top().store(free_top);
    ASSERT_EQ(send_message(port_, 4, 4), MACH_MSG_SUCCESS);
    ASSERT_EQ(receive(port_, buffer, sizeof buffer, 0), MACH_MSG_SUCCESS);
    EXPECT_EQ(header->msgh_id, 4);
}

// Under a sanitizer, resident memory also holds its shadow and the quarantine of what any code
// freed, which grow with the work rather than with what the receiver keeps: there the bound on
// resident bytes would measure the sanitizer, and its leak check stands in for it.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VESSA_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VESSA_TEST_SANITIZED)
constexpr bool resident_is_the_receivers = false;
#else
constexpr bool resident_is_the_receivers = true;
#endif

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

// A peer that sends every kind of malformed or abusive message, over and over: the receiver drops
// what is unsound, takes what is sound, and holds no more descriptors, mappings or memory for it.
TEST_F(Peers, AFloodFromAHostilePeerLeavesTheReceiverBounded) {
    ASSERT_NO_FATAL_FAILURE(take_raw_ring());
    alignas(8) static uint8_t buffer[4096];
    auto* header = reinterpret_cast<mach_msg_header_t*>(buffer);
    constexpr size_t sparse = size_t{64} << 20;
    // Made once: what the test itself allocates must not count as what the receiver holds.
    std::vector<uint32_t> too_large(2048, 0);
    too_large[0] = complex;
    too_large[1] = 8192;
    too_large[5] = 9;
    too_large[6] = 1;
    too_large[7] = 1;
    too_large[9] = region_word;
    too_large[10] = 4096;
    std::vector<uint32_t> sound(500, 0);
    sound[1] = 2000;
    sound[5] = 43;
    auto flood = [&](int rounds) {
        for (int round = 0; round < rounds; ++round) {
            std::vector<int> sent;
            // A message into a cell of its own, its descriptors (if any) named in a datagram.
            auto send = [&](const std::vector<uint32_t>& words, std::vector<int> fds, Note note = Note::matching,
                            uint32_t length = 0) {
                uint32_t tag;
                uint32_t cell = ring_->take(tag);
                ring_->put(cell, words, length ? length : static_cast<uint32_t>(words.size() * 4),
                         static_cast<uint32_t>(fds.size()), tag);
                if (note == Note::matching && !fds.empty()) send_note(sender_, cell, tag, fds);
                ring_->push(cell);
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
            // Descriptors that nothing names, regions that do not fit their memfd, descriptors said
            // that never come, and descriptors for no message at all.
            send({simple, 28, 0, 0, 0, 9, 0}, {memfd(4096, true)});
            send({complex, 48, 0, 0, 0, 9, 1, 1, 0, region_word, 8192, 0}, {memfd(4096, true)});
            send({complex, 40, 0, 0, 0, 9, 1, 1, 0, port_word}, {::dup(sender_)}, Note::none);
            int stray = memfd(4096, true);
            send_note(sender_, ring_->cells() - 1 - static_cast<uint32_t>(round % 8), 77, {stray});
            sent.push_back(stray);
            // A sound message whose region is large and never written: the peer pays nothing for it.
            if (round % 16 == 0) {
                send({complex, 48, 0, 0, 0, 41, 1, 1, 0, region_word, static_cast<uint32_t>(sparse), 0},
                     {memfd(sparse, true)});
            }
            // A message too large for the receiver's buffer, with a region; a sound one of 2,000 bytes.
            send(too_large, {memfd(4096, true)});
            send(sound, {});
            send({simple, 28, 0, 0, 0, 42, 0}, {});
            for (int fd : sent) ::close(fd);
            int destroyed = 0, sound = 0;
            while (true) {
                mach_msg_return_t result = receive(port_, buffer, sizeof buffer);
                if (result == MACH_RCV_TOO_LARGE) {  // destroyed, as asked
                    ++destroyed;
                    continue;
                }
                ASSERT_EQ(result, MACH_MSG_SUCCESS);
                if (header->msgh_id == 42) break;
                if (header->msgh_id == 43) {
                    ASSERT_EQ(header->msgh_size, 2000u);
                    ++sound;
                    continue;
                }
                ASSERT_EQ(header->msgh_id, 41);
                // The receiver reads a little of the region and gives it back.
                auto* region = reinterpret_cast<mach_msg_ool_descriptor_t*>(buffer + 28);
                volatile uint8_t first = static_cast<uint8_t*>(region->address)[0];
                (void)first;
                mach_msg_destroy(header);
            }
            ASSERT_EQ(destroyed, 1);
            ASSERT_EQ(sound, 1);
        }
    };
    flood(64);  // what the first messages set up once
    Holdings before = Holdings::now();
    flood(2000);
    Holdings after = Holdings::now();
    EXPECT_LE(after.descriptors, before.descriptors + 8);
    EXPECT_LE(after.mappings, before.mappings + 32);
    if (resident_is_the_receivers) {
        EXPECT_LE(after.resident, before.resident + (size_t{32} << 20));
    }
}

// A peer in another process writes random bytes all over the ring and sends random datagrams,
// while this one receives: whatever it reads, the receiver neither crashes nor reads outside the
// ring, nor keeps what it was sent.
TEST_F(Peers, APeerThatScribblesOverTheRingCannotHurtTheReceiver) {
    ASSERT_NO_FATAL_FAILURE(take_raw_sender());
    alignas(8) static uint8_t buffer[80 * 1024];
    auto* header = reinterpret_cast<mach_msg_header_t*>(buffer);
    // A few sound messages first, so that the pages of the first cells are the receiver's too.
    for (int i = 0; i < 8; ++i) ASSERT_EQ(send_message(port_, 5, 1000), MACH_MSG_SUCCESS);
    for (int i = 0; i < 8; ++i) ASSERT_EQ(receive(port_, buffer, sizeof buffer), MACH_MSG_SUCCESS);
    Holdings before = Holdings::now();

    pid_t scribbler = spawn([&] {
        RawRing ring(sender_);
        if (!ring.ok()) return 1;
        std::mt19937 random(12345);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        const size_t control_and_headers = ring.payload(0) - ring.base();
        while (std::chrono::steady_clock::now() < deadline) {
            for (int i = 0; i < 64; ++i) {
                // Mostly the control page and the headers, and the first page of a few cells.
                size_t at = random() % 4 == 0 ? static_cast<size_t>(ring.payload(random() % 16) - ring.base()) +
                                                    random() % 4096
                                              : random() % control_and_headers;
                at &= ~size_t{3};
                uint32_t value = random() % 3 == 0 ? random() % (ring.cells() + 2) : static_cast<uint32_t>(random());
                ring.word(at).store(value, std::memory_order_relaxed);
            }
            uint32_t note[2] = {static_cast<uint32_t>(random() % 32), static_cast<uint32_t>(random() % 4)};
            int fd = memfd(4096, random() % 2 == 0);
            size_t bytes = random() % 2 == 0 ? sizeof note : 4;
            (void)mach_testing::send_raw(sender_, note, bytes, {fd}, MSG_DONTWAIT);  // a full queue is fine
            ::close(fd);
        }
        return 0;
    });
    int received = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < until) {
        mach_msg_return_t result = receive(port_, buffer, sizeof buffer, 10);
        if (result == MACH_MSG_SUCCESS) {
            ++received;
            ASSERT_LE(header->msgh_size, 68u * 1024);
            mach_msg_destroy(header);
        } else {
            ASSERT_TRUE(result == MACH_RCV_TIMED_OUT || result == MACH_RCV_TOO_LARGE) << std::hex << result;
        }
    }
    ASSERT_EQ(exit_status(scribbler), 0);
    // Whatever is left is taken or dropped, and nothing of it stays.
    while (receive(port_, buffer, sizeof buffer, 50) != MACH_RCV_TIMED_OUT) mach_msg_destroy(header);
    Holdings after = Holdings::now();
    EXPECT_LE(after.descriptors, before.descriptors + 70);  // at most the descriptors kept for messages to come
    EXPECT_LE(after.mappings, before.mappings + 32);
    if (resident_is_the_receivers) {
        EXPECT_LE(after.resident, before.resident + (size_t{32} << 20));
    }
}

// A port holds exactly its limit of messages, whatever their size and however small a buffer the
// kernel gives its socket: here the stock net.core.wmem_max, under which a socket holds about 555
// of the smallest datagrams. A full queue fails the send at once; taking one message makes room
// for one.
TEST_F(Peers, AQueueHoldsExactlyItsLimitWhateverTheKernelLetsASocketHold) {
    for (uint32_t limit : {uint32_t{MACH_PORT_QLIMIT_LARGE}, uint32_t{MACH_PORT_QLIMIT_DEFAULT}}) {
        for (size_t body : {size_t{64}, size_t{1'024}, size_t{16'000}, size_t{60'000}}) {
            const std::string name = "limited-" + std::to_string(limit) + "-" + std::to_string(body);
            mach_port_t port = registered_port(name.c_str(), limit);
            // The port's own sending end, which the namespace hands out, gets the stock buffer.
            int sender = raw_sender(folder_, name.c_str());
            int stock = 212'992;
            ASSERT_EQ(::setsockopt(sender, SOL_SOCKET, SO_SNDBUF, &stock, sizeof stock), 0);
            ::close(sender);

            uint32_t sent = 0;
            mach_msg_return_t result = MACH_MSG_SUCCESS;
            auto started = std::chrono::steady_clock::now();
            while (sent <= limit + 16 && (result = send_message(port, 9, body)) == MACH_MSG_SUCCESS) ++sent;
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
            EXPECT_EQ(result, MACH_SEND_TIMED_OUT) << body << " bytes, limit " << limit;
            EXPECT_EQ(sent, limit) << body << " bytes";

            std::vector<uint64_t> buffer(body / 8 + 64);
            ASSERT_EQ(receive(port, buffer.data(), buffer.size() * 8), MACH_MSG_SUCCESS);
            EXPECT_EQ(send_message(port, 9, body), MACH_MSG_SUCCESS);
            EXPECT_EQ(send_message(port, 9, body), MACH_SEND_TIMED_OUT);
            for (uint32_t i = 0; i < limit; ++i) ASSERT_EQ(receive(port, buffer.data(), buffer.size() * 8), MACH_MSG_SUCCESS);
            EXPECT_EQ(receive(port, buffer.data(), buffer.size() * 8, 0), MACH_RCV_TIMED_OUT);
            destroy(port);
        }
    }
}

// A message with a right or a region also leaves a datagram of its descriptors in the kernel's
// socket buffer until it is received: under the stock buffer, fewer such messages than the limit
// may wait. A queue that the buffer fills reads as full, at once, and what was sent arrives whole.
TEST_F(Peers, MessagesWithRightsAlsoWaitOnTheKernelsBuffer) {
    mach_port_t port = registered_port("rights");
    int sender = raw_sender(folder_, "rights");
    int stock = 212'992;
    ASSERT_EQ(::setsockopt(sender, SOL_SOCKET, SO_SNDBUF, &stock, sizeof stock), 0);
    ::close(sender);
    mach_port_t carried = registered_port("carried");
    struct {
        mach_msg_header_t header;
        mach_msg_body_t body;
        mach_msg_port_descriptor_t port;
    } message{};
    uint32_t sent = 0;
    mach_msg_return_t result = MACH_MSG_SUCCESS;
    auto started = std::chrono::steady_clock::now();
    while (sent <= MACH_PORT_QLIMIT_LARGE) {
        message.header = {MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0) | MACH_MSGH_BITS_COMPLEX, sizeof message, port, 0,
                          0, 9};
        message.body.msgh_descriptor_count = 1;
        message.port.name = carried;
        message.port.disposition = MACH_MSG_TYPE_COPY_SEND;
        message.port.type = MACH_MSG_PORT_DESCRIPTOR;
        result = mach_msg(&message.header, MACH_SEND_MSG | MACH_SEND_TIMEOUT, sizeof message, 0, 0, 0, 0);
        if (result != MACH_MSG_SUCCESS) break;
        ++sent;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(result, MACH_SEND_TIMED_OUT);
    EXPECT_GE(sent, 400u);
    EXPECT_LE(sent, uint32_t{MACH_PORT_QLIMIT_LARGE});
    if (result == MACH_SEND_TIMED_OUT) mach_msg_destroy(&message.header);  // the copy handed back
    alignas(8) uint8_t buffer[256];
    auto* header = reinterpret_cast<mach_msg_header_t*>(buffer);
    for (uint32_t i = 0; i < sent; ++i) {
        ASSERT_EQ(receive(port, buffer, sizeof buffer), MACH_MSG_SUCCESS);
        EXPECT_EQ(reinterpret_cast<mach_msg_port_descriptor_t*>(buffer + 28)->name, carried);
        mach_msg_destroy(header);
    }
    EXPECT_EQ(receive(port, buffer, sizeof buffer, 0), MACH_RCV_TIMED_OUT);
    destroy(carried);
    destroy(port);
}

}  // namespace
