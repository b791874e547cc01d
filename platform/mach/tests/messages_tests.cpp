// Messages in one task: too large a buffer, trailers, full queues, out-of-line regions.

#include <mach/mach.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Port {
    mach_port_t name = MACH_PORT_NULL;
    Port() {
        mach_port_options_t options{};
        options.flags = MPO_QLIMIT | MPO_INSERT_SEND_RIGHT;
        options.mpl.mpl_qlimit = MACH_PORT_QLIMIT_LARGE;
        EXPECT_EQ(mach_port_construct(mach_task_self(), &options, 0, &name), KERN_SUCCESS);
    }
    ~Port() {
        mach_port_deallocate(mach_task_self(), name);
        mach_port_mod_refs(mach_task_self(), name, MACH_PORT_RIGHT_RECEIVE, -1);
    }
};

// A message with an inline body of `body` bytes, or with one out-of-line region.
struct Outgoing {
    std::vector<uint32_t> words;
    Outgoing(mach_port_t to, size_t body, const void* region = nullptr, uint32_t region_size = 0) {
        mach_msg_header_t header{MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0), 0, to, 0, 0, 9};
        if (region != nullptr) header.msgh_bits |= MACH_MSGH_BITS_COMPLEX;
        words.resize(6);
        std::memcpy(words.data(), &header, sizeof header);
        if (region != nullptr) {
            mach_msg_ool_descriptor_t d{};
            d.address = const_cast<void*>(region);
            d.copy = MACH_MSG_VIRTUAL_COPY;
            d.type = MACH_MSG_OOL_DESCRIPTOR;
            d.size = region_size;
            words.push_back(1);
            size_t at = words.size();
            words.resize(at + 4);
            std::memcpy(words.data() + at, &d, sizeof d);
        }
        for (size_t i = 0; i < (body + 3) / 4; ++i) words.push_back(static_cast<uint32_t>(i));
        words[1] = static_cast<uint32_t>(words.size() * 4);
    }
    mach_msg_header_t* header() { return reinterpret_cast<mach_msg_header_t*>(words.data()); }
    mach_msg_return_t send() {
        return mach_msg(header(), MACH_SEND_MSG | MACH_SEND_TIMEOUT, header()->msgh_size, 0, MACH_PORT_NULL, 0,
                        MACH_PORT_NULL);
    }
};

constexpr mach_msg_option_t audit = MACH_RCV_TRAILER_ELEMENTS(MACH_RCV_TRAILER_AUDIT);

mach_msg_return_t receive(mach_port_t port, std::vector<uint64_t>& buffer, mach_msg_option_t extra = 0) {
    return mach_msg(reinterpret_cast<mach_msg_header_t*>(buffer.data()), MACH_RCV_MSG | MACH_RCV_TIMEOUT | audit | extra,
                    0, static_cast<mach_msg_size_t>(buffer.size() * 8), port, 5000, MACH_PORT_NULL);
}

const mach_msg_header_t& header_of(const std::vector<uint64_t>& buffer) {
    return *reinterpret_cast<const mach_msg_header_t*>(buffer.data());
}

size_t open_descriptors() {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

// Mappings of the regions' memfds, as the kernel lists them.
size_t region_mappings() {
    std::ifstream maps("/proc/self/maps");
    size_t count = 0;
    for (std::string line; std::getline(maps, line);) count += line.find("memfd:vessa-mach-region") != std::string::npos;
    return count;
}

TEST(Receiving, TooSmallABufferLeavesTheMessageQueuedWhenAskedTo) {
    Port port;
    ASSERT_EQ(Outgoing(port.name, 1000).send(), MACH_MSG_SUCCESS);
    std::vector<uint64_t> small(32), large(256);
    ASSERT_EQ(receive(port.name, small, MACH_RCV_LARGE), MACH_RCV_TOO_LARGE);
    EXPECT_EQ(header_of(small).msgh_size, 1024u);
    ASSERT_EQ(receive(port.name, large), MACH_MSG_SUCCESS);
    EXPECT_EQ(header_of(large).msgh_size, 1024u);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(large.data())[6 + 249], 249u);

    // Without MACH_RCV_LARGE the message is destroyed.
    ASSERT_EQ(Outgoing(port.name, 1000).send(), MACH_MSG_SUCCESS);
    ASSERT_EQ(receive(port.name, small), MACH_RCV_TOO_LARGE);
    EXPECT_EQ(mach_msg(reinterpret_cast<mach_msg_header_t*>(large.data()), MACH_RCV_MSG | MACH_RCV_TIMEOUT, 0,
                       2048, port.name, 0, MACH_PORT_NULL),
              MACH_RCV_TIMED_OUT);
}

// A message with a region comes with a datagram, whose sender the kernel names; one without
// crosses shared memory alone and names nobody.
TEST(Receiving, AuditTrailerNamesTheSenderAsTheKernelSeesIt) {
    Port port;
    std::vector<uint8_t> region(4096, 1);
    for (bool with_region : {false, true}) {
        Outgoing message = with_region ? Outgoing(port.name, 4, region.data(), 4096) : Outgoing(port.name, 4);
        ASSERT_EQ(message.send(), MACH_MSG_SUCCESS);
        std::vector<uint64_t> buffer(32);
        ASSERT_EQ(receive(port.name, buffer), MACH_MSG_SUCCESS);
        mach_msg_audit_trailer_t trailer;
        std::memcpy(&trailer, reinterpret_cast<uint8_t*>(buffer.data()) + header_of(buffer).msgh_size, sizeof trailer);
        EXPECT_EQ(trailer.msgh_trailer_size, 52u);
        EXPECT_EQ(trailer.msgh_audit.val[5], with_region ? static_cast<unsigned>(::getpid()) : ~0u);
        EXPECT_EQ(trailer.msgh_audit.val[1], with_region ? ::getuid() : ~0u);
        EXPECT_EQ(trailer.msgh_audit.val[2], with_region ? ::getgid() : ~0u);
        EXPECT_EQ(header_of(buffer).msgh_local_port, port.name);
        mach_msg_destroy(reinterpret_cast<mach_msg_header_t*>(buffer.data()));
    }
}

TEST(Sending, AFullQueueHandsTheMessageBackWithACopyOfItsRegion) {
    Port port;
    std::vector<uint8_t> region(1 << 20, 0x5a);
    int sent = 0;
    mach_msg_return_t result;
    while ((result = Outgoing(port.name, 60'000).send()) == MACH_MSG_SUCCESS) ++sent;
    ASSERT_EQ(result, MACH_SEND_TIMED_OUT);
    ASSERT_GT(sent, 10);

    Outgoing back(port.name, 0, region.data(), static_cast<uint32_t>(region.size()));
    ASSERT_EQ(back.send(), MACH_SEND_TIMED_OUT);
    mach_msg_ool_descriptor_t d;
    std::memcpy(&d, reinterpret_cast<uint8_t*>(back.words.data()) + 28, sizeof d);
    ASSERT_NE(d.address, nullptr);
    EXPECT_NE(d.address, region.data());  // the caller's memory stays the caller's
    EXPECT_EQ(static_cast<uint8_t*>(d.address)[12345], 0x5a);
    EXPECT_EQ(MACH_MSGH_BITS_REMOTE(back.header()->msgh_bits), unsigned{MACH_MSG_TYPE_PORT_SEND});
    mach_msg_destroy(back.header());
    EXPECT_EQ(region[12345], 0x5a);

    // The destination right is still there, with its reference.
    std::vector<uint64_t> buffer(9000);
    for (int i = 0; i < sent; ++i) ASSERT_EQ(receive(port.name, buffer), MACH_MSG_SUCCESS);
    EXPECT_EQ(Outgoing(port.name, 4).send(), MACH_MSG_SUCCESS);
}

// A port holds its limit of messages whatever their size: each waits in a cell of the port's ring,
// so that large messages fill the queue no sooner than small ones. Each arrives whole and in order.
TEST(Sending, AQueueHoldsItsLimitOfMessagesWhateverTheirSize) {
    for (size_t body : {size_t{64}, size_t{1'024}, size_t{1'028}, size_t{16'000}, size_t{60'000}}) {
        Port port;
        int sent = 0;
        mach_msg_return_t result = MACH_MSG_SUCCESS;
        while (sent < 50'000) {
            Outgoing message(port.name, body);
            message.words[6] = static_cast<uint32_t>(sent);
            if ((result = message.send()) != MACH_MSG_SUCCESS) break;
            ++sent;
        }
        EXPECT_EQ(result, MACH_SEND_TIMED_OUT) << body;
        EXPECT_EQ(sent, static_cast<int>(MACH_PORT_QLIMIT_LARGE)) << body << " bytes";

        std::vector<uint64_t> buffer(body / 8 + 64);
        const size_t words = (body + 3) / 4;
        for (int i = 0; i < sent; ++i) {
            ASSERT_EQ(receive(port.name, buffer), MACH_MSG_SUCCESS) << body << " bytes, message " << i;
            ASSERT_EQ(header_of(buffer).msgh_size, 24 + words * 4);
            const auto* received = reinterpret_cast<const uint32_t*>(buffer.data());
            ASSERT_EQ(received[6], static_cast<uint32_t>(i)) << body;
            ASSERT_EQ(received[6 + words - 1], static_cast<uint32_t>(words - 1)) << body;
        }
        // Nothing is left behind, and the queue takes messages again.
        EXPECT_EQ(Outgoing(port.name, body).send(), MACH_MSG_SUCCESS);
    }
}

// A receiver that takes nothing: what the regions queued for it hold is bounded, however many
// messages its queue takes; once it gives regions back, sends go through again.
TEST(OutOfLine, RegionsQueuedForOneReceiverHoldABoundedAmount) {
    Port port;
    std::vector<uint8_t> region(256 << 10, 0x33);
    constexpr int tries = 600;  // 150 MiB: far past the bound, far short of the socket's own
    int sent = 0;
    mach_msg_return_t result = MACH_MSG_SUCCESS;
    while (sent < tries) {
        Outgoing message(port.name, 0, region.data(), static_cast<uint32_t>(region.size()));
        result = message.send();
        if (result != MACH_MSG_SUCCESS) {
            // The message comes back with a copy of its region, as from a full queue.
            mach_msg_ool_descriptor_t d;
            std::memcpy(&d, reinterpret_cast<uint8_t*>(message.words.data()) + 28, sizeof d);
            EXPECT_NE(d.address, nullptr);
            EXPECT_NE(d.address, region.data());
            if (d.address != nullptr) {
                EXPECT_EQ(static_cast<uint8_t*>(d.address)[d.size - 1], 0x33);
            }
            mach_msg_destroy(message.header());
            break;
        }
        ++sent;
    }
    EXPECT_EQ(result, MACH_SEND_TIMED_OUT);
    EXPECT_LE(sent, static_cast<int>((64 << 20) / region.size()) + 1);
    EXPECT_GE(sent, 16);

    std::vector<uint64_t> buffer(64);
    for (int i = 0; i < sent; ++i) {
        ASSERT_EQ(receive(port.name, buffer), MACH_MSG_SUCCESS);
        mach_msg_destroy(reinterpret_cast<mach_msg_header_t*>(buffer.data()));
    }
    EXPECT_EQ(Outgoing(port.name, 0, region.data(), static_cast<uint32_t>(region.size())).send(), MACH_MSG_SUCCESS);
    ASSERT_EQ(receive(port.name, buffer), MACH_MSG_SUCCESS);
    mach_msg_destroy(reinterpret_cast<mach_msg_header_t*>(buffer.data()));
}

TEST(OutOfLine, RegionsArriveWholeAndLeaveNothingBehind) {
    Port port;
    std::vector<uint64_t> buffer(64);
    auto transfer = [&](uint8_t seed, uint32_t size) {
        std::vector<uint8_t> region(size);
        for (uint32_t i = 0; i < size; ++i) region[i] = static_cast<uint8_t>(i * 13 + seed);
        ASSERT_EQ(Outgoing(port.name, 8, region.data(), size).send(), MACH_MSG_SUCCESS);
        ASSERT_EQ(receive(port.name, buffer), MACH_MSG_SUCCESS);
        mach_msg_ool_descriptor_t d;
        std::memcpy(&d, reinterpret_cast<uint8_t*>(buffer.data()) + 28, sizeof d);
        ASSERT_EQ(d.size, size);
        EXPECT_EQ(std::memcmp(d.address, region.data(), size), 0);
        EXPECT_EQ(mach_vm_deallocate(mach_task_self(), reinterpret_cast<mach_vm_address_t>(d.address), d.size),
                  KERN_SUCCESS);
    };
    transfer(1, 1 << 20);  // the first one sets up what later ones reuse
    size_t descriptors = open_descriptors(), maps = region_mappings();
    for (uint8_t seed = 2; seed < 40; ++seed) transfer(seed, seed % 2 ? 1 << 20 : 300'000 + seed);
    EXPECT_EQ(open_descriptors(), descriptors);
    EXPECT_EQ(region_mappings(), maps);
    EXPECT_GT(maps, 0u);
}

}  // namespace

namespace {

// As the window process uses a port: one thread receives while another sends, with rights.
// Sends a message to `to` that carries the send right `right`, moved.
mach_msg_return_t send_moving(mach_port_t to, mach_port_t right) {
    struct {
        mach_msg_header_t header;
        mach_msg_body_t body;
        mach_msg_port_descriptor_t port;
    } message{};
    message.header = {MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0) | MACH_MSGH_BITS_COMPLEX, sizeof message, to, 0, 0, 9};
    message.body.msgh_descriptor_count = 1;
    message.port.name = right;
    message.port.disposition = MACH_MSG_TYPE_MOVE_SEND;
    message.port.type = MACH_MSG_PORT_DESCRIPTOR;
    return mach_msg(&message.header, MACH_SEND_MSG, sizeof message, 0, 0, 0, 0);
}

TEST(Threads, OneReceivesWhileAnotherSendsRights) {
    Port port;
    Port carried;
    constexpr int count = 500;
    std::thread receiver([&] {
        std::vector<uint64_t> buffer(64);
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(receive(port.name, buffer), MACH_MSG_SUCCESS);
            const auto* words = reinterpret_cast<const uint32_t*>(buffer.data());
            ASSERT_EQ(words[6], 1u);  // one descriptor
            mach_msg_destroy(reinterpret_cast<mach_msg_header_t*>(buffer.data()));
        }
    });
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(mach_port_insert_right(mach_task_self(), carried.name, carried.name, MACH_MSG_TYPE_MAKE_SEND),
                  KERN_SUCCESS);
        ASSERT_EQ(send_moving(port.name, carried.name), MACH_MSG_SUCCESS);
    }
    receiver.join();
    // Every moved right came home under the port's own name and was released there: only the
    // right the fixture made is left.
    EXPECT_EQ(mach_port_deallocate(mach_task_self(), carried.name), KERN_SUCCESS);
    EXPECT_EQ(mach_port_deallocate(mach_task_self(), carried.name), KERN_INVALID_RIGHT);
    ASSERT_EQ(mach_port_insert_right(mach_task_self(), carried.name, carried.name, MACH_MSG_TYPE_MAKE_SEND),
              KERN_SUCCESS);
}

// Whether `thread` sleeps in the kernel, waiting on descriptors.
bool waits_in_the_kernel(pid_t thread) {
    std::ifstream syscall("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    if (!(syscall >> number)) return false;
    for (long waiting : {long{SYS_recvmsg}, long{SYS_ppoll},
#ifdef SYS_poll
                         long{SYS_poll},
#endif
         }) {
        if (number == waiting) return true;
    }
    return false;
}

// A send right made while every earlier one is away (in a message not yet received) starts a new
// queue: a receive that already waits on the port hears what is sent on it.
TEST(Threads, AReceiveThatWaitsHearsASendRightMadeAfterItBegan) {
    mach_port_t target = MACH_PORT_NULL;
    mach_port_options_t options{};
    options.flags = MPO_INSERT_SEND_RIGHT;
    ASSERT_EQ(mach_port_construct(mach_task_self(), &options, 0, &target), KERN_SUCCESS);
    Port mailbox;
    // The only send right leaves this task, in a message that waits in the mailbox.
    ASSERT_EQ(send_moving(mailbox.name, target), MACH_MSG_SUCCESS);

    std::promise<mach_msg_return_t> heard;
    std::atomic<pid_t> receiving{0};
    std::thread receiver([&] {
        receiving = gettid();
        std::vector<uint64_t> buffer(64);
        heard.set_value(mach_msg(reinterpret_cast<mach_msg_header_t*>(buffer.data()), MACH_RCV_MSG, 0,
                                 static_cast<mach_msg_size_t>(buffer.size() * 8), target, 0, MACH_PORT_NULL));
    });
    auto answer = heard.get_future();
    while (receiving == 0 || !waits_in_the_kernel(receiving)) std::this_thread::yield();

    ASSERT_EQ(mach_port_insert_right(mach_task_self(), target, target, MACH_MSG_TYPE_MAKE_SEND), KERN_SUCCESS);
    Outgoing message(target, 8);
    ASSERT_EQ(message.send(), MACH_MSG_SUCCESS);
    bool came = answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Ending the port ends a receive that never heard it.
    EXPECT_EQ(mach_port_deallocate(mach_task_self(), target), KERN_SUCCESS);
    EXPECT_EQ(mach_port_mod_refs(mach_task_self(), target, MACH_PORT_RIGHT_RECEIVE, -1), KERN_SUCCESS);
    receiver.join();
    ASSERT_TRUE(came) << "the waiting receive never heard the message";
    EXPECT_EQ(answer.get(), MACH_MSG_SUCCESS);

    std::vector<uint64_t> buffer(64);
    ASSERT_EQ(receive(mailbox.name, buffer), MACH_MSG_SUCCESS);
    mach_msg_destroy(reinterpret_cast<mach_msg_header_t*>(buffer.data()));
}

}  // namespace
