// Runs the built vessa-wire and checks what it prints and how it exits.

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "usage.h"

namespace {

using vessa_wire::usage;

// What one run of the program left behind. The two streams are merged, so a test can't tell which
// of them a line came from.
struct Outcome {
    std::string output;  // standard output and standard error
    // Stays -1 when the program could not be started. No test expects -1, so such a run cannot
    // pass for a good one.
    int status = -1;
};

// `arguments` go through the shell as they are written.
Outcome run(const std::string& arguments) {
    // The fallback is relative to the working directory, so without the variable the tests have to
    // be run from the folder that holds build.
    const char* build = std::getenv("VESSA_BUILD_DIR");
    // The redirection comes last so that it covers the program whatever the arguments are. Because
    // a shell splits the line, a caller must quote an argument that contains spaces or JSON.
    std::string command = std::string(build ? build : "build") + "/bin/vessa-wire " + arguments + " 2>&1";
    Outcome result;
    FILE* pipe = popen(command.c_str(), "r");
    // Null means that no pipe or process could be made. A missing program does not end up here:
    // the shell starts, reports it in the output and exits with 127.
    if (pipe == nullptr) return result;
    // Reads until the pipe is at its end before closing it, so output longer than one chunk is
    // kept whole and the program is not left writing to a closed pipe.
    std::array<char, 4096> chunk;
    while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe)) result.output.append(chunk.data(), n);
    int status = pclose(pipe);
    // pclose gives a wait status, not the exit code, so the code has to be taken out of it. An end
    // by a signal carries no exit code and becomes -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// One command line with everything it must print, the final newline included.
struct Case {
    std::string arguments;
    std::string output;
    // The cases use 0 for success, 1 for input that could not be read, and 2 for a wrong command
    // line, which prints the usage.
    int status;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case. It
// makes a failing case show its command line instead of a dump of the struct's bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.arguments; }

// Holds no state of its own. The single test body below runs once for each Case of the suites that
// follow, so a new check needs only a new Case.
class VessaWire : public testing::TestWithParam<Case> {};

TEST_P(VessaWire, PrintsTheDebugFormOrTheError) {
    const Case& c = GetParam();
    Outcome result = run(c.arguments);
    // The text is compared whole, so rewording an error or renaming a field breaks cases here. For
    // '04 03 02', byte 0 picks KeyReplied, byte 1 is key 3, and byte 2 should be a bool but is 02,
    // hence "at byte 2 in KeyReplied.handled".
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.status, c.status);
}

// The quotes keep the path with a space as one argument, and \xc3\xa9 is é in UTF-8. A name is a
// fixed prefix and 64 hexadecimal digits. The digits are pinned, so any change in how a path
// becomes a name shows here.
INSTANTIATE_TEST_SUITE_P(
    BootstrapNames, VessaWire,
    testing::Values(Case{"bootstrap-name '/home/a/Vessa data'", "dev.vessa.app.windows.b8d192be70ae53186c358d229a8c8588d41f064b58160057843be3f078bb8884\n", 0},
                    Case{"bootstrap-name /caf\xc3\xa9", "dev.vessa.app.windows.a434c8fb44ab6b773c8921e9a11683a9139a2572c1cd1b2b65ab4eab3e2ffa5e\n", 0}));

// The first byte picks the case and the fields follow in order. Numbers carry seven bits a byte,
// lowest first, with the high bit set while more follow. So '09 05 01 AC 02' is ContextMenuClosed,
// menu 5, tag 1 for a present value, then 0x2C + 2 * 128 = 300. Texts and lists start with their
// length: '01 01 78' is Refused with a text of one byte, "x". Spaces between the bytes are
// optional, and ".." stands where the log's form leaves fields out.
INSTANTIATE_TEST_SUITE_P(
    Messages, VessaWire,
    testing::Values(
        Case{"decode from-window '00 03 61 2E 62 00 00 00'",
             "Hello { program: ProgramId(\"a.b\"), launched_for: ProgramRunning, opened: OpenRequest { files: [], "
             "links: [] } }\n",
             0},
        Case{"decode from-window 09 05 01 AC 02", "ContextMenuClosed { menu: 5, chosen: Some(300) }\n", 0},
        Case{"decode from-window '09 C8 01 00'", "ContextMenuClosed { menu: 200, chosen: None }\n", 0},
        Case{"decode from-window 020700", "WindowRefused { window: 7, error: Unsupported }\n", 0},
        Case{"decode from-window 0A", "QuitRequested\n", 0},
        Case{"decode from-window '05 AC 02'", "WindowClosed { window: 300 }\n", 0},
        Case{"decode from-window '08 07'", "MenuBarChosen(7)\n", 0},
        Case{"decode from-window '0B 01 00 00'", "FileDialogClosed { dialog: 1, picked: Ok([]) }\n", 0},
        Case{"decode from-window '0B 01 01 00 01 78'", "FileDialogClosed { dialog: 1, picked: Err(Failed(\"x\")) }\n", 0},
        Case{"decode from-window '0E 02'", "NotificationPermission { state: Denied }\n", 0},
        Case{"decode from-window '03 01 09'", "View { window: 1, report: CloseRequested }\n", 0},
        Case{"decode from-window '03 01 0F 01'", "View { window: 1, report: WindowMaximizedChanged(true) }\n", 0},
        Case{"decode from-window '03 01 0C 00'", "View { window: 1, report: ScreenChanged(None) }\n", 0},
        Case{"decode from-window '03 01 11 01 01'",
             "View { window: 1, report: TitleBarDoubleClickActionChanged(Some(Minimize)) }\n", 0},
        Case{"decode from-window '07 02 06'", "Prompt { prompt: 2, report: Closed }\n", 0},
        Case{"decode from-window '07 02 02 00'", "Prompt { prompt: 2, report: InSight(false) }\n", 0},
        Case{"decode from-window '0D 01 6E 01 01 61 01 01 73'",
             "NotificationActivated(Activation { id: \"n\", action: Some(\"a\"), .. })\n", 0},
        Case{"decode from-window '04 01 00 05 00 00 01 02 01 01 61 00'",
             "Key { window: 1, key: 0, event: KeyEvent { kind: Down, .. } }\n", 0},
        Case{"decode to-window 05", "ProgramEnded\n", 0},
        Case{"decode to-window 10", "ReadNotificationPermission\n", 0},
        Case{"decode to-window '00 02 61 62'", "Welcome { name: \"ab\" }\n", 0},
        Case{"decode to-window '01 01 78'", "Refused(\"x\")\n", 0},
        Case{"decode to-window '04 03 01'", "KeyReplied { key: 3, handled: true }\n", 0},
        Case{"decode to-window '03 01 00 09'", "View { window: 1, call: SetCursor(Text) }\n", 0},
        Case{"decode to-window '03 01 05 01 02 61 62'", "View { window: 1, call: Window(SetTitle(\"ab\")) }\n", 0},
        Case{"decode to-window '03 01 05 0A 01 00'",
             "View { window: 1, call: Window(SetFullscreen { fullscreen: true, screen: None }) }\n", 0},
        Case{"decode to-window '03 01 05 04'", "View { window: 1, call: Window(Close) }\n", 0},
        Case{"decode to-window '03 01 03 03 02 61 62 00 01 00 01'",
             "View { window: 1, call: TextInput(SetEditingState { selection: None, composing: Some(TextRange { "
             "start: 0, end: 1 }), .. }) }\n",
             0},
        Case{"decode to-window '07 02 00 23'", "Prompt { prompt: 2, call: SetCursor(ZoomOut) }\n", 0},
        Case{"decode to-window '11 01 A0 06 D8 04'", "PictureShown { window: 1, size: [800, 600] }\n", 0},
        Case{"decode to-window '02 05 02 61 62 00 00 01 00 00 00 00 01 00 00 07'",
             "OpenWindow { window: 5, config: WindowConfig { title: \"ab\", size: None, position: None, "
             "decorations: true, resizable: false, level: Normal, all_desktops: false, background: Solid, shadow: "
             "true, visible: false, macos_title_bar: Standard }, layers: HostedLayers { context_id: 7 } }\n",
             0},
        Case{"decode to-window '09 01 05 00 03'",
             "SetMenuBar([MenuEntry { id: 5, parent: None, kind: Separator }])\n", 0},
        Case{"decode to-window '0C 01 00 03 01 01 61 01 01 62 00 01 01 63 01 01 64 01 01 65'",
             "OpenFileDialog { dialog: 1, parent: None, kind: SaveFile(SaveOptions { types: [FileType { label: "
             "\"a\", extensions: [\"b\"], mime_types: [] }], initial_folder: Some(\"c\"), suggested_name: "
             "Some(\"d\"), confirm_label: Some(\"e\") }) }\n",
             0},
        // Bytes after the message are ignored; several arguments are joined.
        Case{"decode to-window 05 FF FF", "ProgramEnded\n", 0},
        Case{"decode to-window 04 03 01 00", "KeyReplied { key: 3, handled: true }\n", 0}));

// Each failure with where reading stopped: the byte offset, the field and its type, and what the
// bytes hold there.
INSTANTIATE_TEST_SUITE_P(
    Errors, VessaWire,
    testing::Values(
        Case{"decode to-window 13",
             "error: a case number that this build does not know, at byte 0 in the message (ToWindow case), where it "
             "found 13\n",
             1},
        Case{"decode to-window '04 03 02'",
             "error: a yes-or-no byte is neither 0 nor 1, at byte 2 in KeyReplied.handled (bool), where it found 02\n", 1},
        Case{"decode to-window '03 01 05 0C'",
             "error: a case number that this build does not know, at byte 3 in View.call.Window (WindowCall case), "
             "where it found 0c\n",
             1},
        Case{"decode to-window '01 05 61 62'",
             "error: the bytes end in the middle of a value, at byte 1 in Refused (text), where only 05 61 62 remain\n", 1},
        Case{"decode to-window '01 01 FF'", "error: a text is not UTF-8, at byte 1 in Refused (text), where it found 01 ff\n", 1},
        Case{"decode to-window '04 FF FF FF FF FF FF FF FF FF 02 01'",
             "error: a number is longer than its width allows, at byte 1 in KeyReplied.key (u64), where it found ff ff "
             "ff ff ff ff ff ff ..\n",
             1},
        Case{"decode to-window '0F'",
             "error: the bytes end in the middle of a value, at byte 1 in RequestNotificationPermission.request (u64), "
             "where the bytes end\n",
             1},
        Case{"decode from-window '00 03 41 2E 62 00 00 00'",
             "error: a program id that is not reverse-DNS of lowercase letters, digits and dots, at byte 1 in "
             "Hello.program (ProgramId), where it found 03 41 2e 62 00 00 00\n",
             1},
        Case{"decode from-window '09 05 02'",
             "error: an optional value's tag is neither 0 nor 1, at byte 2 in ContextMenuClosed.chosen (optional<u32> "
             "tag), where it found 02\n",
             1},
        Case{"decode to-window '0A 01'",
             "error: the bytes end in the middle of a value, at byte 2 in ShowContextMenu.window (u64), where the bytes "
             "end\n",
             1},
        // A menu bar of 65 nested submenus: every part reads, the whole is refused.
        Case{"decode to-window 09 41 01 00 00 00 01 " + [] {
                 // The bytes before this are case 9, the count 0x41 = 65, and entry 1, which has
                 // no parent. The loop has to supply exactly the other 64 entries, or reading
                 // would fail on the count before the depth is looked at.
                 std::string hex;
                 // Makes each entry a child of the one before: id 2 gives "02 01 01 00 00 01",
                 // where the second byte says that a parent is present and the third is that
                 // parent, 1. The chain is 65 deep, one past the limit. Two digits are enough for
                 // an id because it stays below 128 and so fits in one byte.
                 for (int id = 2; id <= 65; ++id) hex += fmt::format("{:02x} 01 {:02x} 00 00 01 ", id, id - 1);
                 return hex;
             }(),
             "error: a menu nests submenus more than 64 deep, in SetMenuBar as a whole\n", 1},
        Case{"decode to-window 'zz'", "error: the bytes hold 'z', which is not a hexadecimal digit\n", 1},
        Case{"decode to-window '0'", "error: the bytes end in half a byte\n", 1},
        Case{"decode sideways 00", std::string(usage), 2},
        Case{"decode --loud to-window 00", std::string(usage), 2},
        Case{"", std::string(usage), 2}));

// What logs hide, shown when asked; the JSON form; the bytes of a JSON form.
INSTANTIATE_TEST_SUITE_P(
    Forms, VessaWire,
    testing::Values(
        Case{"decode --full from-window '04 01 00 05 00 00 01 02 01 01 61 00'",
             "Key { window: 1, key: 0, event: KeyEvent { timestamp: 5, kind: Down, device_type: Keyboard, physical: 1, "
             "logical: 2, character: Some(\"a\"), synthesized: false } }\n",
             0},
        Case{"decode --full to-window '03 01 03 03 02 61 62 00 01 00 01'",
             "View { window: 1, call: TextInput(SetEditingState { text: \"ab\", selection: None, composing: "
             "Some(TextRange { start: 0, end: 1 }) }) }\n",
             0},
        Case{"decode --json to-window '03 01 05 0A 01 00'",
             "{\"View\":{\"window\":1,\"call\":{\"Window\":{\"SetFullscreen\":{\"fullscreen\":true,\"screen\":null}}}}}\n",
             0},
        Case{"decode --json to-window 05", "\"ProgramEnded\"\n", 0},
        Case{"encode to-window '{\"View\":{\"call\":{\"Window\":{\"SetFullscreen\":{\"fullscreen\":true}}},\"window\":1}}'",
             "03 01 05 0a 01 00\n", 0},
        Case{"encode from-window '{\"Key\":{\"window\":1,\"key\":0,\"event\":{\"timestamp\":5,\"kind\":\"Down\","
             "\"device_type\":\"Keyboard\",\"physical\":1,\"logical\":2,\"character\":\"a\",\"synthesized\":false}}}'",
             "04 01 00 05 00 00 01 02 01 01 61 00\n", 0},
        Case{"encode to-window '\"ProgramEnded\"'", "05\n", 0},
        Case{"encode to-window '{\"KeyReplied\": {\"key\": 3}}'", "error: KeyReplied: KeyReplied lacks its field handled\n", 1},
        Case{"encode to-window '{'",
             "error: not JSON: [json.exception.parse_error.101] parse error at line 1, column 2: syntax error while "
             "parsing object key - unexpected end of input; expected string literal\n",
             1},
        Case{"encode sideways '{}'", std::string(usage), 2}));

// Asking for help is a success with status 0, unlike a wrong command line, which prints the usage
// and exits with 2.
TEST(VessaWireHelp, ExitsZeroAndSaysEveryCommand) {
    for (const char* asked : {"help", "--help", "-h"}) {
        Outcome result = run(asked);
        EXPECT_EQ(result.status, 0) << asked;
        // Help may go on after the usage, whereas the error cases above expect the usage and
        // nothing else.
        EXPECT_TRUE(result.output.starts_with(usage)) << result.output;
        // The newline in front and the space behind make sure that the command begins a line of
        // its own and is a whole word, so a mention inside a sentence does not count.
        for (const char* command : {"\ndecode ", "\nencode ", "\ntrace ", "\ncatalogue ", "\nbootstrap-name "}) {
            EXPECT_NE(result.output.find(command), std::string::npos) << command;
        }
    }
}

// The trace format of trace.h, read back: both directions, hidden lines as they were written.
TEST(VessaWireTrace, TellsBothDirectionsInOrder) {
    // The process id in the name keeps test processes that run at the same time from writing to
    // one another's trace.
    auto path = std::filesystem::temp_directory_path() / ("vessa-wire-trace-" + std::to_string(::getpid()));
    {
        // The inner block closes the stream, which flushes it, before the program opens the same
        // path.
        std::ofstream trace(path);
        // A line is the time, the process id, the direction, and then the message in hexadecimal
        // or the word hidden with a form already written out. The first two messages both start
        // with byte 00, yet one is Hello and the other Welcome: the direction decides which set of
        // cases the bytes are read with.
        trace << "1700000000.000000001 42 sent 0003612e62000000\n"
                 "1700000000.500000000 42 received 00026162\n"
                 "1700000001.000000000 42 sent hidden 12 Key { window: 1, key: 0, event: KeyEvent { kind: Down, .. } }\n"
                 "1700000002.000000000 42 sent 0a\n";
    }
    Outcome told = run("trace " + path.string());
    // "sent" is told from the window process's side, so it becomes "window process -> service".
    // The hidden line has no bytes to decode: its form is passed on as it stands, without the 12
    // before it.
    EXPECT_EQ(told.output,
              "1700000000.000000001 42 window process -> service: Hello { program: ProgramId(\"a.b\"), launched_for: "
              "ProgramRunning, opened: OpenRequest { files: [], links: [] } }\n"
              "1700000000.500000000 42 service -> window process: Welcome { name: \"ab\" }\n"
              "1700000001.000000000 42 window process -> service: Key { window: 1, key: 0, event: KeyEvent { kind: "
              "Down, .. } }\n"
              "1700000002.000000000 42 window process -> service: QuitRequested\n");
    EXPECT_EQ(told.status, 0);
    Outcome json = run("trace --json " + path.string());
    // The time and process id are strings in the JSON, which keeps all nine decimals as they were
    // written. The newline at the end of the fragment shows that each message takes a line of its
    // own.
    EXPECT_NE(json.output.find("{\"time\":\"1700000000.500000000\",\"pid\":\"42\",\"direction\":\"received\","
                               "\"message\":{\"Welcome\":{\"name\":\"ab\"}}}\n"),
              std::string::npos)
        << json.output;
    // A hidden line carries its written form under the key hidden, as there are no bytes to make a
    // JSON message from.
    EXPECT_NE(json.output.find("\"hidden\":\"Key { window: 1"), std::string::npos) << json.output;
    {
        // Appends, so the four good lines stay and the bad fifth line is the sole reason for the
        // failure expected next.
        std::ofstream trace(path, std::ios::app);
        trace << "not a trace line\n";
    }
    // One line that can't be read is enough to make the whole run exit with 1, even after good
    // ones.
    EXPECT_EQ(run("trace " + path.string()).status, 1);
    // Comes after the last run that reads the trace. The checks above are EXPECTs, which let the
    // test go on, so the file is removed even when one of them fails.
    std::filesystem::remove(path);
}

}  // namespace
