// The conversions of the system services: menu entries, file dialogs and notifications.

#include <gtest/gtest.h>

#include <functional>

#include "logic/file_dialogs.h"
#include "logic/menu_entries.h"
#include "logic/notifications.h"

namespace vessa_program_window {
namespace {

namespace messages = vessa_window_messages;
namespace kind = messages::menu_entry_kind;

// --- Menu entries ---

messages::MenuEntry submenu(std::uint32_t id, std::optional<std::uint32_t> parent, std::string label = "Menu") {
    // The flag is true here and in ui_submenu, so tree cases differ in ids, parents, labels and
    // children alone.
    return {id, parent, kind::Submenu{std::move(label), true}};
}
messages::MenuEntry item(std::uint32_t id, std::optional<std::uint32_t> parent, std::string label = "Item") {
    // An enabled, plain item with no shortcut and no icon. ui_item builds its counterpart, and the
    // two must stay in step for the tree cases to compare equal.
    return {id, parent, kind::Item{messages::MenuItem{std::move(label), true, messages::item_check::Plain{}, {}, {}}}};
}
messages::MenuEntry separator(std::uint32_t id, std::optional<std::uint32_t> parent) {
    // A separator has an id and a parent like any other entry, so it takes its place among its
    // siblings by list order.
    return {id, parent, kind::Separator{}};
}

// The platform's form holds its children by value, where the message form has each child name its
// parent's id.
ui::MenuEntry ui_submenu(std::uint32_t id, std::vector<ui::MenuEntry> children, std::string label = "Menu") {
    return {ui::MenuSubmenu{id, std::move(label), true, std::move(children)}};
}
ui::MenuEntry ui_item(std::uint32_t id, std::string label = "Item") {
    // Fields not named here take the defaults of ui::MenuItem, so those defaults have to agree
    // with what item() spells out.
    return {ui::MenuItem{.id = id, .label = std::move(label)}};
}

// The flat list as it arrives in `entries`, and the nested menu it must turn into in `tree`.
struct TreeCase {
    const char* name;
    std::vector<messages::MenuEntry> entries;
    std::vector<ui::MenuEntry> tree;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of TreeCase. A failure then shows the case's name in place of the raw value.
void PrintTo(const TreeCase& c, std::ostream* out) { *out << c.name; }

class MenuTree : public ::testing::TestWithParam<TreeCase> {};

TEST_P(MenuTree, FollowsTheParentLinksInListOrder) {
    // The walk begins with the entries that have no parent and goes down through submenus,
    // matching each child's parent id. Order among siblings is their order in the list, and a
    // child may come before its parent: item 10 is listed ahead of submenu 1 and still becomes its
    // first child.
    EXPECT_EQ(logic::platform_menu(GetParam().entries), GetParam().tree);
}

// In the repeating case the walk goes 1, then 2, then meets a submenu 1 below 2. As 1 is already
// being walked, that entry is skipped, while item 5 beside it stays; following it would go round
// 1, 2, 1 without end. Submenu(1, 1) is never reached, because no root has id 1. Two sibling
// submenus with id 1 do not enclose each other, so both are kept and item 2 shows up under each.
INSTANTIATE_TEST_SUITE_P(
    Entries, MenuTree,
    ::testing::Values(
        TreeCase{"empty", {}, {}},
        TreeCase{"submenus in list order, children after their parent or before it",
                 {item(10, 1, "Open"), submenu(1, std::nullopt, "File"), submenu(2, std::nullopt, "Edit"),
                  separator(11, 1), item(12, 1, "Close"), item(20, 2, "Copy")},
                 {ui_submenu(1, {ui_item(10, "Open"), {ui::MenuSeparator{11}}, ui_item(12, "Close")}, "File"),
                  ui_submenu(2, {ui_item(20, "Copy")}, "Edit")}},
        TreeCase{"nested submenus",
                 {submenu(1, std::nullopt), submenu(2, 1), submenu(3, 2), item(4, 3)},
                 {ui_submenu(1, {ui_submenu(2, {ui_submenu(3, {ui_item(4)})})})}},
        TreeCase{"a submenu repeating an enclosing id is left out, the walk ends",
                 {submenu(1, std::nullopt), submenu(2, 1), submenu(1, 2), item(5, 2)},
                 {ui_submenu(1, {ui_submenu(2, {ui_item(5)})})}},
        TreeCase{"a submenu that is its own parent",
                 {submenu(1, 1), submenu(2, std::nullopt), submenu(2, 2), item(3, 2)},
                 {ui_submenu(2, {ui_item(3)})}},
        TreeCase{"an entry whose parent is an item, a separator or nothing appears nowhere",
                 {item(1, std::nullopt), item(2, 1), separator(3, std::nullopt), item(4, 3), item(5, 99)},
                 {ui_item(1), {ui::MenuSeparator{3}}}},
        TreeCase{"two items with the same id both appear",
                 {submenu(1, std::nullopt), item(7, 1, "One"), item(7, 1, "Two")},
                 {ui_submenu(1, {ui_item(7, "One"), ui_item(7, "Two")})}},
        TreeCase{"two submenus with the same id both hold the children",
                 {submenu(1, std::nullopt, "A"), submenu(1, std::nullopt, "B"), item(2, 1)},
                 {ui_submenu(1, {ui_item(2)}, "A"), ui_submenu(1, {ui_item(2)}, "B")}}));

TEST(MenuEntries, EntriesInStartsBelowAParentWithItsAncestors) {
    // Starting below 1 with 1 as an ancestor, the walk finds submenu 2, and inside it item 3 and
    // another submenu 1. The second submenu 1 is left out because the caller's list already holds
    // that id.
    std::vector<messages::MenuEntry> entries{submenu(1, std::nullopt), submenu(2, 1), item(3, 2), submenu(1, 2)};
    std::vector<std::uint32_t> ancestors{1};
    EXPECT_EQ(logic::entries_in(entries, 1, ancestors), (std::vector<ui::MenuEntry>{ui_submenu(2, {ui_item(3)})}));
    // The caller's list must read the same afterwards. An id added while inside submenu 2 may not
    // remain, or a later sibling with that id would be taken for a repeat.
    EXPECT_EQ(ancestors, (std::vector<std::uint32_t>{1}));
}

// One item in both forms; the id and the parent are supplied by the test, not by the case.
struct ItemCase {
    const char* name;
    messages::MenuItem item;
    ui::MenuItem expected;
};

void PrintTo(const ItemCase& c, std::ostream* out) { *out << c.name; }

class MenuItems : public ::testing::TestWithParam<ItemCase> {};

TEST_P(MenuItems, CarryTheirStateShortcutAndIcon) {
    // Id 9 is the one platform_item puts into each expected item, so the two must change together.
    // Having no parent makes the entry a root, and so the whole menu.
    messages::MenuEntry entry{9, std::nullopt, kind::Item{GetParam().item}};
    auto menu = logic::platform_menu({entry});
    // Stops the test before menu[0] would read from an empty list.
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0], ui::MenuEntry{GetParam().expected});
}

messages::MenuItem message_item(messages::ItemCheck check, std::optional<messages::Shortcut> shortcut = {},
                                std::optional<messages::Image> icon = {}, bool enabled = true) {
    // The label is fixed to the same text as in platform_item, so a mismatch points at the check,
    // the shortcut, the icon or the enabled flag.
    return {"Bold", enabled, check, shortcut, icon};
}
// The check kind and its state are two separate fields on the platform side, whereas the message
// carries the state inside the check kind.
ui::MenuItem platform_item(ui::MenuCheck check, std::uint8_t state, std::optional<ui::MenuShortcut> shortcut = {},
                           std::optional<ui::Image> icon = {}, bool enabled = true) {
    return {9, "Bold", enabled, check, state, shortcut, icon};
}

// The state is 0 for plain, off or not selected, 1 for on or selected, and 2 for mixed. Shortcut
// modifiers are unpacked from bits into four flags: 0b0001 sets the first, 0b0100 the third, and
// 0b1010 the second and fourth together. The key 0x100000008 does not fit in 32 bits; a narrower
// type on the way would turn it into 8. The icon is 1 by 2 with four bytes a pixel, hence 8 bytes,
// all different so that a change of order would show.
INSTANTIATE_TEST_SUITE_P(
    Items, MenuItems,
    ::testing::Values(
        ItemCase{"plain, state 0", message_item(messages::item_check::Plain{}), platform_item(ui::MenuCheck::Plain, 0)},
        ItemCase{"disabled", message_item(messages::item_check::Plain{}, {}, {}, false),
                 platform_item(ui::MenuCheck::Plain, 0, {}, {}, false)},
        ItemCase{"checkbox off", message_item(messages::item_check::Checkbox{messages::CheckState::Off}),
                 platform_item(ui::MenuCheck::Checkbox, 0)},
        ItemCase{"checkbox on", message_item(messages::item_check::Checkbox{messages::CheckState::On}),
                 platform_item(ui::MenuCheck::Checkbox, 1)},
        ItemCase{"checkbox mixed", message_item(messages::item_check::Checkbox{messages::CheckState::Mixed}),
                 platform_item(ui::MenuCheck::Checkbox, 2)},
        ItemCase{"radio selected", message_item(messages::item_check::Radio{true}), platform_item(ui::MenuCheck::Radio, 1)},
        ItemCase{"radio not selected", message_item(messages::item_check::Radio{false}),
                 platform_item(ui::MenuCheck::Radio, 0)},
        ItemCase{"shortcut with meta", message_item(messages::item_check::Plain{}, messages::Shortcut{'b', {0b0001}}),
                 platform_item(ui::MenuCheck::Plain, 0, ui::MenuShortcut{'b', true, false, false, false})},
        ItemCase{"shortcut with control and shift",
                 message_item(messages::item_check::Plain{}, messages::Shortcut{'z', {0b1010}}),
                 platform_item(ui::MenuCheck::Plain, 0, ui::MenuShortcut{'z', false, true, false, true})},
        ItemCase{"shortcut with alt", message_item(messages::item_check::Plain{}, messages::Shortcut{0x100000008, {0b0100}}),
                 platform_item(ui::MenuCheck::Plain, 0, ui::MenuShortcut{0x100000008, false, false, true, false})},
        ItemCase{"icon", message_item(messages::item_check::Plain{}, {}, messages::Image{1, 2, {1, 2, 3, 4, 5, 6, 7, 8}, true}),
                 platform_item(ui::MenuCheck::Plain, 0, {}, ui::Image{1, 2, {1, 2, 3, 4, 5, 6, 7, 8}, true})}));

TEST(MenuEntries, ProvidedItemsPassThroughInTheirOrder) {
    // The pairs are written out by name, so the test does not depend on both enums numbering their
    // values alike. An item added to the enums is covered once it has a pair here.
    constexpr std::array provided{
        std::pair{messages::ProvidedItem::About, ui::ProvidedMenuItem::About},
        std::pair{messages::ProvidedItem::Services, ui::ProvidedMenuItem::Services},
        std::pair{messages::ProvidedItem::Hide, ui::ProvidedMenuItem::Hide},
        std::pair{messages::ProvidedItem::HideOthers, ui::ProvidedMenuItem::HideOthers},
        std::pair{messages::ProvidedItem::ShowAll, ui::ProvidedMenuItem::ShowAll},
        std::pair{messages::ProvidedItem::Quit, ui::ProvidedMenuItem::Quit},
        std::pair{messages::ProvidedItem::Minimize, ui::ProvidedMenuItem::Minimize},
        std::pair{messages::ProvidedItem::Zoom, ui::ProvidedMenuItem::Zoom},
        std::pair{messages::ProvidedItem::ToggleFullScreen, ui::ProvidedMenuItem::ToggleFullScreen},
        std::pair{messages::ProvidedItem::BringAllToFront, ui::ProvidedMenuItem::BringAllToFront},
        std::pair{messages::ProvidedItem::Undo, ui::ProvidedMenuItem::Undo},
        std::pair{messages::ProvidedItem::Redo, ui::ProvidedMenuItem::Redo},
        std::pair{messages::ProvidedItem::Cut, ui::ProvidedMenuItem::Cut},
        std::pair{messages::ProvidedItem::Copy, ui::ProvidedMenuItem::Copy},
        std::pair{messages::ProvidedItem::Paste, ui::ProvidedMenuItem::Paste},
        std::pair{messages::ProvidedItem::SelectAll, ui::ProvidedMenuItem::SelectAll},
        std::pair{messages::ProvidedItem::Delete, ui::ProvidedMenuItem::Delete},
    };
    for (auto [from, to] : provided) {
        // The flag is tried both ways for each of the 17 items, so a conversion that fixes it to
        // one value fails.
        for (bool enabled : {true, false}) {
            auto menu = logic::platform_menu({{3, std::nullopt, kind::Provided{from, enabled}}});
            ASSERT_EQ(menu.size(), 1u);
            // The number of the message's enum value goes into the failure text, since all rounds
            // of the loop share this line.
            EXPECT_EQ(menu[0], (ui::MenuEntry{ui::MenuProvided{3, to, enabled}})) << static_cast<int>(from);
        }
    }
}

// --- File dialogs ---

TEST(FileDialogOptions, EveryFieldIsMovedAcrossUnchanged) {
    // The second type has empty lists, which must stay empty and must not cause the type to be
    // dropped.
    std::vector<messages::FileType> types{{"Text", {"txt", "md"}, {"text/plain"}}, {"Any", {}, {}}};
    std::vector<ui::FileType> platform_types{{"Text", {"txt", "md"}, {"text/plain"}}, {"Any", {}, {}}};

    // The braces copy `types` into a temporary, so the list is still whole for the save options
    // below.
    EXPECT_EQ(logic::platform_open_options({types, "/home/me", "Open it", true}),
              (ui::OpenOptions{platform_types, "/home/me", "Open it", true}));
    // A request with nothing set must equal default platform options, so the conversion may not
    // fill in values of its own.
    EXPECT_EQ(logic::platform_open_options({}), ui::OpenOptions{});
    EXPECT_EQ(logic::platform_folder_options({"/tmp", "Choose", true}), (ui::FolderOptions{"/tmp", "Choose", true}));
    EXPECT_EQ(logic::platform_folder_options({}), ui::FolderOptions{});
    EXPECT_EQ(logic::platform_save_options({types, "/srv", "Notes.txt", "Save it"}),
              (ui::SaveOptions{platform_types, "/srv", "Notes.txt", "Save it"}));
    EXPECT_EQ(logic::platform_save_options({}), ui::SaveOptions{});
}

// The list converts to a successful DialogResult, and an empty list is a success too: that is how
// a cancelled dialog looks.
messages::DialogResult paths(std::vector<std::filesystem::path> paths) { return paths; }
messages::DialogResult failure(std::string message) {
    // The text is wrapped as the Failed kind of DialogError and then as the unexpected side of the
    // result.
    return tl::unexpected(messages::DialogError{messages::dialog_error::Failed{std::move(message)}});
}

// What the platform answered in `answer`, and the single result that is made of it.
struct PicksCase {
    const char* name;
    tl::expected<std::vector<ui::Pick>, ui::FileDialogError> answer;
    messages::DialogResult result;
};

void PrintTo(const PicksCase& c, std::ostream* out) { *out << c.name; }

class PickedFiles : public ::testing::TestWithParam<PicksCase> {};

TEST_P(PickedFiles, BecomePathsOrTheFirstFailure) {
    // The streamed text is evaluated on failure alone, which is when paths_of runs a second time.
    // That works because GetParam() is const, so the first call cannot use up the answer.
    EXPECT_TRUE(messages::wire_equal(logic::paths_of(GetParam().answer), GetParam().result))
        << messages::debug_form(logic::paths_of(GetParam().answer));
}

// One bad pick is enough to lose the good ones: with "/a", a url and "/b" the answer is the
// failure, not a list of two paths. In "/caf\xe9" the last byte opens a three-byte UTF-8 sequence
// that nothing follows, so the path cannot be valid UTF-8. An error from the platform keeps its
// own text.
INSTANTIATE_TEST_SUITE_P(
    Lists, PickedFiles,
    ::testing::Values(
        PicksCase{"cancelled", std::vector<ui::Pick>{}, paths({})},
        PicksCase{"three in the platform's order",
                  std::vector<ui::Pick>{ui::Pick::of_path("/c"), ui::Pick::of_path("/a"), ui::Pick::of_path("/b")},
                  paths({"/c", "/a", "/b"})},
        PicksCase{"a url only fails the whole answer",
                  std::vector<ui::Pick>{ui::Pick::of_path("/a"), ui::Pick::of_url("https://x/y"), ui::Pick::of_path("/b")},
                  failure(logic::pick_without_path)},
        PicksCase{"a pick of nothing", std::vector<ui::Pick>{ui::Pick{}}, failure(logic::pick_without_path)},
        PicksCase{"a path that is not UTF-8 fails the whole answer",
                  std::vector<ui::Pick>{ui::Pick::of_path("/a"), ui::Pick::of_path("/caf\xe9"), ui::Pick::of_path("/b")},
                  failure(logic::pick_path_not_utf8)},
        PicksCase{"the platform's error unchanged", tl::unexpected(ui::FileDialogError{"the disk is gone"}),
                  failure("the disk is gone")}));

TEST(PickedFile, OnePickOrNoneBecomesAListOfAtMostOnePath) {
    using Answer = tl::expected<std::optional<ui::Pick>, ui::FileDialogError>;
    // Answer is spelled out in each case so that nullopt becomes a successful answer holding no
    // pick, which is a cancelled dialog and gives an empty list.
    struct Case {
        const char* name;
        Answer answer;
        messages::DialogResult result;
    } cases[] = {
        {"cancelled", Answer(std::nullopt), paths({})},
        {"a path", Answer(ui::Pick::of_path("/home/me/a b.txt")), paths({"/home/me/a b.txt"})},
        {"a url", Answer(ui::Pick::of_url("file:///x")), failure(logic::pick_without_path)},
        {"a path that is not UTF-8", Answer(ui::Pick::of_path("/caf\xe9")), failure(logic::pick_path_not_utf8)},
        {"an error", Answer(tl::unexpected(ui::FileDialogError{"no"})), failure("no")},
    };
    for (const auto& c : cases) {
        // The cases share one test body, so the name in the message tells which one failed.
        EXPECT_TRUE(messages::wire_equal(logic::paths_of(c.answer), c.result)) << c.name;
    }
}

// Runs `future` on an executor of its own until it has finished; its result.
template <typename T>
std::optional<T> run(ui::Executor& executor, ui::Future<T> future, const std::function<void()>& meanwhile) {
    auto task = executor.spawn(std::move(future));
    // Shared with the watching coroutine, so the slot stays valid for whichever of the two lasts
    // longer.
    auto result = std::make_shared<std::optional<T>>();
    // The task and the slot are parameters, not captures. Parameters are moved into the
    // coroutine's frame, while captures would live in the lambda object, which is destroyed at the
    // end of this statement, before the coroutine has finished.
    auto keep = executor.spawn([](ui::Task<T> task, std::shared_ptr<std::optional<T>> result) -> ui::Future<void> {
        result->emplace(co_await std::move(task));
    }(std::move(task), result));
    // Lets the future start and reach its wait before `meanwhile` answers or drops the sender, so
    // the tests cover an answer that comes late.
    executor.run_ready();
    meanwhile();
    // The limit of ten turns makes a future that never finishes return an empty optional, so the
    // test fails and does not hang.
    for (int turn = 0; turn < 10 && !*result; ++turn) executor.run_ready();
    return std::move(*result);
}

TEST(PickedPaths, WaitForThePlatformsAnswerAndFailWhenItNeverComes) {
    auto executor = ui::Executor::create();
    {
        auto slot = ui::one_shot<tl::expected<std::vector<ui::Pick>, ui::FileDialogError>>();
        auto& sender = slot.first;
        auto& receiver = slot.second;
        // The sender is captured by reference, which is sound because run calls the lambda before
        // it returns.
        auto result = run(*executor, logic::picked_file_paths(std::move(receiver)), [&] {
            std::move(sender).send(std::vector<ui::Pick>{ui::Pick::of_path("/a"), ui::Pick::of_path("/b")});
        });
        // An empty optional means the future never finished, so it must be ruled out before
        // `*result` is read.
        ASSERT_TRUE(result);
        EXPECT_TRUE(messages::wire_equal(*result, paths({"/a", "/b"})));
    }
    {
        auto slot = ui::one_shot<tl::expected<std::optional<ui::Pick>, ui::FileDialogError>>();
        auto& sender = slot.first;
        auto& receiver = slot.second;
        // A folder answer is one optional pick, and it comes out in the same list form as files,
        // here with one path.
        auto result = run(*executor, logic::picked_folder_path(std::move(receiver)),
                          [&] { std::move(sender).send(std::optional(ui::Pick::of_path("/home"))); });
        ASSERT_TRUE(result);
        EXPECT_TRUE(messages::wire_equal(*result, paths({"/home"})));
    }
    {
        // The platform let go of the dialog without a word: Vessa still gets its one answer.
        auto slot = ui::one_shot<tl::expected<std::optional<ui::Pick>, ui::FileDialogError>>();
        auto& sender = slot.first;
        auto& receiver = slot.second;
        // Moving the sender into a local destroys it when the lambda ends, which closes the
        // channel with nothing sent. Left in `slot`, it would live until the end of the block and
        // the receiver would go on waiting.
        auto result = run(*executor, logic::picked_file_paths(std::move(receiver)), [&] { auto dropped = std::move(sender); });
        ASSERT_TRUE(result);
        EXPECT_TRUE(messages::wire_equal(*result, failure(logic::dialog_without_answer)));
    }
}

// --- Notifications ---

class Replies final : public ui::NotificationReplies {
public:
    ui::NotificationAction reply_action(std::string id, std::string label, std::string placeholder) override {
        // The prefix marks actions that went through this service, so the test can tell them from
        // actions that were copied directly.
        return {std::move(id), "reply: " + std::move(label), std::move(placeholder)};
    }
};

TEST(PlatformNotification, CopiesEverythingAndMakesReplyActionsThroughTheReplyService) {
    // The placeholder is what makes an action a reply: "ok" has none and stays plain, "answer" has
    // one.
    messages::Notification notification{
        .id = "n1",
        .title = "Lunch",
        .body = "at noon",
        .image = messages::Image{1, 1, {9, 8, 7, 6}, false},
        .actions = {{"ok", "OK", std::nullopt}, {"answer", "Answer", "Say something"}},
        .silent = true,
    };
    Replies replies;
    // The same notification is converted with and without the service. With a null service
    // "answer" keeps its id and label but loses its placeholder, as a plain action has none.
    struct Case {
        const char* name;
        ui::NotificationReplies* replies;
        std::vector<ui::NotificationAction> actions;
    } cases[] = {
        {"with a reply service", &replies, {{"ok", "OK", std::nullopt}, {"answer", "reply: Answer", "Say something"}}},
        {"without one the reply becomes plain", nullptr, {{"ok", "OK", std::nullopt}, {"answer", "Answer", std::nullopt}}},
    };
    for (const auto& c : cases) {
        auto platform = logic::platform_notification(notification, c.replies);
        EXPECT_EQ(platform, (ui::Notification{"n1", "Lunch", "at noon", ui::Image{1, 1, {9, 8, 7, 6}, false}, c.actions, true}))
            << c.name;
    }

    // Fields left out must arrive as absent, not as an empty text or image, and a service that is
    // present adds no actions by itself.
    messages::Notification bare{.id = "n2", .title = "Hi"};
    EXPECT_EQ(logic::platform_notification(bare, &replies), (ui::Notification{"n2", "Hi", std::nullopt, std::nullopt, {}, false}));
}

}  // namespace
}  // namespace vessa_program_window
