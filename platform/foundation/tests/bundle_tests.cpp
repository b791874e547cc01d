/*
 * Exercises bundles and property-list parsing against real files in temporary folders, and against
 * byte strings handed straight to read_info. The file-based tests write a Contents/Info.plist
 * first and then build the Bundle, because the values are read once, in Bundle::at. Malformed
 * input is expected to look the same as absent input: a lookup that finds nothing. The tests of
 * bundle locations work on path text alone and need no such files.
 */
#include "foundation/bundle.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "app_bundles.h"

namespace foundation {
namespace {

using vessa_testing::PlistFormat;

// The parameter is the format the Info.plist is written in, so one test body holds the XML and the
// binary parser to the same results.
class BundleFormats : public ::testing::TestWithParam<PlistFormat> {};

TEST_P(BundleFormats, ReadsTypedValuesOfInfoPlist) {
    vessa_testing::TemporaryFolder folder;
    // A folder name with a space and non-ASCII letters, as users name them.
    auto path = folder.path() / "Caf\xc3\xa9 Notes.app";
    // One value of each sort that matters here: plain text, text beyond ASCII, a number and a
    // list. The last two show that the kind is told even though only strings carry their content.
    vessa_testing::write_info_plist(path / "Contents" / "Info.plist",
                              {{"VessaProgramId", "dev.vessa.notes"},
                               {"VessaDataFolder", "/data/\xc3\xa9t\xc3\xa9 folder"},
                               {"Number", int64_t{42}},
                               {"List", std::vector<std::string>{"a", "b"}}},
                              GetParam());

    Bundle bundle = Bundle::at(path);
    auto id = bundle.object_for_info_dictionary_key("VessaProgramId");
    // An assertion, not an expectation: the lines below dereference the optional, which must not
    // happen when it is empty.
    ASSERT_TRUE(id.has_value());
    EXPECT_TRUE(id->is_string());
    EXPECT_EQ(id->string(), "dev.vessa.notes");
    EXPECT_EQ(bundle.object_for_info_dictionary_key("VessaDataFolder")->string(), "/data/\xc3\xa9t\xc3\xa9 folder");
    EXPECT_EQ(bundle.object_for_info_dictionary_key("Number")->kind(), InfoValue::Kind::integer);
    EXPECT_EQ(bundle.object_for_info_dictionary_key("List")->kind(), InfoValue::Kind::array);
    EXPECT_FALSE(bundle.object_for_info_dictionary_key("Number")->is_string());
    // A key that was not written gives an empty optional, which differs from a value of another
    // kind such as Number.
    EXPECT_FALSE(bundle.object_for_info_dictionary_key("VessaApp").has_value());
}

// The lambda names the two runs xml and binary in the test output; Google Test accepts only
// letters, digits and underscores in such names.
INSTANTIATE_TEST_SUITE_P(XmlAndBinary, BundleFormats, ::testing::Values(PlistFormat::xml, PlistFormat::binary),
                         [](const auto& info) { return info.param == PlistFormat::xml ? "xml" : "binary"; });

// Covers both ways to end up without values: read_file finds no file to open, or read_info gets
// bytes that do not parse.
TEST(Bundle, WithoutAReadableInfoPlistHasNoSettings) {
    vessa_testing::TemporaryFolder folder;
    auto missing = folder.path() / "Missing.app";
    std::filesystem::create_directories(missing / "Contents");
    EXPECT_FALSE(Bundle::at(missing).object_for_info_dictionary_key("CFBundleExecutable").has_value());

    auto garbled = folder.path() / "Garbled.app";
    std::filesystem::create_directories(garbled / "Contents");
    // The key A does occur in these bytes, but the document stops before its elements close, so
    // the lookup below shows that no half-read dictionary is kept. The temporary stream is closed
    // at the end of this statement, before Bundle::at reads the file.
    std::ofstream(garbled / "Contents" / "Info.plist") << "<plist><dict><key>A</key>";
    EXPECT_FALSE(Bundle::at(garbled).object_for_info_dictionary_key("A").has_value());
}

TEST(InfoDictionary, HoldsTheTopLevelKeysOfAPropertyListWhoseRootIsADictionary) {
    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::string> id;  // the string under "Id", if any
    };
    // The nested case shows that the lookup does not descend: Id exists only inside D, so asking
    // the root for it finds nothing. The array and the lone string parse well but are turned away
    // because their root is no dictionary.
    for (const auto& c : {
             Case{"a dictionary", header + "<dict><key>Id</key><string>dev.vessa.notes</string></dict></plist>",
                  "dev.vessa.notes"},
             Case{"an entity in a string", header + "<dict><key>Id</key><string>a&amp;b</string></dict></plist>", "a&b"},
             Case{"a nested key", header + "<dict><key>D</key><dict><key>Id</key><string>x</string></dict></dict></plist>",
                  std::nullopt},
             Case{"an array", header + "<array><string>Id</string></array></plist>", std::nullopt},
             Case{"a string", header + "<string>Id</string></plist>", std::nullopt},
             Case{"a cut-off dictionary", header + "<dict><key>Id</key><string>x</string>", std::nullopt},
             Case{"nothing", "", std::nullopt},
             Case{"no property list", "Id = dev.vessa.notes", std::nullopt},
             Case{"a binary header alone", "bplist00", std::nullopt},
         }) {
        // The dictionary is a temporary that is gone after this line; the value can still be used
        // because value_of copied the text into a string of its own.
        auto value = read_info(c.bytes).value("Id");
        EXPECT_EQ(value.has_value(), c.id.has_value()) << c.name;
        // Guards the dereferences: a mismatch has been reported by name just above, and the
        // remaining cases should still run.
        if (value && c.id) {
            EXPECT_TRUE(value->is_string()) << c.name;
            EXPECT_EQ(value->string(), *c.id) << c.name;
        }
    }
    // Without a tree, value() returns before it calls libplist, so a default-constructed
    // dictionary can be asked like any other.
    EXPECT_FALSE(InfoDictionary().value("Id").has_value());
}

// A binary property list may hold a key or a string with a NUL in it (in UTF-16), which libplist
// aborts on when it copies them out: reading such an Info.plist must neither end the process nor
// lose the other keys.
TEST(InfoDictionary, AKeyOrAStringWithANulLeavesTheProcessAndTheOtherKeys) {
    // {"Id": "dev.vessa.notes", "\u00e9\0": "v", "T": "\u00e9\0b"}, in this order.
    const unsigned char bplist[] = {
        0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30, 0xd3, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x52, 0x49,
        0x64, 0x62, 0x00, 0xe9, 0x00, 0x00, 0x51, 0x54, 0x5f, 0x10, 0x0f, 0x64, 0x65, 0x76, 0x2e, 0x76, 0x65,
        0x73, 0x73, 0x61, 0x2e, 0x6e, 0x6f, 0x74, 0x65, 0x73, 0x51, 0x76, 0x63, 0x00, 0xe9, 0x00, 0x00, 0x00,
        0x62, 0x08, 0x0f, 0x12, 0x17, 0x19, 0x2b, 0x2d, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x34};
    vessa_testing::TemporaryFolder folder;
    auto path = folder.path() / "Notes.app";
    std::filesystem::create_directories(path / "Contents");
    // Binary mode and an explicit size keep the NUL bytes as they are; writing the array as a C
    // string would stop at the first one.
    std::ofstream(path / "Contents" / "Info.plist", std::ios::binary)
        .write(reinterpret_cast<const char*>(bplist), sizeof bplist);

    Bundle bundle = Bundle::at(path);
    auto id = bundle.object_for_info_dictionary_key("Id");
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->string(), "dev.vessa.notes");
    auto text = bundle.object_for_info_dictionary_key("T");
    ASSERT_TRUE(text.has_value());
    // The length is spelled out because a plain literal would end at its NUL: two bytes for the
    // accented letter, one NUL and one b make 4.
    EXPECT_EQ(text->string(), std::string("\xc3\xa9\0b", 4));
    // A key asked for is a C string to libplist; one with a NUL is never found.
    EXPECT_FALSE(bundle.object_for_info_dictionary_key(std::string_view("Id\0", 3)).has_value());
}

// For the first path, the parent folders are MacOS, then Contents, then Notes.app, which becomes
// the bundle's path. The bundle need not exist on disk, since a missing Info.plist only leaves it
// without values. The last path has Contents in the right place but bin instead of MacOS, so both
// names must match.
TEST(Bundle, IsFoundFromAnExecutableInsideIt) {
    auto bundle = Bundle::of_executable("/Applications/Notes.app/Contents/MacOS/notes");
    ASSERT_TRUE(bundle.has_value());
    EXPECT_EQ(bundle->path(), "/Applications/Notes.app");
    EXPECT_EQ(bundle->info_plist_path(), "/Applications/Notes.app/Contents/Info.plist");
    EXPECT_FALSE(Bundle::of_executable("/usr/bin/notes").has_value());
    EXPECT_FALSE(Bundle::of_executable("/Notes.app/Contents/bin/notes").has_value());
}

// Relies on the test program lying outside any Contents/MacOS folder, so that main() falls back to
// a bundle with no values.
TEST(Bundle, MainBundleOfAnExecutableOutsideABundleHasNoSettings) {
    EXPECT_FALSE(Bundle::main().object_for_info_dictionary_key("CFBundleExecutable").has_value());
}

TEST(Bundle, ExecutablePathComesFromCFBundleExecutable) {
    vessa_testing::TemporaryFolder folder;
    auto path = vessa_testing::make_app_bundle(folder.path(), "Tool", "/bin/true", {}, PlistFormat::binary, "tool");
    // The expected path joins the name stored in the plist to the bundle's own path;
    // executable_path does not check that a file is there.
    EXPECT_EQ(Bundle::at(path).executable_path(), path / "Contents" / "MacOS" / "tool");
}

}  // namespace
}  // namespace foundation
