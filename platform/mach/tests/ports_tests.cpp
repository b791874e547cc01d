// Rights in one task: user references, destruction, no-senders requests.

#include <mach/mach.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Makes a port whose receive right the task holds; a send right comes with it only if the flags
// include MPO_INSERT_SEND_RIGHT. The check is an EXPECT because gtest's ASSERT macros need a
// function returning void.
mach_port_t new_port(uint32_t flags = MPO_QLIMIT) {
    mach_port_options_t options{};
    options.flags = flags;
    // Counts only while MPO_QLIMIT is in the flags, so a caller passing its own flags has to
    // repeat that bit.
    options.mpl.mpl_qlimit = MACH_PORT_QLIMIT_LARGE;
    mach_port_t name = MACH_PORT_NULL;
    EXPECT_EQ(mach_port_construct(mach_task_self(), &options, 0, &name), KERN_SUCCESS);
    return name;
}

// A simple message of no payload.
mach_msg_return_t send_empty(mach_port_t to, mach_msg_id_t id = 9) {
    // COPY_SEND needs a send right under this name and leaves it in place, so a send doesn't
    // change the reference counts the tests follow.
    mach_msg_header_t header{MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0), sizeof header, to, 0, 0, id};
    // With MACH_SEND_TIMEOUT and a timeout of 0, a full queue gives an error instead of blocking
    // the test.
    return mach_msg(&header, MACH_SEND_MSG | MACH_SEND_TIMEOUT, sizeof header, 0, MACH_PORT_NULL, 0, MACH_PORT_NULL);
}

struct Buffer {
    // Aligned so that the cast to a header is valid. The space has to hold the trailer too, which
    // the receive places after the message.
    alignas(8) uint8_t bytes[256];
    mach_msg_header_t* header() { return reinterpret_cast<mach_msg_header_t*>(bytes); }
};

// A receive that gives up after `ms` milliseconds.
mach_msg_return_t receive(mach_port_t port, Buffer& buffer, mach_msg_timeout_t ms = 5000) {
    // An `ms` of 0 turns this into a poll, which the tests use to show that nothing is queued.
    return mach_msg(buffer.header(), MACH_RCV_MSG | MACH_RCV_TIMEOUT | MACH_RCV_TRAILER_ELEMENTS(MACH_RCV_TRAILER_AUDIT),
                    0, sizeof buffer.bytes, port, ms, MACH_PORT_NULL);
}

// The port is also the place its own notification goes, so the tests read it with a plain receive.
// The send-once right made for it doesn't count as a sender. The sync value of 1 holds the
// notification back until at least one send right has been made. Returns the right of an earlier
// request still pending, which the caller then owns, or null.
mach_port_t request_no_senders(mach_port_t port) {
    mach_port_t previous = MACH_PORT_NULL;
    EXPECT_EQ(mach_port_request_notification(mach_task_self(), port, MACH_NOTIFY_NO_SENDERS, 1, port,
                                             MACH_MSG_TYPE_MAKE_SEND_ONCE, &previous),
              KERN_SUCCESS);
    return previous;
}

TEST(Rights, SendRightsCountUserReferences) {
    mach_port_t port = new_port();
    // Send and receive rights to one port share a name, so the second insert adds a user reference
    // instead of a new name: two references here.
    ASSERT_EQ(mach_port_insert_right(mach_task_self(), port, port, MACH_MSG_TYPE_MAKE_SEND), KERN_SUCCESS);
    ASSERT_EQ(mach_port_insert_right(mach_task_self(), port, port, MACH_MSG_TYPE_MAKE_SEND), KERN_SUCCESS);
    EXPECT_EQ(mach_port_deallocate(mach_task_self(), port), KERN_SUCCESS);
    EXPECT_EQ(send_empty(port), MACH_MSG_SUCCESS);  // one reference left
    EXPECT_EQ(mach_port_deallocate(mach_task_self(), port), KERN_SUCCESS);
    // The name still exists through the receive right, but the second deallocate took the send
    // references to 0.
    EXPECT_EQ(send_empty(port), MACH_SEND_INVALID_DEST);
    EXPECT_EQ(mach_port_deallocate(mach_task_self(), port), KERN_INVALID_RIGHT);  // only the receive right
    EXPECT_EQ(mach_port_mod_refs(mach_task_self(), port, MACH_PORT_RIGHT_SEND, -1), KERN_INVALID_RIGHT);
    EXPECT_EQ(mach_port_mod_refs(mach_task_self(), port, MACH_PORT_RIGHT_RECEIVE, -1), KERN_SUCCESS);
    // The receive right was the last thing under the name, so the name itself is gone, hence a
    // different error from the one above.
    EXPECT_EQ(mach_port_deallocate(mach_task_self(), port), KERN_INVALID_NAME);
}

TEST(Rights, DestroyingThePortFailsItsSenders) {
    mach_port_t port = new_port(MPO_QLIMIT | MPO_INSERT_SEND_RIGHT);
    EXPECT_EQ(send_empty(port), MACH_MSG_SUCCESS);
    ASSERT_EQ(mach_port_mod_refs(mach_task_self(), port, MACH_PORT_RIGHT_RECEIVE, -1), KERN_SUCCESS);
    EXPECT_EQ(send_empty(port), MACH_SEND_INVALID_DEST);  // the name is a dead send right now
    Buffer buffer;
    EXPECT_EQ(receive(port, buffer), MACH_RCV_INVALID_NAME);
    // The send reference outlived the port as a dead name and still has to be released.
    EXPECT_EQ(mach_port_deallocate(mach_task_self(), port), KERN_SUCCESS);
}

TEST(Rights, RefusesWhatItDoesNotOffer) {
    mach_port_options_t options{};
    mach_port_t name;
    EXPECT_EQ(mach_port_construct(mach_task_self() + 1, &options, 0, &name), KERN_INVALID_TASK);
    options.flags = MPO_TEMPOWNER;
    EXPECT_EQ(mach_port_construct(mach_task_self(), &options, 0, &name), KERN_INVALID_ARGUMENT);
    options.flags = MPO_QLIMIT;
    // One above the largest limit allowed, the nearest value that must be refused.
    options.mpl.mpl_qlimit = MACH_PORT_QLIMIT_MAX + 1;
    EXPECT_EQ(mach_port_construct(mach_task_self(), &options, 0, &name), KERN_INVALID_VALUE);
    EXPECT_EQ(mach_port_insert_right(mach_task_self(), 0x7777703, 0x7777703, MACH_MSG_TYPE_MAKE_SEND),
              KERN_INVALID_NAME);
}

TEST(NoSenders, ArrivesOnceTheLastSendRightGoes) {
    mach_port_t port = new_port();
    ASSERT_EQ(mach_port_insert_right(mach_task_self(), port, port, MACH_MSG_TYPE_MAKE_SEND), KERN_SUCCESS);
    EXPECT_EQ(request_no_senders(port), MACH_PORT_NULL);
    Buffer buffer;
    EXPECT_EQ(receive(port, buffer, 0), MACH_RCV_TIMED_OUT);  // a sender is left
    ASSERT_EQ(mach_port_deallocate(mach_task_self(), port), KERN_SUCCESS);
    ASSERT_EQ(receive(port, buffer), MACH_MSG_SUCCESS);
    EXPECT_EQ(buffer.header()->msgh_id, MACH_NOTIFY_NO_SENDERS);
    // A 24-byte header, an 8-byte NDR record and a 4-byte count. The trailer isn't part of
    // msgh_size.
    EXPECT_EQ(buffer.header()->msgh_size, 36u);
    EXPECT_EQ(buffer.header()->msgh_local_port, port);
    EXPECT_EQ(receive(port, buffer, 0), MACH_RCV_TIMED_OUT);  // once

    // Asked again with no sender left, it is met at once.
    EXPECT_EQ(request_no_senders(port), MACH_PORT_NULL);
    // The earlier send right already satisfies the sync value of 1.
    ASSERT_EQ(receive(port, buffer), MACH_MSG_SUCCESS);
    EXPECT_EQ(buffer.header()->msgh_id, MACH_NOTIFY_NO_SENDERS);

    // A new send right makes the port usable again.
    ASSERT_EQ(mach_port_insert_right(mach_task_self(), port, port, MACH_MSG_TYPE_MAKE_SEND), KERN_SUCCESS);
    // The id 5 tells this message from a notification.
    EXPECT_EQ(send_empty(port, 5), MACH_MSG_SUCCESS);
    ASSERT_EQ(receive(port, buffer), MACH_MSG_SUCCESS);
    EXPECT_EQ(buffer.header()->msgh_id, 5);
    mach_port_mod_refs(mach_task_self(), port, MACH_PORT_RIGHT_RECEIVE, -1);
    // Destroying the receive right turned the remaining send right into a dead name, which this
    // drops.
    mach_port_deallocate(mach_task_self(), port);
}

TEST(NoSenders, NeverWithoutASendRightMadeAndHandsBackAnEarlierRequest) {
    mach_port_t port = new_port();
    EXPECT_EQ(request_no_senders(port), MACH_PORT_NULL);
    Buffer buffer;
    EXPECT_EQ(receive(port, buffer, 0), MACH_RCV_TIMED_OUT);
    // The first request is still pending because no send right was ever made, so the second
    // replaces it and gets its send-once right back.
    mach_port_t previous = request_no_senders(port);
    EXPECT_NE(previous, MACH_PORT_NULL);
    EXPECT_EQ(mach_port_deallocate(mach_task_self(), previous), KERN_SUCCESS);
    mach_port_mod_refs(mach_task_self(), port, MACH_PORT_RIGHT_RECEIVE, -1);
}

// A send right that leaves the task and comes back while the task holds no other send right to
// its port takes the receive right's name, as under Mach: the task can tell that the right is its
// own. Released there, it lets the no-senders notification come.
TEST(NoSenders, ASendRightThatComesHomeTakesItsPortsNameAndGoesThere) {
    mach_port_t own = new_port();
    mach_port_t other = new_port(MPO_QLIMIT | MPO_INSERT_SEND_RIGHT);
    ASSERT_EQ(mach_port_insert_right(mach_task_self(), own, own, MACH_MSG_TYPE_MAKE_SEND), KERN_SUCCESS);
    EXPECT_EQ(request_no_senders(own), MACH_PORT_NULL);

    struct {
        mach_msg_header_t header;
        mach_msg_body_t body;
        mach_msg_port_descriptor_t port;
    } message{};
    message.header = {MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0) | MACH_MSGH_BITS_COMPLEX, sizeof message, other, 0,
                      0, 9};
    message.body.msgh_descriptor_count = 1;
    message.port.name = own;
    // MOVE_SEND takes the task's only send reference to `own`. The right lives on inside the
    // queued message, so the port still has a sender.
    message.port.disposition = MACH_MSG_TYPE_MOVE_SEND;
    message.port.type = MACH_MSG_PORT_DESCRIPTOR;
    ASSERT_EQ(mach_msg(&message.header, MACH_SEND_MSG | MACH_SEND_TIMEOUT, sizeof message, 0, 0, 0, 0),
              MACH_MSG_SUCCESS);
    Buffer buffer;
    ASSERT_EQ(receive(other, buffer), MACH_MSG_SUCCESS);
    // The header fills words 0 to 5, so the descriptor count is word 6 and the descriptor's port
    // name is word 7.
    const auto* words = reinterpret_cast<const uint32_t*>(buffer.bytes);
    ASSERT_EQ(words[6], 1u);  // one descriptor
    EXPECT_EQ(words[7], own);
    EXPECT_EQ(receive(own, buffer, 0), MACH_RCV_TIMED_OUT);  // the right is held again

    ASSERT_EQ(mach_port_deallocate(mach_task_self(), own), KERN_SUCCESS);
    ASSERT_EQ(receive(own, buffer), MACH_MSG_SUCCESS);
    EXPECT_EQ(buffer.header()->msgh_id, MACH_NOTIFY_NO_SENDERS);
    // The right came back as a single reference, already released above; only the receive right is
    // left.
    EXPECT_EQ(mach_port_deallocate(mach_task_self(), own), KERN_INVALID_RIGHT);
    mach_port_mod_refs(mach_task_self(), own, MACH_PORT_RIGHT_RECEIVE, -1);
    mach_port_deallocate(mach_task_self(), other);
    mach_port_mod_refs(mach_task_self(), other, MACH_PORT_RIGHT_RECEIVE, -1);
}

size_t open_descriptors() {
    size_t count = 0;
    // The iterator's own descriptor may be counted as well, equally in each call, so it cancels
    // out when two counts are compared.
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// Send rights made and dropped again and again, as fence ports are for every resize step, with
// nobody receiving on the port: each one's queue goes once it is done with.
TEST(NoSenders, SendRightsMadeAndDroppedCostNoDescriptors) {
    mach_port_t port = new_port();
    mach_port_t other = new_port(MPO_QLIMIT | MPO_INSERT_SEND_RIGHT);
    auto churn = [&](int times) {
        for (int i = 0; i < times; ++i) {
            ASSERT_EQ(mach_port_insert_right(mach_task_self(), port, port, MACH_MSG_TYPE_MAKE_SEND), KERN_SUCCESS);
            // Even rounds drop the right directly and odd rounds send it away, so 3000 rounds
            // exercise each path 1500 times.
            if (i % 2 == 0) {
                ASSERT_EQ(mach_port_deallocate(mach_task_self(), port), KERN_SUCCESS);
                continue;
            }
            // Or it leaves the task in a message, which is then destroyed.
            struct {
                mach_msg_header_t header;
                mach_msg_body_t body;
                mach_msg_port_descriptor_t right;
            } message{};
            message.header = {MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0) | MACH_MSGH_BITS_COMPLEX, sizeof message, other,
                              0, 0, 9};
            message.body.msgh_descriptor_count = 1;
            message.right.name = port;
            message.right.disposition = MACH_MSG_TYPE_MOVE_SEND;
            message.right.type = MACH_MSG_PORT_DESCRIPTOR;
            ASSERT_EQ(mach_msg(&message.header, MACH_SEND_MSG | MACH_SEND_TIMEOUT, sizeof message, 0, 0, 0, 0),
                      MACH_MSG_SUCCESS);
            Buffer buffer;
            ASSERT_EQ(receive(other, buffer), MACH_MSG_SUCCESS);
            // Receiving gave the task the send right again; destroying the message releases it, so
            // each round ends with no sender on `port`.
            mach_msg_destroy(buffer.header());
        }
    };
    // A warm-up, so that descriptors opened once and kept are already in the baseline.
    churn(16);
    size_t before = open_descriptors();
    churn(3000);
    // The slack of 4 allows for unrelated descriptors, while a leak of one per round on either
    // path would add at least 1500.
    EXPECT_LE(open_descriptors(), before + 4);

    // The port still works, and still says when its last sender goes.
    ASSERT_EQ(mach_port_insert_right(mach_task_self(), port, port, MACH_MSG_TYPE_MAKE_SEND), KERN_SUCCESS);
    EXPECT_EQ(request_no_senders(port), MACH_PORT_NULL);
    EXPECT_EQ(send_empty(port, 5), MACH_MSG_SUCCESS);
    Buffer buffer;
    ASSERT_EQ(receive(port, buffer), MACH_MSG_SUCCESS);
    EXPECT_EQ(buffer.header()->msgh_id, 5);
    // The message sent above was received first, so the notification is the next thing in the
    // queue.
    ASSERT_EQ(mach_port_deallocate(mach_task_self(), port), KERN_SUCCESS);
    ASSERT_EQ(receive(port, buffer), MACH_MSG_SUCCESS);
    EXPECT_EQ(buffer.header()->msgh_id, MACH_NOTIFY_NO_SENDERS);
    mach_port_mod_refs(mach_task_self(), port, MACH_PORT_RIGHT_RECEIVE, -1);
    mach_port_deallocate(mach_task_self(), other);
    mach_port_mod_refs(mach_task_self(), other, MACH_PORT_RIGHT_RECEIVE, -1);
}

}  // namespace
