// A message may decode only so much larger than its bytes: its lists, texts and paths are charged
// at their size in memory, and past the budget the message is refused as unreadable before the
// memory is taken. Messages as large as sound services send still decode.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "to_window.h"

namespace vessa_window_messages {
namespace {

// A file dialog whose one file type lists `count` empty extensions: a byte on the wire each.
Bytes empty_extensions(std::size_t count) {
    to_window::OpenFileDialog dialog{1, std::nullopt, file_dialog::OpenFile{OpenOptions{{FileType{"MARK", {}, {}}}, {}, {}, false}}};
    Bytes bytes = encode(ToWindow(dialog)).value();
    const std::string mark = "\x04MARK";
    auto at = std::search(bytes.begin(), bytes.end(), mark.begin(), mark.end()) + static_cast<std::ptrdiff_t>(mark.size());
    EXPECT_EQ(*at, 0);  // the count of extensions, none
    Writer count_and_texts;
    count_and_texts.varint(count);
    Bytes spliced(bytes.begin(), at);
    Bytes counted = std::move(count_and_texts).finish();
    spliced.insert(spliced.end(), counted.begin(), counted.end());
    spliced.resize(spliced.size() + count, 0);
    spliced.insert(spliced.end(), at + 1, bytes.end());
    return spliced;
}

struct Case {
    const char* name;
    std::function<Bytes()> make;
    bool refused;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class DecodeBudget : public ::testing::TestWithParam<Case> {};

TEST_P(DecodeBudget, RefusesOnlyWhatOutgrowsItsBytes) {
    Bytes bytes = GetParam().make();
    auto message = decode_to_window(bytes);
    if (GetParam().refused) {
        ASSERT_FALSE(message.has_value());
        EXPECT_EQ(message.error(), WireError::OutgrowsItsBytes);
    } else {
        EXPECT_TRUE(message.has_value()) << name_of(message.error());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Messages, DecodeBudget,
    ::testing::Values(
        // 32 bytes of memory for each byte of the wire.
        Case{"SixteenMiBOfEmptyTexts", [] { return empty_extensions(std::size_t{16} << 20); }, true},
        Case{"AThousandEmptyTexts", [] { return empty_extensions(1000); }, false},
        // Each component of a path is a path of its own in memory.
        Case{"APathOfFourMillionComponents",
             [] {
                 std::string folder;
                 for (int i = 0; i < (4 << 20); ++i) folder += "a/";
                 return encode(ToWindow(to_window::OpenFileDialog{
                                   1, std::nullopt, file_dialog::OpenFolder{FolderOptions{folder, {}, false}}}))
                     .value();
             },
             true},
        Case{"ATitleOfSixteenMiB",
             [] {
                 std::string title(std::size_t{16} << 20, 'a');
                 return encode(ToWindow(to_window::View{1, view_call::Window{window_call::SetTitle{title}}})).value();
             },
             false},
        // The largest menu a service may send, each entry as small on the wire as it can be.
        Case{"AMenuBarOf65536Separators",
             [] {
                 std::vector<MenuEntry> entries;
                 for (std::uint32_t id = 1; id <= 65'536; ++id) entries.push_back({id, std::nullopt, menu_entry_kind::Separator{}});
                 return encode(ToWindow(to_window::SetMenuBar{entries})).value();
             },
             false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vessa_window_messages
