/*
 * Checks that the arguments read back from the kernel begin with the running program, which
 * therefore has to be built as foundation_tests.
 */
#include "foundation/process_info.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace foundation {
namespace {

TEST(ProcessArguments, StartWithTheExecutable) {
    auto arguments = process_arguments();
    ASSERT_FALSE(arguments.empty());
    EXPECT_EQ(std::filesystem::path(arguments.front()).filename(), "foundation_tests");
}

}  // namespace
}  // namespace foundation
