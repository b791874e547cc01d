/*
 * Runs a real shell that prints, sleeps and prints again, to show that a wait which times out
 * leaves the process and its collected output intact.
 */
#include "processes.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

namespace vessa_testing {
namespace {

using namespace std::chrono_literals;

TEST(Running, AWaitForTheEndLeavesAProcessThatGoesOnRunningAndShowsItsOutputSoFar) {
    auto running = Running::start("/bin/sh", {"-c", "echo first; sleep 0.4; echo second; exit 3"});
    EXPECT_FALSE(running->wait_for_end(50ms)) << "still running";
    // Signal 0 is not delivered; it only checks that the pid exists.
    EXPECT_EQ(::kill(running->pid(), 0), 0) << "and left running";
    // Output arrives through the reader thread, so the test polls, for at most 5 s.
    auto give_up = std::chrono::steady_clock::now() + 5s;
    while (running->out() != "first\n" && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(running->out(), "first\n");
    auto finished = running->wait_for_end(5s);
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->status, 3);
    EXPECT_EQ(finished->out, "first\nsecond\n");
    EXPECT_EQ(running->out(), "first\nsecond\n");
    // Once ended, it stays ended.
    auto again = running->wait_for_end(10ms);
    // The status was stored by the earlier wait.
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 3);
}

}  // namespace
}  // namespace vessa_testing
