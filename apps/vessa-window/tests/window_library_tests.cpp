// The window library as a user meets it: the real loader in a real bundle loads the real library.

#include <gtest/gtest.h>

#include "app_bundles.h"
#include "processes.h"

namespace {

using vessa_testing::PlistEntry;

// Each run puts an app bundle into the fixture's temporary folder, starts the bundle's program as
// a process of its own and hands back how it finished.
class WindowLibrary : public testing::Test {
protected:
    vessa_testing::Finished run_bundle(std::vector<PlistEntry> entries, std::vector<std::string> arguments = {},
                                       std::map<std::string, std::string> environment = {}) {
        // `entries` is the method's own copy, so each run gets the built library's path without
        // changing the caller's list.
        entries.push_back({"VessaWindowLibrary", vessa_testing::build_path("lib/libvessa_window.so")});
        auto bundle = vessa_testing::make_app_bundle(folder_.path(), "Notes", vessa_testing::build_path("bin/vessa-program-loader"),
                                                     std::move(entries), vessa_testing::PlistFormat::xml);
        return vessa_testing::run_process((bundle / "Contents" / "MacOS" / "program").string(), arguments, environment);
    }

    vessa_testing::TemporaryFolder folder_;
};

// The first case leaves out VessaApp. The second has all three entries, but its id starts with an
// uppercase letter, so the message names 'D'.
TEST_F(WindowLibrary, ABadSettingEndsStartUpWithItsLineAndStatusOne) {
    struct Case {
        std::vector<PlistEntry> entries;
        std::string line;
    };
    for (const auto& c : {
             Case{{{"VessaProgramId", "dev.vessa.notes"}, {"VessaDataFolder", "/d"}},
                  "vessa-window: the bundle names no VessaApp\n"},
             Case{{{"VessaProgramId", "Dev.Notes"}, {"VessaDataFolder", "/d"}, {"VessaApp", "/v"}},
                  "vessa-window: VessaProgramId \"Dev.Notes\": the id \"Dev.Notes\" has 'D'; an id holds lowercase "
                  "ASCII letters, digits and dots\n"},
         }) {
        // The log is asked for at trace level to make the exact comparison of standard error
        // strict: a single log line would fail it.
        auto finished = run_bundle(c.entries, {}, {{"VESSA_LOG", "trace"}});
        EXPECT_EQ(finished.status, 1);
        // Written before the log exists: nothing else appears.
        EXPECT_EQ(finished.err, c.line);
    }
}

}  // namespace
