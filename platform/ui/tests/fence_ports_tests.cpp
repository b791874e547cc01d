// Fence ports are real Mach ports whose receive rights the maker keeps: a message sent to a fence
// is queued while it is kept, and fails once the maker let it go.

#include "ui/fence_ports.h"

#include <mach/mach.h>

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace ui {
namespace {

mach_msg_return_t send_empty(mach_port_t to) {
    mach_msg_header_t header{MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0), sizeof header, to, 0, 0, 1};
    return mach_msg(&header, MACH_SEND_MSG | MACH_SEND_TIMEOUT, sizeof header, 0, MACH_PORT_NULL, 0, MACH_PORT_NULL);
}

TEST(FencePorts, TheNewestSixteenAreKeptAndAllGoWithTheMaker) {
    auto fences = mach_fence_ports();
    std::vector<std::uint32_t> made;
    for (int i = 0; i < 17; ++i) made.push_back(fences());
    for (auto port : made) EXPECT_NE(port, 0u);
    EXPECT_EQ(std::set<std::uint32_t>(made.begin(), made.end()).size(), made.size()) << "each fence is a port of its own";

    // The oldest is past its commit: its receive right is gone, the others still hold messages.
    EXPECT_EQ(send_empty(made[0]), MACH_SEND_INVALID_DEST);
    for (std::size_t i = 1; i < made.size(); ++i) EXPECT_EQ(send_empty(made[i]), MACH_MSG_SUCCESS) << i;

    // A copy keeps them; the last one lets them go.
    auto copy = fences;
    fences = nullptr;
    EXPECT_EQ(send_empty(made[16]), MACH_MSG_SUCCESS);
    copy = nullptr;
    for (std::size_t i = 1; i < made.size(); ++i) EXPECT_EQ(send_empty(made[i]), MACH_SEND_INVALID_DEST) << i;
    for (auto port : made) mach_port_deallocate(mach_task_self(), port);
}

}  // namespace
}  // namespace ui
