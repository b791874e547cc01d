/*
 * Pins down the bootstrap name: a fixed prefix, then the SHA-256 of the folder's bytes in
 * lowercase hex, so one differing byte in how a folder is spelled gives another name.
 */
#include "bootstrap_name.h"

#include <gtest/gtest.h>

namespace vessa_window_messages {
namespace {

TEST(BootstrapName, IsTheIdentifierAndTheSha256OfTheFolderBytes) {
    struct Case {
        std::string folder;
        std::string digest;
    };
    for (const Case& c : {
             Case{"/Users/ada/Library/Application Support/Vessa",
                  "84ee3d1b8a9ffe6e716651a15784e1ddf73ee84233f537d3d902caecfe52388f"},
             Case{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
             // UTF-8 bytes as given, not normalised.
             Case{"/Users/zo\xc3\xab/Vessa", "f12fdf58749b575b3b2a8f7c3a6ae7432b6fa3407b263cbd819ce64b91358eed"},
         }) {
        // The cases share this one expectation, so the folder is printed to tell which failed.
        EXPECT_EQ(bootstrap_name(c.folder), "dev.vessa.app.windows." + c.digest) << c.folder;
    }
}

}  // namespace
}  // namespace vessa_window_messages
