#include "foundation/bundle.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app_bundles.h"

namespace foundation {
namespace {

using vessa_testing::PlistFormat;

class BundleFormats : public ::testing::TestWithParam<PlistFormat> {};

TEST_P(BundleFormats, ReadsTypedValuesOfInfoPlist) {
    vessa_testing::TemporaryFolder folder;
    // A folder name with a space and non-ASCII letters, as users name them.
    auto path = folder.path() / "Caf\xc3\xa9 Notes.app";
    vessa_testing::write_info_plist(path / "Contents" / "Info.plist",
                              {{"VessaProgramId", "dev.vessa.notes"},
                               {"VessaDataFolder", "/data/\xc3\xa9t\xc3\xa9 folder"},
                               {"Number", int64_t{42}},
                               {"List", std::vector<std::string>{"a", "b"}}},
                              GetParam());

    Bundle bundle = Bundle::at(path);
    auto id = bundle.object_for_info_dictionary_key("VessaProgramId");
    ASSERT_TRUE(id.has_value());
    EXPECT_TRUE(id->is_string());
    EXPECT_EQ(id->string(), "dev.vessa.notes");
    EXPECT_EQ(bundle.object_for_info_dictionary_key("VessaDataFolder")->string(), "/data/\xc3\xa9t\xc3\xa9 folder");
    EXPECT_EQ(bundle.object_for_info_dictionary_key("Number")->kind(), InfoValue::Kind::integer);
    EXPECT_EQ(bundle.object_for_info_dictionary_key("List")->kind(), InfoValue::Kind::array);
    EXPECT_FALSE(bundle.object_for_info_dictionary_key("Number")->is_string());
    EXPECT_FALSE(bundle.object_for_info_dictionary_key("VessaApp").has_value());
}

INSTANTIATE_TEST_SUITE_P(XmlAndBinary, BundleFormats, ::testing::Values(PlistFormat::xml, PlistFormat::binary),
                         [](const auto& info) { return info.param == PlistFormat::xml ? "xml" : "binary"; });

TEST(Bundle, WithoutAReadableInfoPlistHasNoSettings) {
    vessa_testing::TemporaryFolder folder;
    auto missing = folder.path() / "Missing.app";
    std::filesystem::create_directories(missing / "Contents");
    EXPECT_FALSE(Bundle::at(missing).object_for_info_dictionary_key("CFBundleExecutable").has_value());

    auto garbled = folder.path() / "Garbled.app";
    std::filesystem::create_directories(garbled / "Contents");
    std::ofstream(garbled / "Contents" / "Info.plist") << "<plist><dict><key>A</key>";
    EXPECT_FALSE(Bundle::at(garbled).object_for_info_dictionary_key("A").has_value());
}

TEST(Bundle, IsFoundFromAnExecutableInsideIt) {
    auto bundle = Bundle::of_executable("/Applications/Notes.app/Contents/MacOS/notes");
    ASSERT_TRUE(bundle.has_value());
    EXPECT_EQ(bundle->path(), "/Applications/Notes.app");
    EXPECT_EQ(bundle->info_plist_path(), "/Applications/Notes.app/Contents/Info.plist");
    EXPECT_FALSE(Bundle::of_executable("/usr/bin/notes").has_value());
    EXPECT_FALSE(Bundle::of_executable("/Notes.app/Contents/bin/notes").has_value());
}

TEST(Bundle, MainBundleOfAnExecutableOutsideABundleHasNoSettings) {
    EXPECT_FALSE(Bundle::main().object_for_info_dictionary_key("CFBundleExecutable").has_value());
}

TEST(Bundle, ExecutablePathComesFromCFBundleExecutable) {
    vessa_testing::TemporaryFolder folder;
    auto path = vessa_testing::make_app_bundle(folder.path(), "Tool", "/bin/true", {}, PlistFormat::binary, "tool");
    EXPECT_EQ(Bundle::at(path).executable_path(), path / "Contents" / "MacOS" / "tool");
}

}  // namespace
}  // namespace foundation
