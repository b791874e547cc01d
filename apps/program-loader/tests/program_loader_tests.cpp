// The loader run as a user would: real bundles on disk, the real executable copied into them.

#include <gtest/gtest.h>

#include <fstream>

#include "app_bundles.h"
#include "processes.h"

namespace {

using vessa_testing::PlistEntry;
using vessa_testing::PlistFormat;

class ProgramLoader : public testing::Test {
protected:
    vessa_testing::Finished run_bundle(std::vector<PlistEntry> entries, PlistFormat format = PlistFormat::xml,
                                       std::map<std::string, std::string> environment = {},
                                       const std::string& name = "Program") {
        auto bundle = vessa_testing::make_app_bundle(folder_.path(), name, loader_, std::move(entries), format);
        return vessa_testing::run_process((bundle / "Contents" / "MacOS" / "program").string(), {}, environment);
    }

    vessa_testing::TemporaryFolder folder_;
    std::string loader_ = vessa_testing::build_path("bin/vessa-program-loader");
    std::string entry_library_ = vessa_testing::build_path("tests/libloader_test_entry.so");
    std::string no_entry_library_ = vessa_testing::build_path("tests/libloader_test_no_entry.so");
};

TEST_F(ProgramLoader, WithoutALibraryStringNamesTheKey) {
    const std::string line = "vessa-program-loader: the bundle names no VessaWindowLibrary\n";
    for (auto format : {PlistFormat::xml, PlistFormat::binary}) {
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
        EXPECT_EQ(finished.err.find('\n'), finished.err.size() - 1) << "one line: " << finished.err;
    }
}

TEST_F(ProgramLoader, ExitsWithTheLowEightBitsOfTheEntrysResultAndSaysNothing) {
    struct Case {
        const char* result;
        int status;
    };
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
    auto finished = run_bundle({{"VessaWindowLibrary", entry_library_}}, PlistFormat::binary,
                               {{"VESSA_TEST_RESULT", "3"}}, "Caf\xc3\xa9 Notes \xe2\x9c\x93");
    EXPECT_EQ(finished.status, 3);
    EXPECT_EQ(finished.err, "");
}

}  // namespace
