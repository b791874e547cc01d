/*
 * Runs log calls with standard error sent into a temporary file and compares the text that comes
 * back. Each test installs the same filter first, because the filter installed first stays for the
 * whole process and any of the tests may be the first to run. Between them they check which events
 * pass, how field values are written, and where a value longer than `longest_value` is cut.
 */
#include "log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

namespace vessa::log {
namespace {

// Runs `body` with standard error going into a file and returns what it wrote.
template <typename Body>
std::string captured_stderr(Body body) {
    FILE* file = tmpfile();
    // A second descriptor keeps the real standard error open, since `dup2` closes whatever stood
    // at `STDERR_FILENO`.
    int saved = dup(STDERR_FILENO);
    dup2(fileno(file), STDERR_FILENO);
    body();
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text;
    // The duplicated descriptor shares the file's offset, which now stands after the written text,
    // so reading has to go back to the start.
    rewind(file);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    fclose(file);
    return text;
}

TEST(Log, WritesOneFilteredLinePerEvent) {
    // Installing twice is harmless: the first filter stays.
    install(*Filter::parse("warn,vessa_window=info"));
    // A second install answers false, and "trace" takes no effect: otherwise the debug event below
    // would show up in the text.
    EXPECT_FALSE(install(*Filter::parse("trace")));

    std::string text = captured_stderr([] {
        LOG_INFO("vessa_window", "the program's app starts", display("program", "a.b"),
                 display("launcher", "User"));
        LOG_DEBUG("vessa_window", "too verbose");
        // This target does not fall under `vessa_window`, so the general `warn` level applies and
        // drops an info event.
        LOG_INFO("vessa_program_window::state", "filtered out");
        LOG_WARN("vessa_window::connection", "Vessa did not take a message",
                 display("error", "mach_msg send: 0x10000004"), debug("message", "QuitRequested"),
                 display("window", 7));
    });

    // The pattern has to match the whole text, so a line from either dropped event would fail it.
    // The value with spaces is quoted, the others stand bare.
    EXPECT_THAT(text, testing::MatchesRegex(
                          "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+Z  INFO vessa_window: the program's app starts "
                          "program=a.b launcher=User\n"
                          "[0-9T:.Z-]+  WARN vessa_window::connection: Vessa did not take a message "
                          "error=\"mach_msg send: 0x10000004\" message=QuitRequested window=7\n"));
}

TEST(Log, KeepsAValueWithNewlinesOnOneLine) {
    install(*Filter::parse("warn,vessa_window=info"));
    std::string text = captured_stderr(
        [] { LOG_WARN("vessa_window", "the program's app ends", display("reason", "a\nforged line")); });
    // The newline comes out as a backslash and an n, so the value cannot begin a line of its own.
    EXPECT_THAT(text, testing::EndsWith("reason=\"a\\nforged line\"\n"));
}

TEST(Log, CutsAHugeValueNotingItsSize) {
    install(*Filter::parse("warn,vessa_window=info"));
    std::string huge(1 << 20, 'a');
    std::string form = "SetTitle { title: \"" + huge + "\" }";
    // A character of two bytes across the cut goes whole or not at all.
    std::string accented = std::string(longest_value - 1, 'b') + "\xC3\xA9" + std::string(100, 'c');
    std::string text = captured_stderr([&] {
        LOG_WARN("vessa_window", "shown", display("title", huge), debug("message", form), display("accented", accented),
                 display("short", std::string(longest_value, 'd')));
    });
    // Four values of at most `longest_value` bytes each leave a fifth share for the names, the
    // size notes and the start of the line.
    EXPECT_LT(text.size(), 5 * longest_value);
    EXPECT_THAT(text, testing::HasSubstr(" title=" + huge.substr(0, longest_value) + "... (1048576 bytes) "));
    // The noted size is that of the uncut value: 19 bytes before the title, 1048576 of title and 3
    // after it make 1048598.
    EXPECT_THAT(text, testing::HasSubstr(" message=" + form.substr(0, longest_value) + "... (" +
                                         std::to_string(form.size()) + " bytes) "));
    // The two-byte character would end at byte `longest_value` + 1, so the cut comes one byte
    // early, before it.
    EXPECT_THAT(text, testing::HasSubstr(" accented=" + std::string(longest_value - 1, 'b') + "... (" +
                                         std::to_string(accented.size()) + " bytes) "));
    // A value of exactly `longest_value` bytes is written whole, without a note.
    EXPECT_THAT(text, testing::EndsWith(" short=" + std::string(longest_value, 'd') + "\n"));
}

}  // namespace
}  // namespace vessa::log
