// Focus and keys: handlers asked from the focused node upwards until one takes the key, the menu
// bar offered what nobody took, focus following the windows' focus, the hardware keyboard, and
// intents travelling up from the focused node to the nearest action.

#include <gtest/gtest.h>

#include "ui/actions.h"
#include "ui/basic_widgets.h"
#include "ui/focus.h"
#include "widget_fixture.h"

namespace ui {
namespace {

using testing::Build;
using testing::Desk;
using Lines = std::vector<std::string>;

// The tests tell keys apart by their physical code: the handlers compare it, and the lists of
// pressed keys hold physical codes, while the logical code only travels along in the event.
constexpr std::uint64_t meta_physical = 0x700E3;
constexpr std::uint64_t meta_logical = 0x200000106;
constexpr std::uint64_t s_physical = 0x70016;

// Fields not given here keep the defaults of `KeyData`. A test that needs a character, modifiers
// or a timestamp sets them on the result.
KeyData key(KeyEventType type, std::uint64_t physical, std::uint64_t logical) {
    KeyData data;
    data.type = type;
    data.physical = physical;
    data.logical = logical;
    return data;
}

// Three nested `Focus` widgets, the innermost autofocused; each handler writes its name.
AnyWidget handlers(Lines& log, std::map<std::string, KeyEventResult> answers) {
    // The handlers run long after this function has returned, so each keeps its own copy of
    // `answers` and its name. The log is held by reference and has to outlive the tree.
    auto handler = [&log, answers](std::string name) -> KeyHandler {
        return [&log, answers, name](FocusNode&, const KeyEvent& event) {
            // The handlers also see the meta key and both key ups. Writing only for S going down
            // leaves at most one line per handler out of the four events typed.
            if (event.type == KeyEventType::Down && event.physical == s_physical) log.push_back(name);
            // A name missing from the table counts as `Ignored`, so an empty table means that
            // nobody takes the key.
            auto answer = answers.find(name);
            return answer == answers.end() ? KeyEventResult::Ignored : answer->second;
        };
    };
    // Only the innermost node asks for the focus, so the walk starts there and passes through
    // "middle" to "outer".
    auto inner = Focus::make({.autofocus = true, .on_key_event = handler("inner"), .child = SizedBox::expand()});
    auto middle = Focus::make({.on_key_event = handler("middle"), .child = inner});
    return Focus::make({.on_key_event = handler("outer"), .child = middle});
}

// Each case gives some handlers an answer, types meta+S and checks two things: who was asked, in
// order, and whether the menu item with that shortcut was chosen.
TEST(Keys, AKeyGoesUpFromTheFocusedNodeUntilAHandlerTakesItAndWhatNobodyTookReachesTheMenuBar) {
    struct Case {
        const char* name;
        std::map<std::string, KeyEventResult> answers;
        Lines asked;
        // `Handled` and `SkipRemainingHandlers` both end the walk, but only `Handled` takes the
        // key. After a skip the menu is still offered it, so the last case asks "inner" alone and
        // yet expects a choice.
        bool menu_chose;
    };
    const std::vector<Case> cases = {
        {"nobody takes it", {}, {"inner", "middle", "outer"}, true},
        {"the middle one takes it", {{"middle", KeyEventResult::Handled}}, {"inner", "middle"}, false},
        {"the inner one takes it", {{"inner", KeyEventResult::Handled}, {"outer", KeyEventResult::Handled}}, {"inner"}, false},
        {"the inner one skips the rest", {{"inner", KeyEventResult::SkipRemainingHandlers}}, {"inner"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Locals are destroyed in reverse order, so the log, declared before the desk, outlives
        // the handlers that write to it.
        Lines log;
        Desk desk;
        std::vector<std::uint32_t> chosen;
        desk.app->on_menu_choice([&](App&, std::uint32_t id) { chosen.push_back(id); });
        MenuItem save;
        save.id = 7;
        save.label = "Save";
        // Of the flags only the first is set, and the shortcut is expected to match S while meta
        // is held.
        save.shortcut = MenuShortcut{'s', true, false, false, false};
        desk.app->platform()->menu_bar()->set_menu_bar({MenuEntry{save}});
        desk.show([&](BuildContext&, const std::shared_ptr<View>&) { return handlers(log, c.answers); });
        ViewId view = desk.open_window();

        // Meta goes down before S and comes up after it, so S arrives with meta held. Each event
        // is settled before the next is sent.
        for (const auto& typed : {key(KeyEventType::Down, meta_physical, meta_logical), key(KeyEventType::Down, s_physical, 's'),
                                  key(KeyEventType::Up, s_physical, 's'), key(KeyEventType::Up, meta_physical, meta_logical)}) {
            desk.desktop.key(view, typed);
            desk.settle();
        }
        EXPECT_EQ(log, c.asked);
        // Comparing the whole list also shows that the item is chosen once, on the way down, and
        // not again when S comes up.
        EXPECT_EQ(chosen, c.menu_chose ? std::vector<std::uint32_t>{7} : std::vector<std::uint32_t>{});
    }
}

// The three keys are sent before the loop turns, so the handler runs for all of them afterwards.
// Each snapshot must still show the keyboard as of its own event, not as the last key left it.
TEST(Keys, TheHardwareKeyboardFollowsTheRoutedKeys) {
    Desk desk;
    std::vector<std::vector<std::uint64_t>> pressed;
    std::optional<std::uint64_t> meta_layout;
    desk.show([&](BuildContext&, const std::shared_ptr<View>&) {
        return Build::make([&](BuildContext& cx) {
            // The handler is called after the build is over, so it keeps a weak handle to its
            // place in the tree and locks it when a key arrives.
            return Focus::make({.autofocus = true, .on_key_event = [&, place = cx.weak()](FocusNode&, const KeyEvent&) {
                                    const auto& keyboard = place.lock()->hardware_keyboard();
                                    pressed.push_back(keyboard.physical_keys_pressed());
                                    // Overwritten by each event, so what remains for the check is
                                    // the lookup made while meta was coming up.
                                    meta_layout = keyboard.look_up_layout(meta_physical);
                                    return KeyEventResult::Handled;
                                }});
        });
    });
    ViewId view = desk.open_window();
    // Meta is pressed first, yet the second snapshot expects S in front of it: 0x70016 is the
    // smaller code.
    desk.desktop.key(view, key(KeyEventType::Down, meta_physical, meta_logical));
    desk.desktop.key(view, key(KeyEventType::Down, s_physical, 's'));
    desk.desktop.key(view, key(KeyEventType::Up, meta_physical, meta_logical));
    desk.settle();
    // Each handler sees the keyboard with its own key already counted.
    EXPECT_EQ(pressed, (std::vector<std::vector<std::uint64_t>>{
                           {meta_physical}, {s_physical, meta_physical}, {s_physical}}));
    EXPECT_EQ(meta_layout, std::nullopt);  // up again: the layout gives it nothing now
}

TEST(Keys, AViewGainingFocusSeesTheKeyboardAsTheDeliveredKeysLeftIt) {
    // The window gains focus and two keys go down before the loop turns: the first key's handler
    // must not see the second key down yet.
    Desk desk;
    std::vector<std::vector<std::uint64_t>> pressed;
    desk.show([&](BuildContext&, const std::shared_ptr<View>&) {
        return Build::make([&](BuildContext& cx) {
            return Focus::make({.autofocus = true, .on_key_event = [&, place = cx.weak()](FocusNode&, const KeyEvent&) {
                                    pressed.push_back(place.lock()->hardware_keyboard().physical_keys_pressed());
                                    return KeyEventResult::Handled;
                                }});
        });
    });
    ViewId view = desk.open_window();
    // Opening a second window takes the focus away from the first. Without it, focusing `view`
    // below would change nothing and the test would not cover a gain of focus.
    ViewId other = desk.open_window();
    ASSERT_TRUE(desk.desktop.window(other)->focused);
    // The focus change and both keys are all waiting when `settle` runs. Syncing the keyboard from
    // its latest state on the focus gain would make the first snapshot hold two keys instead of
    // meta alone.
    desk.desktop.focus(view);
    desk.desktop.key(view, key(KeyEventType::Down, meta_physical, meta_logical));
    desk.desktop.key(view, key(KeyEventType::Down, s_physical, 's'));
    desk.settle();
    EXPECT_EQ(pressed, (std::vector<std::vector<std::uint64_t>>{{meta_physical}, {s_physical, meta_physical}}));
}

// Key data goes to a `KeyEvent` and back, once per kind. What a kind cannot carry is lost on the
// way: the character for an up, the synthesized mark for a repeat.
TEST(Keys, AKeyEventBecomesKeyDataAsItsKindAllows) {
    struct Case {
        KeyEventType type;
        std::optional<std::string> character;
        bool synthesized;
    };
    const std::vector<std::pair<Case, Case>> cases = {
        {{KeyEventType::Down, "a", true}, {KeyEventType::Down, "a", true}},
        {{KeyEventType::Up, "a", true}, {KeyEventType::Up, std::nullopt, true}},    // an up types nothing
        {{KeyEventType::Repeat, "a", true}, {KeyEventType::Repeat, "a", false}},  // a repeat is the user's
    };
    for (const auto& [given, expected] : cases) {
        KeyData data = key(given.type, s_physical, 'a');
        // These fields get values other than zero or empty, so that one dropped in the conversion
        // shows up in the comparison.
        data.timestamp = std::chrono::nanoseconds(1'500'000'000);
        data.device_type = 1;
        data.character = given.character;
        data.synthesized = given.synthesized;
        data.modifiers = {.shift = true, .meta = true};
        KeyData back = KeyEvent::from_key_data(data).key_data();
        // Starting from the input means that only the two fields set below may differ. All others
        // have to come back unchanged.
        KeyData want = data;
        want.character = expected.character;
        want.synthesized = expected.synthesized;
        EXPECT_EQ(back, want);
    }
}

TEST(Focus, TheFocusFollowsTheWindowsAndTheNodesThatAskForIt) {
    Lines log;
    Desk desk;
    std::map<ViewId, std::shared_ptr<FocusNode>> nodes;
    desk.show([&](BuildContext&, const std::shared_ptr<View>& view) {
        // The builder runs for each view and may run again for the same one, so the node is made
        // on the first run and reused after that. A reference into a `std::map` stays valid when
        // other views are added.
        auto& node = nodes[view->id()];
        if (!node) node = FocusNode::create();
        auto write = [&log, id = view->id()](bool focused) { log.push_back(fmt::format("{} {}", id, focused)); };
        return Focus::make({.focus_node = node, .autofocus = true, .on_focus_change = write});
    });
    ViewId first = desk.open_window();
    ViewId second = desk.open_window();
    // `std::exchange` hands over the lines and empties the log, so each check sees only its own
    // step. Opening the second window takes the focus from the first, and the loss is reported
    // before the gain.
    EXPECT_EQ(std::exchange(log, {}), (Lines{"1 true", "1 false", "2 true"}));
    EXPECT_TRUE(nodes[second]->has_primary_focus());
    EXPECT_FALSE(nodes[first]->has_focus());

    desk.desktop.focus(first);
    desk.settle();
    EXPECT_EQ(std::exchange(log, {}), (Lines{"2 false", "1 true"}));

    // The node's state changes within the call, while the callbacks come later. Three changes
    // before one `settle` give three lines: they are not merged into the final state.
    nodes[first]->unfocus();
    EXPECT_FALSE(nodes[first]->has_focus());  // at once; the callback after
    nodes[first]->request_focus();
    nodes[first]->unfocus();
    desk.settle();
    EXPECT_EQ(std::exchange(log, {}), (Lines{"1 false", "1 true", "1 false"}));

    // No `settle` comes before the log is read: both lines are expected by the time these calls
    // have returned. Disposing a focused node reports the loss, and the request after it adds
    // nothing.
    nodes[first]->request_focus();
    nodes[first]->dispose();
    nodes[first]->request_focus();  // disposed: nothing
    EXPECT_FALSE(nodes[first]->has_focus());
    EXPECT_EQ(std::exchange(log, {}), (Lines{"1 true", "1 false"}));
}

// Both nodes sit in the same view and ask for the focus as they are mounted. If the later one won,
// the log would go on with "first false" and "second true".
TEST(Focus, OnlyTheFirstAutofocusOfAViewTakesTheFocus) {
    Lines log;
    Desk desk;
    desk.show([&](BuildContext&, const std::shared_ptr<View>&) {
        auto focus = [&](const char* name) {
            return Focus::make({.autofocus = true,
                                .on_focus_change = [&log, name](bool focused) { log.push_back(fmt::format("{} {}", name, focused)); },
                                .child = SizedBox::make({.width = 10, .height = 10})});
        };
        return Stack::make({.children = {focus("first"), focus("second")}});
    });
    desk.open_window();
    EXPECT_EQ(log, (Lines{"first true"}));
}

TEST(Intents, AnIntentTravelsUpFromTheFocusedNodeToTheNearestAction) {
    Lines log;
    Desk desk;
    auto node = FocusNode::create();
    desk.show([&](BuildContext&, const std::shared_ptr<View>&) {
        // Paste is in both tables, so the inner one must hide the outer. Copy, undo and delete are
        // only in the outer table, so those intents have to pass the inner one by.
        ActionTable outer;
        // Copy and cut arrive as the same intent type. The flag tells them apart, and it is set
        // for a cut.
        outer.on<CopySelectionTextIntent>([&](const CopySelectionTextIntent& i) {
                 log.push_back(i.collapse_selection ? "outer cut" : "outer copy");
             })
            .on<PasteTextIntent>([&](const PasteTextIntent&) { log.push_back("outer paste"); })
            .on<UndoTextIntent>([&](const UndoTextIntent&) { log.push_back("outer undo"); })
            .on<DeleteCharacterIntent>([&](const DeleteCharacterIntent& i) {
                // The Delete menu item is expected with `forward` unset, hence "outer delete
                // backward" in the table of cases.
                log.push_back(i.forward ? "outer delete forward" : "outer delete backward");
            });
        ActionTable inner;
        inner.on<PasteTextIntent>([&](const PasteTextIntent&) { log.push_back("inner paste"); })
            .on<SelectAllTextIntent>([&](const SelectAllTextIntent&) { log.push_back("inner select all"); });
        // The focused node lies below both tables, so the search meets the inner one first.
        auto focus = Focus::make({.focus_node = node, .autofocus = true});
        return Actions::make({.actions = outer, .child = Actions::make({.actions = inner, .child = focus})});
    });
    desk.open_window();
    const std::vector<std::pair<ProvidedMenuItem, Lines>> cases = {
        {ProvidedMenuItem::Copy, {"outer copy"}},
        {ProvidedMenuItem::Cut, {"outer cut"}},
        {ProvidedMenuItem::Paste, {"inner paste"}},
        {ProvidedMenuItem::Undo, {"outer undo"}},
        {ProvidedMenuItem::Redo, {}},  // no action for it anywhere
        {ProvidedMenuItem::SelectAll, {"inner select all"}},
        {ProvidedMenuItem::Delete, {"outer delete backward"}},
    };
    std::vector<MenuEntry> edit;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        MenuProvided provided;
        // Case `i` gets the id `i + 1`, which the loop below uses to choose it. The submenu's own
        // id, 100, stays clear of that range.
        provided.id = static_cast<std::uint32_t>(i + 1);
        provided.item = cases[i].first;
        edit.emplace_back().kind = provided;
    }
    MenuSubmenu menu;
    menu.id = 100;
    menu.label = "Edit";
    menu.children = std::move(edit);
    std::vector<MenuEntry> bar(1);
    bar[0].kind = std::move(menu);
    desk.app->platform()->menu_bar()->set_menu_bar(bar);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(static_cast<int>(cases[i].first));
        // The choice succeeds for Redo too, because the item exists. That no action answers it
        // shows only in the empty log.
        ASSERT_TRUE(desk.desktop.choose_menu_item(static_cast<std::uint32_t>(i + 1)));
        desk.settle();
        EXPECT_EQ(std::exchange(log, {}), cases[i].second);
    }

    // Without a focused node an intent reaches nobody.
    node->unfocus();
    // Id 1 is Copy, which reached the outer table a moment ago. Both tables are still in the tree,
    // so the missing focus alone makes the difference.
    desk.desktop.choose_menu_item(1);
    desk.settle();
    EXPECT_EQ(log, Lines{});
}

}  // namespace
}  // namespace ui
