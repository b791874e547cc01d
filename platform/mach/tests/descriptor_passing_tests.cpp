/*
 * Tests the passing of one descriptor over a Unix socket pair. Raw messages with a wrong tag,
 * length or descriptor count must be refused without leaking what they carried; a descriptor sent
 * properly must reach the same open pipe.
 */
#include "descriptor_passing.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "raw_peer.h"

namespace mach {
namespace {

// The descriptor that the iteration itself opens is counted too, equally in each call, so only the
// difference between two counts means anything.
size_t open_descriptors() {
    size_t count = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

TEST(DescriptorPassing, OnlyOneDescriptorBesideTheRightTagIsTakenAndNothingElseStaysOpen) {
    struct Case {
        const char* what;
        std::vector<char> bytes;
        size_t descriptors;
        bool taken;
    };
    const Case cases[] = {
        {"one beside the tag", {'r'}, 1, true},
        {"one beside another tag", {'p'}, 1, false},
        {"two beside the tag", {'r'}, 2, false},
        {"one beside more bytes", {'r', 'r'}, 1, false},
        {"none", {'r'}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
        // Counted with both socket ends open and before the duplicates exist, so neither affects
        // the comparison below.
        const size_t before = open_descriptors();
        std::vector<int> passed;
        for (size_t i = 0; i < c.descriptors; ++i) passed.push_back(::dup(ends[0]));
        ASSERT_TRUE(mach_testing::send_raw(ends[0], c.bytes.data(), c.bytes.size(), passed));
        // The queued message keeps its own references. For "two beside the tag" the count goes
        // from n to n+2 and back to n here, so any excess later was left by the receive.
        for (int fd : passed) ::close(fd);

        int fd = receive_descriptor(ends[1], 'r', MSG_DONTWAIT);
        EXPECT_EQ(fd >= 0, c.taken);
        if (fd >= 0) ::close(fd);
        EXPECT_EQ(open_descriptors(), before);
        ::close(ends[0]);
        ::close(ends[1]);
    }
}

TEST(DescriptorPassing, WhatIsSentIsWhatIsReceived) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    ASSERT_TRUE(send_descriptor(ends[0], 'p', pipe_ends[1]));
    int fd = receive_descriptor(ends[1], 'p', MSG_DONTWAIT);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "x", 1), 1);  // the pipe's own writing end
    char byte = 0;
    // Writing ends are still open, so this read would block on an empty pipe; the asserted write
    // rules that out.
    EXPECT_EQ(::read(pipe_ends[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'x');
    for (int end : {fd, pipe_ends[0], pipe_ends[1], ends[0], ends[1]}) ::close(end);
}

}  // namespace
}  // namespace mach
