// Menus: the menu bar replaced by each list, its choices sent to Vessa, and context menus at a
// point of a window, each answered once.

#include "program_menus.h"

#include <gtest/gtest.h>

#include "services_harness.h"

namespace vessa_window {
namespace {

namespace messages = vessa_window_messages;
namespace from_window = messages::from_window;
namespace kind = messages::menu_entry_kind;

// Menus travel as a flat list in which each entry names its parent by id; nullopt puts it at the
// top level. The tree is put together on the program's side.
messages::MenuEntry submenu(std::uint32_t id, std::optional<std::uint32_t> parent, std::string label) {
    return {id, parent, kind::Submenu{std::move(label), true}};
}
messages::MenuEntry item(std::uint32_t id, std::optional<std::uint32_t> parent, std::string label) {
    return {id, parent, kind::Item{messages::MenuItem{std::move(label), true, messages::item_check::Plain{}, {}, {}}}};
}

// Without a chosen id the menu closed unanswered: dismissed, replaced by another, or never shown.
messages::FromWindow closed(std::uint64_t menu, std::optional<std::uint32_t> chosen) {
    return from_window::ContextMenuClosed{menu, chosen};
}

class Menus : public testing::ServicesHarness {
protected:
    using ServicesHarness::ServicesHarness;
    void SetUp() override {
        ServicesHarness::SetUp();
        // Installed after the harness has set up app_ and connection_, and before a test shows a
        // bar, so that no choice can come before there is a handler for it.
        send_menu_choices(*app_, connection_);
    }
    void context_menu(std::uint64_t menu, std::uint64_t window, std::array<double, 2> at,
                      std::vector<messages::MenuEntry> entries) {
        open_context_menu(*app_, *view_windows_, connection_, {std::move(entries), menu, window, at});
    }
};

TEST_F(Menus, EachMenuBarReplacesTheOneBeforeAndAChoiceOfEitherSameIdReportsThatId) {
    // Two items share id 7 under the submenu with id 1. At the top the bar has one entry, File,
    // and choosing 7 reports 7 whichever item was meant.
    show_menu_bar(*app_, {submenu(1, std::nullopt, "File"), item(7, 1, "Open"), item(7, 1, "Open again")});
    auto bar = desktop().menu_bar();
    ASSERT_TRUE(bar);
    ASSERT_EQ(bar->size(), 1u);
    ASSERT_TRUE(desktop().choose_menu_item(7));
    EXPECT_EQ(heard(), messages::FromWindow(from_window::MenuBarChosen{7}));

    show_menu_bar(*app_, {});
    // An empty list leaves a bar without entries and not a missing bar. The old item 7 must be
    // gone with the list it came from.
    EXPECT_EQ(desktop().menu_bar(), std::vector<ui::MenuEntry>{});
    EXPECT_FALSE(desktop().choose_menu_item(7));
}

TEST_F(Menus, AHandlerInstalledAgainReplacesTheOneBefore) {
    // SetUp has installed a handler already, so this is the second. The settle further down gives
    // a duplicate message time to arrive before the queue is checked.
    send_menu_choices(*app_, connection_);
    show_menu_bar(*app_, {item(3, std::nullopt, "Go")});
    ASSERT_TRUE(desktop().choose_menu_item(3));
    EXPECT_EQ(heard(), messages::FromWindow(from_window::MenuBarChosen{3}));
    settle();
    EXPECT_TRUE(vessa_->heard().empty());  // once, not twice
}

TEST_F(Menus, AContextMenuOpensAtLogicalPointsAndIsAnsweredWithTheChoice) {
    auto view = shown_window(4);  // the desktop's ratio is 2
    context_menu(11, 4, {200, 100}, {item(5, std::nullopt, "Cut"), item(6, std::nullopt, "Copy")});
    auto shown = desktop().context_menu();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->view, view);
    // Vessa gives the point in physical pixels; divided by the ratio of 2, {200, 100} becomes
    // {100, 50}.
    EXPECT_EQ(shown->at, (ui::Point{100, 50}));
    EXPECT_EQ(shown->entries.size(), 2u);
    ASSERT_TRUE(desktop().choose_context_menu_item(6));
    EXPECT_EQ(heard(), closed(11, 6));

    context_menu(12, 4, {0, 0}, {item(5, std::nullopt, "Cut")});
    ASSERT_TRUE(desktop().dismiss_context_menu());
    EXPECT_EQ(heard(), closed(12, std::nullopt));
}

TEST_F(Menus, AContextMenuForAWindowThatIsNotShownIsAnsweredAtOnce) {
    context_menu(9, 77, {10, 10}, {item(1, std::nullopt, "Cut")});
    EXPECT_EQ(heard(), closed(9, std::nullopt));
    EXPECT_FALSE(desktop().context_menu());
}

TEST_F(Menus, ASecondContextMenuClosesTheFirstUnchosen) {
    shown_window(4);
    context_menu(1, 4, {10, 10}, {item(1, std::nullopt, "Cut")});
    // Opening the second menu answers the first, so Vessa hears 1 without a choice before anything
    // is chosen in 2.
    context_menu(2, 4, {20, 20}, {item(2, std::nullopt, "Copy")});
    EXPECT_EQ(heard(), closed(1, std::nullopt));
    ASSERT_TRUE(desktop().choose_context_menu_item(2));
    EXPECT_EQ(heard(), closed(2, 2));
}

// The set-up of Menus runs here too, so installing the choice handler must also work where there
// is no menu bar.
class WithoutMenus : public Menus {
protected:
    WithoutMenus() : Menus(without()) {}
    static headless::Settings without() {
        headless::Settings settings;
        settings.services.menu_bar = false;
        settings.services.context_menus = false;
        return settings;
    }
};

TEST_F(WithoutMenus, TheMenuBarIsAWarningAndEveryContextMenuIsAnsweredAtOnce) {
    show_menu_bar(*app_, {item(1, std::nullopt, "Go")});
    EXPECT_NE(log().find("WARN vessa_window::program_menus: the system has no menu bar in which to show the program's menu"),
              std::string::npos)
        << log();
    // The window is shown this time, so the immediate answer comes from the missing menu service
    // and not from an unknown window.
    shown_window(4);
    context_menu(3, 4, {10, 10}, {item(1, std::nullopt, "Cut")});
    EXPECT_EQ(heard(), closed(3, std::nullopt));
}

}  // namespace
}  // namespace vessa_window
