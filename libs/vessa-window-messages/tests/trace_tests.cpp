// The trace's lines: bytes for what logs show whole, the debug form for what they hide unless the
// full trace is asked for.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "trace.h"

namespace vessa_window_messages {
namespace {

// Runs the writer on a Trace over a fresh temporary file and returns what the file then holds. The
// process id in the name keeps test processes that run at once apart.
std::string traced(bool full, const std::function<void(const Trace&)>& write) {
    auto path = std::filesystem::temp_directory_path() / ("vessa-trace-test-" + std::to_string(::getpid()));
    // The file is opened for appending, so lines left by an earlier run would otherwise come first
    // in the result.
    std::filesystem::remove(path);
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    {
        // The inner scope destroys the Trace while its descriptor is still open.
        Trace trace(fd, full);
        write(trace);
    }
    ::close(fd);
    std::ifstream file(path);
    std::string text(std::istreambuf_iterator<char>(file), {});
    std::filesystem::remove(path);
    return text;
}

FromWindow key_typed() {
    KeyEvent event;
    event.timestamp = 5;
    event.physical = 1;
    event.logical = 2;
    event.character = "a";
    return from_window::Key{1, 0, event};
}

TEST(Trace, WritesBytesOrWhatLogsShow) {
    ToWindow welcome = Welcome{"ab"};
    FromWindow key = key_typed();
    std::string text = traced(false, [&](const Trace& trace) {
        trace.received(welcome, encode(welcome).value());
        trace.sent(key, encode(key).value());
    });
    std::string pid = std::to_string(::getpid());
    // The welcome is tag 00, length 02 and "ab". The key shows its length of 12 bytes and its
    // debug form, in which the typed character gives way to two dots.
    std::regex expected("[0-9]+\\.[0-9]{9} " + pid + " received 00026162\n" +
                        "[0-9]+\\.[0-9]{9} " + pid +
                        " sent hidden 12 Key \\{ window: 1, key: 0, event: KeyEvent \\{ kind: Down, \\.\\. \\} \\}\n");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;

    // With the full trace the same 12 bytes appear, among them 01 01 61: character present, length
    // one, "a".
    std::string full = traced(true, [&](const Trace& trace) { trace.sent(key, encode(key).value()); });
    EXPECT_TRUE(std::regex_match(full, std::regex("[0-9.]+ " + pid + " sent 040100050000010201016100\n"))) << full;
}

TEST(Trace, HidesWhereTheDebugFormHides) {
    KeyEvent key;
    key.character = "x";
    struct Case {
        FromWindow message;
        bool hides;
    };
    // Pairs of the same outer case, such as the two View reports, show that hiding depends on what
    // is nested inside.
    std::vector<Case> cases{
        {from_window::QuitRequested{}, false},
        {key_typed(), true},
        {from_window::View{1, view_report::TextInputEditingValue{TextEditingValue{"secret", {}, {}}}}, true},
        {from_window::View{1, view_report::CloseRequested{}}, false},
        {from_window::NotificationActivated{Activation{"n", "a", "typed"}}, true},
        // A path is a range of paths: it is a leaf all the same.
        {from_window::FileDialogClosed{1, DialogResult{std::vector<std::filesystem::path>{"/home/a/b.txt"}}}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hides_content(c.message), c.hides) << debug_form(c.message);
        // The debug form marks omitted fields with two dots before the closing brace. Both answers
        // must agree, or the trace would print content whole that the debug form hides.
        EXPECT_EQ(hides_content(c.message), debug_form(c.message).find(".. }") != std::string::npos);
    }
    // The other direction is held to the same rule, here three variants deep.
    EXPECT_TRUE(hides_content(ToWindow(to_window::View{1, view_call::TextInput{text_input_call::SetEditingState{"s", {}, {}}}})));
    EXPECT_FALSE(hides_content(ToWindow(to_window::ProgramEnded{})));
}

}  // namespace
}  // namespace vessa_window_messages
