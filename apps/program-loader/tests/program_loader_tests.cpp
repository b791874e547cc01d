// The loader run as a user would: real bundles on disk, the real executable copied into them.

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "app_bundles.h"
#include "processes.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
// Clang answers through `__has_feature`, GCC through the macro below. The conditions match those
// in the loader's main.cpp, so the leak test runs in the same kinds of build in which the loader
// turns leak tracking off during `dlopen`. Should both apply, defining the macro twice as 1 is
// allowed.
#define LEAKS_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define LEAKS_CHECKED 1
#endif

namespace {

using vessa_testing::PlistEntry;
using vessa_testing::PlistFormat;

// GoogleTest makes a new fixture for each test, so tests share no folder. Within one test,
// repeated `run_bundle` calls with the default name build the bundle again in the same folder.
class ProgramLoader : public testing::Test {
protected:
    // `entries` is taken by value and moved on, so a caller looping over formats can pass the same
    // list again. `name` changes the bundle's name only; the executable run is still `program`.
    vessa_testing::Finished run_bundle(std::vector<PlistEntry> entries, PlistFormat format = PlistFormat::xml,
                                       std::map<std::string, std::string> environment = {},
                                       const std::string& name = "Program") {
        auto bundle = vessa_testing::make_app_bundle(folder_.path(), name, loader_, std::move(entries), format);
        return vessa_testing::run_process((bundle / "Contents" / "MacOS" / "program").string(), {}, environment);
    }

    vessa_testing::TemporaryFolder folder_;
    std::string loader_ = vessa_testing::build_path("bin/vessa-program-loader");
    std::string entry_library_ = vessa_testing::build_path("tests/libloader_test_entry.so");
    // Exports `vessa_window_main_v0` alone, so `dlopen` succeeds and the failure comes from
    // `dlsym`.
    std::string no_entry_library_ = vessa_testing::build_path("tests/libloader_test_no_entry.so");
};

TEST_F(ProgramLoader, WithoutALibraryStringNamesTheKey) {
    const std::string line = "vessa-program-loader: the bundle names no VessaWindowLibrary\n";
    for (auto format : {PlistFormat::xml, PlistFormat::binary}) {
        // A missing key, an integer and an array holding a good path must all end in the same
        // line: the loader accepts nothing but a string and doesn't look inside an array.
        for (auto entries : std::vector<std::vector<PlistEntry>>{
                 {},
                 {{"VessaWindowLibrary", int64_t{7}}},
                 {{"VessaWindowLibrary", std::vector<std::string>{entry_library_}}},
             }) {
            auto finished = run_bundle(entries, format);
            EXPECT_EQ(finished.err, line);
            EXPECT_EQ(finished.status, 1);
        }
    }
}

TEST_F(ProgramLoader, ReportsWhatTheDynamicLoaderSays) {
    auto not_a_library = folder_.path() / "notes.txt";
    // The text is 66 bytes, more than the 64 of a 64-bit ELF header; a shorter file would be
    // reported as too short instead. The temporary stream closes at the end of the statement, so
    // the text is on disk before the loader runs.
    std::ofstream(not_a_library) << "not a shared object, just some words that fill more than a header\n";

    struct Case {
        std::string path;
        std::string reason;
    };
    for (const auto& c : {
             Case{"/nowhere/libvessa_window.so",
                  "/nowhere/libvessa_window.so: cannot open shared object file: No such file or directory"},
             Case{not_a_library.string(), "invalid ELF header"},
             Case{no_entry_library_, "undefined symbol: vessa_window_main_v1"},
         }) {
        auto finished = run_bundle({{"VessaWindowLibrary", c.path}});
        EXPECT_EQ(finished.status, 1);
        std::string prefix = "vessa-program-loader: " + c.path + ": ";
        EXPECT_EQ(finished.err.substr(0, prefix.size()), prefix) << finished.err;
        EXPECT_NE(finished.err.find(c.reason), std::string::npos) << finished.err;
        // The first newline must be the last character. Empty output would pass here, since both
        // sides wrap to the same value, but the prefix check above catches it.
        EXPECT_EQ(finished.err.find('\n'), finished.err.size() - 1) << "one line: " << finished.err;
    }
}

TEST_F(ProgramLoader, ExitsWithTheLowEightBitsOfTheEntrysResultAndSaysNothing) {
    struct Case {
        const char* result;
        int status;
    };
    // The loader keeps `result & 0xff`: 256 is 0x100 and gives 0, 511 is 0x1ff and gives 255, and
    // -1 becomes 0xffffffff and gives 255.
    for (auto c : {Case{"0", 0}, Case{"1", 1}, Case{"7", 7}, Case{"256", 0}, Case{"-1", 255}, Case{"511", 255}}) {
        for (auto format : {PlistFormat::xml, PlistFormat::binary}) {
            auto finished = run_bundle({{"VessaWindowLibrary", entry_library_}}, format,
                                       {{"VESSA_TEST_RESULT", c.result}});
            EXPECT_EQ(finished.status, c.status) << c.result;
            EXPECT_EQ(finished.err, "");
            EXPECT_EQ(finished.out, "");
        }
    }
}

TEST_F(ProgramLoader, WorksInABundleWhosePathHasSpacesAndNonAsciiLetters) {
    // A result of 3 differs both from the entry's default of 0 and from the loader's own failure
    // status of 1.
    auto finished = run_bundle({{"VessaWindowLibrary", entry_library_}}, PlistFormat::binary,
                               {{"VESSA_TEST_RESULT", "3"}}, "Caf\xc3\xa9 Notes \xe2\x9c\x93");
    EXPECT_EQ(finished.status, 3);
    EXPECT_EQ(finished.err, "");
}

// Only a build with the leak checker can tell; the others have nothing to see.
TEST_F(ProgramLoader, ReportsWhatTheLibraryLeaksAsItRunsNotWhatItsLoadingKeeps) {
#ifndef LEAKS_CHECKED
    GTEST_SKIP() << "no leak checker in this build";
#endif
    // The report goes to standard error here, not where the test run collects findings.
    const std::map<std::string, std::string> checked{{"ASAN_OPTIONS", "detect_leaks=1"},
                                                     {"UBSAN_OPTIONS", "print_stacktrace=1"}};
    const std::string report = "LeakSanitizer: detected memory leaks";
    struct Case {
        const char* what;
        std::vector<std::string> leaks;
        bool reported;
    };
    // The block leaked at load has 4096 bytes and the one leaked at run time 1234, so the size in
    // a report tells which was found.
    const Case cases[] = {
        {"none", {}, false},
        {"while it loads", {"VESSA_TEST_LEAK_AT_LOAD"}, false},
        {"as it runs", {"VESSA_TEST_LEAK"}, true},
        {"both", {"VESSA_TEST_LEAK_AT_LOAD", "VESSA_TEST_LEAK"}, true},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps one case's leak variables out of the next.
        auto environment = checked;
        for (const auto& leak : c.leaks) environment[leak] = "1";
        auto finished = run_bundle({{"VessaWindowLibrary", entry_library_}}, PlistFormat::xml, environment);
        EXPECT_EQ(finished.err.find(report) != std::string::npos, c.reported) << c.what << "\n" << finished.err;
        // `VESSA_TEST_RESULT` is unset here, so the entry returns 0 and a nonzero status comes
        // from the leak checker.
        EXPECT_EQ(finished.status != 0, c.reported) << c.what;
        // The leak made as it loads is never the one reported.
        EXPECT_EQ(finished.err.find("4096 byte"), std::string::npos) << c.what << "\n" << finished.err;
    }
}

}  // namespace
