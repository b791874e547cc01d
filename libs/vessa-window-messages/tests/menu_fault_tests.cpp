// Menus that a service sends are built on the window process's main thread, one submenu inside
// the other: the reader refuses those that nest too deep or open out into too many entries.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "menu_limits.h"
#include "to_window.h"

namespace vessa_window_messages {
namespace {

MenuEntry submenu(std::uint32_t id, std::optional<std::uint32_t> parent) {
    return {id, parent, menu_entry_kind::Submenu{"Menu", true}};
}
MenuEntry item(std::uint32_t id, std::optional<std::uint32_t> parent) {
    return {id, parent, menu_entry_kind::Item{MenuItem{"Item", true, {}, {}, {}}}};
}

// `depth` submenus, each in the one before, and an item in the last.
std::vector<MenuEntry> nested(std::uint32_t depth) {
    std::vector<MenuEntry> entries;
    for (std::uint32_t id = 1; id <= depth; ++id) entries.push_back(submenu(id, id == 1 ? std::nullopt : std::optional(id - 1)));
    entries.push_back(item(depth + 1, depth));
    return entries;
}

// `count` items at the top.
std::vector<MenuEntry> flat(std::uint32_t count) {
    std::vector<MenuEntry> entries;
    for (std::uint32_t id = 1; id <= count; ++id) entries.push_back(item(id, std::nullopt));
    return entries;
}

// Each of `levels` levels holds two submenus of the same id, under each submenu of the level
// above: 2^(levels + 1) - 1 submenus once built.
std::vector<MenuEntry> doubling(std::uint32_t levels) {
    std::vector<MenuEntry> entries{submenu(1, std::nullopt)};
    for (std::uint32_t id = 2; id <= levels + 1; ++id) {
        entries.push_back(submenu(id, id - 1));
        entries.push_back(submenu(id, id - 1));
    }
    return entries;
}

// Built when its test runs: a table of large menus built up front would slow every listing of
// the tests (under ThreadSanitizer, past the test discovery's limit).
struct Shape {
    const char* name;
    std::function<std::vector<MenuEntry>()> entries;
    std::optional<WireError> fault;
};

void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.name; }

class MenuShapes : public ::testing::TestWithParam<Shape> {};

TEST_P(MenuShapes, AreReadOrRefusedByTheirDepthAndSize) {
    const Shape& shape = GetParam();
    const std::vector<MenuEntry> entries = shape.entries();
    EXPECT_EQ(menu_fault(entries), shape.fault);
    // Both menu messages are read the same way.
    auto bar = encode(ToWindow(to_window::SetMenuBar{entries}));
    auto context = encode(ToWindow(to_window::ShowContextMenu{1, 2, {3, 4}, entries}));
    ASSERT_TRUE(bar && context);
    for (const auto* bytes : {&*bar, &*context}) {
        auto read = decode_to_window(*bytes);
        if (shape.fault) {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error(), *shape.fault);
        } else {
            EXPECT_TRUE(read) << describe(read.error());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Menus, MenuShapes,
    ::testing::Values(Shape{"Empty", [] { return std::vector<MenuEntry>{}; }, std::nullopt},
                      Shape{"SixtyFourDeep", [] { return nested(64); }, std::nullopt},
                      Shape{"SixtyFiveDeep", [] { return nested(65); }, WireError::MenuTooDeep},
                      Shape{"AHundredThousandDeep", [] { return nested(100'000); }, WireError::MenuTooDeep},
                      Shape{"AtTheEntriesLimit", [] { return flat(65'536); }, std::nullopt},
                      Shape{"OneEntryPastIt", [] { return flat(65'537); }, WireError::MenuTooLarge},
                      // 2^16 - 1 submenus once built, and 2^17 - 1.
                      Shape{"RepeatedIdsDoublingFifteenTimes", [] { return doubling(15); }, std::nullopt},
                      Shape{"RepeatedIdsDoublingSixteenTimes", [] { return doubling(16); }, WireError::MenuTooLarge},
                      Shape{"RepeatedIdsDoublingFortyTimes", [] { return doubling(40); }, WireError::MenuTooLarge},
                      // A submenu inside one of its own id is built as nothing: no cycle, no depth.
                      Shape{"ASubmenuInsideItsOwnId",
                            [] {
                                return std::vector<MenuEntry>{submenu(1, std::nullopt), submenu(2, 1), submenu(1, 2),
                                                              item(3, 1)};
                            },
                            std::nullopt},
                      // Entries whose parent is no submenu are never reached, however many.
                      Shape{"UnreachableEntries",
                            [] {
                                auto entries = nested(100'000);
                                entries.erase(entries.begin());
                                return entries;
                            },
                            std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vessa_window_messages
