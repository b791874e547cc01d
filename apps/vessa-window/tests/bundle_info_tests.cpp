/*
 * Checks that `BundleInfo::read` takes its three settings from a program's bundle and reports just
 * the first problem it meets, with the exact text. The cases go through the fixture's `read`,
 * which writes the entries as a property list inside a bundle folder and reads that bundle back.
 */
#include "os/bundle_info.h"

#include <gtest/gtest.h>

#include "app_bundles.h"

namespace vessa_window {
namespace {

using vessa_testing::PlistEntry;

class BundleInfoRead : public testing::Test {
protected:
    // Within one test every call writes to the same path, so calls must follow one another.
    tl::expected<BundleInfo, std::string> read(const std::vector<PlistEntry>& entries) {
        auto path = folder_.path() / "Program.app";
        vessa_testing::write_info_plist(path / "Contents" / "Info.plist", entries, vessa_testing::PlistFormat::binary);
        return BundleInfo::read(foundation::Bundle::at(path));
    }

    vessa_testing::TemporaryFolder folder_;
};

TEST_F(BundleInfoRead, ReadsTheThreeSettings) {
    auto info = read({{"VessaProgramId", "dev.vessa.notes"},
                      {"VessaDataFolder", "/home/a/Vessa data"},
                      {"VessaApp", "/Applications/Vessa.app"}});
    // An assert, since the lines below dereference `info`, which holds no value after an error.
    ASSERT_TRUE(info.has_value()) << info.error();
    EXPECT_EQ(info->program.text(), "dev.vessa.notes");
    EXPECT_EQ(info->data_folder, "/home/a/Vessa data");
    EXPECT_EQ(info->app, "/Applications/Vessa.app");
}

TEST_F(BundleInfoRead, StopsAtTheFirstSettingThatIsMissingOrNotAString) {
    const PlistEntry id{"VessaProgramId", "a.b"};
    const PlistEntry folder{"VessaDataFolder", "/d"};
    const PlistEntry app{"VessaApp", "/v"};
    struct Case {
        std::vector<PlistEntry> entries;
        std::string error;
    };
    // The settings are checked in the order id, data folder, app. The case with the id "Notes" and
    // a number as data folder shows it: the id's error comes back, so its content is judged before
    // the folder's type. A zero or a list of one string counts as present but not a string, which
    // is a different error from a missing setting.
    for (const auto& c : {
             Case{{}, "the bundle names no VessaProgramId"},
             Case{{folder, app}, "the bundle names no VessaProgramId"},
             Case{{{"VessaProgramId", int64_t{1}}, folder, app}, "the bundle's VessaProgramId is not a string"},
             Case{{{"VessaProgramId", "Notes"}, {"VessaDataFolder", int64_t{1}}},
                  "VessaProgramId \"Notes\": the id \"Notes\" has 'N'; an id holds lowercase ASCII letters, digits "
                  "and dots"},
             Case{{{"VessaProgramId", "dev..x"}},
                  "VessaProgramId \"dev..x\": the id \"dev..x\" has an empty segment; an id neither starts nor "
                  "ends with a dot, nor has two together"},
             Case{{id, app}, "the bundle names no VessaDataFolder"},
             Case{{id, {"VessaDataFolder", std::vector<std::string>{"/d"}}, app},
                  "the bundle's VessaDataFolder is not a string"},
             Case{{id, folder}, "the bundle names no VessaApp"},
             Case{{id, folder, {"VessaApp", int64_t{0}}}, "the bundle's VessaApp is not a string"},
         }) {
        auto info = read(c.entries);
        ASSERT_FALSE(info.has_value());
        EXPECT_EQ(info.error(), c.error);
    }
}

}  // namespace
}  // namespace vessa_window
