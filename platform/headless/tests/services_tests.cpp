// The optional services of the headless platform, used as the application uses them, and their
// absence.

#include <gtest/gtest.h>

#include "fixture.h"
#include "ui/one_shot.h"

namespace headless {
namespace {

using testing::Headless;
using testing::item;

// Keeps what a one-shot answer brings, whenever it comes.
template <typename T>
struct Answered {
    // Empty until the awaiting task has finished. After that it holds either the answer or
    // ui::Dropped, so "no answer yet" and "no answer will come" stay distinct.
    std::optional<tl::expected<T, ui::Dropped>> value;
};

// Both parameters are taken by value so that the coroutine's frame owns them: the task outlives
// the call that spawned it, and references would dangle at the first suspension.
template <typename T>
ui::Future<void> keep_answer(ui::OneShotReceiver<T> receiver, std::shared_ptr<Answered<T>> into) {
    into->value = co_await receiver;
}

// Spawns a detached task that waits for the answer and returns the slot it will fill. The slot is
// read only after the loop has turned. Moving the receiver into the task also keeps the question
// open, since dropping a receiver can withdraw what was asked, as it does for a file dialog.
template <typename T>
std::shared_ptr<Answered<T>> await_in(Headless& h, ui::OneShotReceiver<T> receiver) {
    auto answered = std::make_shared<Answered<T>>();
    h.app->spawn(keep_answer(std::move(receiver), answered)).detach();
    return answered;
}

// The answer that came; a test that gets here without one fails.
template <typename T>
const T& got(const std::shared_ptr<Answered<T>>& answered) {
    // A static fallback gives the returned reference something to refer to when there is no
    // answer, so the test records a failure and carries on instead of reading an empty optional.
    static const T none{};
    EXPECT_TRUE(answered->value.has_value() && answered->value->has_value());
    return answered->value && answered->value->has_value() ? **answered->value : none;
}

// Asks for a view with the default configuration and turns the loop, so that the view exists and
// its events are delivered before the test goes on. The result is the last view the desktop lists.
ui::ViewId open_view(Headless& h) {
    auto request = h.platform().request_view({}, "");
    h.settle();
    EXPECT_TRUE(request.has_value());
    return h.desktop.views().back();
}

// Each row pairs a switch in Services with a probe that tells whether the platform offers that
// service. The probe must hold with default settings and fail once that one switch is off.
TEST(Services, EachCanBeLeftOut) {
    using Offers = bool (*)(ui::Platform&);
    struct Case {
        // A pointer to member, so one loop body can turn off whichever switch the row names.
        bool Services::*service;
        Offers offers;
    };
    for (auto c : {
             Case{&Services::compositor, [](ui::Platform& p) { return p.compositor() != nullptr; }},
             Case{&Services::text_input, [](ui::Platform& p) { return p.text_input() != nullptr; }},
             Case{&Services::menu_bar, [](ui::Platform& p) { return p.menu_bar() != nullptr; }},
             Case{&Services::context_menus, [](ui::Platform& p) { return p.context_menus() != nullptr; }},
             Case{&Services::file_dialogs, [](ui::Platform& p) { return p.file_dialogs() != nullptr; }},
             Case{&Services::notifications, [](ui::Platform& p) { return p.notifications() != nullptr; }},
             Case{&Services::notification_permission,
                  [](ui::Platform& p) { return p.notifications()->permission() != nullptr; }},
             Case{&Services::notification_replies,
                  [](ui::Platform& p) { return p.notifications()->replies() != nullptr; }},
             Case{&Services::notification_scheduling,
                  [](ui::Platform& p) { return p.notifications()->scheduling() != nullptr; }},
             Case{&Services::screens, [](ui::Platform& p) { return p.screens() != nullptr; }},
             Case{&Services::app_exit, [](ui::Platform& p) { return p.app_exit() != nullptr; }},
             Case{&Services::app_control, [](ui::Platform& p) { return p.app_control() != nullptr; }},
             Case{&Services::layer_hosting, [](ui::Platform& p) { return p.layer_hosting() != nullptr; }},
         }) {
        Settings with;
        Settings without;
        // Only this switch changes. The permission, replies and scheduling probes depend on that:
        // they call through notifications(), which must still be there when its part is missing.
        without.services.*c.service = false;
        Headless offered(with);
        Headless left_out(without);
        EXPECT_TRUE(c.offers(offered.platform()));
        EXPECT_FALSE(c.offers(left_out.platform()));
    }
}

// A text field as the platform sees it: records what it is told.
struct Field : ui::TextInputClient {
    // What the field claims to hold now. While it is empty, typing works from the state last set
    // on the connection; once it is set, this value wins.
    std::optional<ui::EditingValue> value;
    std::vector<ui::EditingValue> updates;
    std::vector<ui::TextInputAction> actions;
    int closed = 0;
    std::optional<ui::EditingValue> current_editing_value() override { return value; }
    // The update is only recorded, not copied into value. A test that types twice in a row has to
    // store the first update itself if the second should build on it.
    void update_editing_value(const ui::EditingValue& updated) override { updates.push_back(updated); }
    void perform_action(ui::TextInputAction action) override { actions.push_back(action); }
    void connection_closed() override { ++closed; }
};

// Follows one connection from attaching to closing: what the field sets shows on the desktop at
// once, while what the user does reaches the field on a later turn of the loop.
TEST(TextInput, TheUserTypesIntoTheAttachedField) {
    Headless h;
    auto field = std::make_shared<Field>();
    ui::TextInputConfiguration configuration;
    configuration.input_action = ui::TextInputAction::Send;
    auto connection = h.platform().text_input()->attach(field, configuration);
    EXPECT_TRUE(connection->attached());
    ui::EditingValue value;
    value.text = "héllo";
    // The caret stands after the "h", at offset 1. The character typed below takes two UTF-16
    // units, so the caret ends at 1 + 2 = 3, which shows that offsets count units and not
    // characters or bytes.
    value.selection_base = 1;
    value.selection_extent = 1;
    connection->set_editing_state(value);
    connection->show();
    connection->set_caret_rect({{10, 20}, {1, 15}});
    connection->set_editable_size_and_transform({300, 40}, ui::Transform{});
    auto shown = h.desktop.text_input();
    EXPECT_TRUE(shown.shown);
    EXPECT_EQ(shown.configuration, configuration);
    EXPECT_EQ(shown.caret_rect, (ui::Rect{{10, 20}, {1, 15}}));
    EXPECT_EQ(shown.editable_size, (ui::Size{300, 40}));

    EXPECT_TRUE(h.desktop.type("𝄞"));  // one character, two UTF-16 units
    EXPECT_TRUE(h.desktop.perform_text_action(ui::TextInputAction::Send));
    // Typing and the action are queued for the loop, so the field has heard nothing before settle.
    EXPECT_TRUE(field->updates.empty());
    h.settle();
    ASSERT_EQ(field->updates.size(), 1u);
    EXPECT_EQ(field->updates[0].text, "h𝄞éllo");
    EXPECT_EQ(field->updates[0].selection_base, 3);
    EXPECT_EQ(field->updates[0].selection_extent, 3);
    EXPECT_EQ(field->actions, (std::vector<ui::TextInputAction>{ui::TextInputAction::Send}));

    EXPECT_TRUE(h.desktop.end_text_input());
    // The connection is detached immediately, but the field's connection_closed waits for the
    // loop.
    EXPECT_FALSE(connection->attached());
    h.settle();
    EXPECT_EQ(field->closed, 1);
    // The client's acknowledgement is a separate step, which the desktop counts.
    connection->connection_closed_received();
    EXPECT_EQ(h.desktop.text_input().closes_acknowledged, 1);
    connection->show();  // no longer attached: nothing shows
    EXPECT_FALSE(h.desktop.text_input().shown);
    EXPECT_FALSE(h.desktop.type("x"));
}

TEST(TextInput, TypingEditsTheValueTheClientHoldsNow) {
    // The field holds "hello" with the caret at its end and never set an editing state.
    Headless h;
    auto field = std::make_shared<Field>();
    // The caret is at 5, the end of "hello", so typing "!" gives "hello!" with the caret at 6.
    field->value = ui::EditingValue{"hello", 5, 5};
    auto connection = h.platform().text_input()->attach(field, {});
    EXPECT_TRUE(h.desktop.type("!"));
    h.settle();
    ASSERT_EQ(field->updates.size(), 1u);
    EXPECT_EQ(field->updates[0].text, "hello!");
    EXPECT_EQ(field->updates[0].selection_base, 6);
    EXPECT_EQ(field->updates[0].selection_extent, 6);

    // What the field holds wins over an older state it once set.
    connection->set_editing_state(ui::EditingValue{"old", 3, 3});
    // The selection from 0 to 3 covers "new", and typing replaces it: "new text" becomes "N text"
    // with the caret at 1. Had the older state been used, the result would have started from
    // "old".
    field->value = ui::EditingValue{"new text", 0, 3};
    EXPECT_TRUE(h.desktop.type("N"));
    h.settle();
    ASSERT_EQ(field->updates.size(), 2u);
    EXPECT_EQ(field->updates[1].text, "N text");
    EXPECT_EQ(field->updates[1].selection_base, 1);
}

// There is one attached client at a time: attaching the second detaches the first without a close
// call, and closing a connection counts only while it is the attached one.
TEST(TextInput, ANewClientOrACloseDetachesTheConnection) {
    Headless h;
    auto first = h.platform().text_input()->attach(std::make_shared<Field>(), {});
    auto second = h.platform().text_input()->attach(std::make_shared<Field>(), {});
    EXPECT_FALSE(first->attached());
    EXPECT_TRUE(second->attached());
    first->close();  // a stale connection closes nothing
    EXPECT_TRUE(second->attached());
    second->close();
    EXPECT_FALSE(second->attached());
    EXPECT_FALSE(h.desktop.text_input().attached);
}

TEST(MenuBar, ChosenItemsAndKeyEquivalentsReachTheHandler) {
    Headless h;
    std::vector<std::uint32_t> chosen;
    // Choices made on the desktop and shortcuts taken by the menu bar both end in this handler, so
    // the list checked at the end covers the two routes together.
    h.app->on_menu_choice([&](ui::App&, std::uint32_t id) { chosen.push_back(id); });
    auto save = item(2, "Save");
    // The first flag after the key stands for Command; the other modifiers are left off.
    std::get<ui::MenuItem>(save.kind).shortcut = ui::MenuShortcut{'s', true, false, false, false};
    auto disabled = item(3, "Print");
    std::get<ui::MenuItem>(disabled.kind).enabled = false;
    // The submenu has id 1, which lets the test ask for it as though it were an item and be
    // refused.
    ui::MenuSubmenu file{1, "File", true, {save, disabled}};
    std::vector<ui::MenuEntry> bar{{file}, {ui::MenuProvided{9, ui::ProvidedMenuItem::About, true}}};
    h.platform().menu_bar()->set_menu_bar(bar);
    EXPECT_EQ(h.desktop.menu_bar(), bar);

    EXPECT_TRUE(h.desktop.choose_menu_item(2));
    EXPECT_FALSE(h.desktop.choose_menu_item(3));  // disabled
    EXPECT_FALSE(h.desktop.choose_menu_item(1));  // a submenu is no item
    // An item the platform provides is carried out by the desktop and noted among the provided
    // actions. Its id 9 never reaches the application's handler.
    EXPECT_TRUE(h.desktop.choose_menu_item(9));
    EXPECT_EQ(h.desktop.provided_actions(), (std::vector<std::string>{"About"}));

    // Command-S, which nothing in the view handles, goes to the menu bar; plain S does not.
    ui::ViewId view = open_view(h);
    ui::KeyData meta{std::chrono::nanoseconds(1), ui::KeyEventType::Down, 0, 0x700E3, 0x200000106, std::nullopt, false};
    ui::KeyData s{std::chrono::nanoseconds(2), ui::KeyEventType::Down, 0, 0x70016, 's', "s", false};
    h.desktop.key(view, meta);
    h.desktop.key(view, s);
    // The first S is delivered while Command is down, and no router is set to claim it, so it
    // falls through to the menu bar.
    h.settle();
    s.type = ui::KeyEventType::Up;
    h.desktop.key(view, s);
    meta.type = ui::KeyEventType::Up;
    h.desktop.key(view, meta);
    s.type = ui::KeyEventType::Down;
    h.desktop.key(view, s);
    h.settle();
    // One 2 comes from choosing the item directly and one from Command-S. The last S, pressed
    // after Command was released, adds none.
    EXPECT_EQ(chosen, (std::vector<std::uint32_t>{2, 2}));
    // S went down again and was not released, while Command was, so only S counts as pressed.
    EXPECT_EQ(h.platform().keyboard().pressed_physical_keys(), (std::vector<std::uint64_t>{0x70016}));
    // The logical key is still known for a physical key that has already been released.
    EXPECT_EQ(h.platform().keyboard().logical_key_of(0x700E3), 0x200000106u);
    EXPECT_EQ(h.platform().keyboard().logical_key_of(0x70016), std::uint64_t('s'));
}

TEST(MenuBar, AShortcutPressedAndReleasedBeforeTheApplicationHearsItIsStillTaken) {
    // Command-Q down and up again, all before the loop turns: the key carries the modifiers held
    // when it happened, not those held when it is delivered.
    Headless h;
    std::vector<std::uint32_t> chosen;
    h.app->on_menu_choice([&](ui::App&, std::uint32_t id) { chosen.push_back(id); });
    auto quit = item(4, "Quit");
    std::get<ui::MenuItem>(quit.kind).shortcut = ui::MenuShortcut{'q', true, false, false, false};
    h.platform().menu_bar()->set_menu_bar({quit});
    ui::ViewId view = open_view(h);
    ui::KeyData meta{std::chrono::nanoseconds(1), ui::KeyEventType::Down, 0, 0x700E7, 0x200000107, std::nullopt, false};
    ui::KeyData q{std::chrono::nanoseconds(2), ui::KeyEventType::Down, 0, 0x70014, 'q', "q", false};
    h.desktop.key(view, meta);
    h.desktop.key(view, q);
    // Both releases are queued before the loop turns, so the shortcut can match only if Q's own
    // event recorded Command when it was pressed.
    q.type = meta.type = ui::KeyEventType::Up;
    h.desktop.key(view, q);
    h.desktop.key(view, meta);
    h.settle();
    EXPECT_EQ(chosen, (std::vector<std::uint32_t>{4}));
}

TEST(Input, AKeyCarriesTheModifiersHeldWhenItHappened) {
    struct Case {
        const char* name;
        std::vector<std::uint64_t> held;  // physical keys down before the key
        ui::KeyModifiers given;           // what the key says itself
        // The expected result is the union of the two fields above: a held 0x700E0 gives control,
        // and a key that itself says shift then carries both.
        ui::KeyModifiers carried;
    };
    const Case cases[] = {
        {"none", {}, {}, {}},
        {"left shift", {0x700E1}, {}, {.shift = true}},
        {"right control and left alt", {0x700E4, 0x700E2}, {}, {.control = true, .alt = true}},
        {"right meta", {0x700E7}, {}, {.meta = true}},
        {"given with the key", {}, {.meta = true}, {.meta = true}},
        {"given and held", {0x700E0}, {.shift = true}, {.shift = true, .control = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Headless h;
        ui::ViewId view = open_view(h);
        std::vector<ui::KeyData> heard;
        // A local class cannot use the enclosing function's variables, so the router gets a
        // pointer to the list. It answers true to claim the key, which keeps it from going on to
        // the menu bar.
        struct Keys : ui::InputRouter {
            std::vector<ui::KeyData>* heard;
            bool key(ui::ViewId, const ui::KeyData& key) override {
                heard->push_back(key);
                return true;
            }
            void pointer(const ui::PointerEvent&) override {}
        };
        auto router = std::make_shared<Keys>();
        router->heard = &heard;
        h.app->set_input_router(router);
        // The held keys are sent as ordinary key events with logical key 0, so the modifiers have
        // to be worked out from the physical keys.
        for (auto physical : c.held) {
            h.desktop.key(view, {std::chrono::nanoseconds(0), ui::KeyEventType::Down, 0, physical, 0, std::nullopt, false});
        }
        ui::KeyData a{std::chrono::nanoseconds(1), ui::KeyEventType::Down, 0, 0x70004, 'a', "a", false, c.given};
        h.desktop.key(view, a);
        for (auto physical : c.held) {
            h.desktop.key(view, {std::chrono::nanoseconds(2), ui::KeyEventType::Up, 0, physical, 0, std::nullopt, false});
        }
        // The loop turns only after the held keys are up again. Modifiers read at delivery would
        // therefore be empty and fail the rows with held keys.
        h.settle();
        // Every held key is heard going down and up, with the tested key between them. Two held
        // keys make 2 * 2 + 1 = 5 events, and the tested one is at index 2.
        ASSERT_EQ(heard.size(), 2 * c.held.size() + 1);
        EXPECT_EQ(heard[c.held.size()].modifiers, c.carried);
        // The router points into a list that is destroyed before the application is, so it is
        // taken off while the list still exists.
        h.app->set_input_router(nullptr);
    }
}

// Stands where the widget layer routes a view's input.
struct Router : ui::InputRouter {
    // The answer given for every key. True means the view handled it, so the menu bar is not
    // asked; false passes it on.
    bool takes_keys = false;
    std::vector<std::uint64_t> keys;
    std::vector<ui::PointerEvent> pointers;
    bool key(ui::ViewId, const ui::KeyData& key) override {
        // Presses and releases are recorded alike, so one full keystroke adds its logical key
        // twice.
        keys.push_back(key.logical);
        return takes_keys;
    }
    void pointer(const ui::PointerEvent& event) override { pointers.push_back(event); }
};

TEST(Input, KeysReachTheViewFirstAndOnlyUnhandledOnesReachTheMenuBar) {
    Headless h;
    std::vector<std::uint32_t> chosen;
    h.app->on_menu_choice([&](ui::App&, std::uint32_t id) { chosen.push_back(id); });
    auto quit_item = item(1, "Close");
    // No modifier is set, so a plain W matches, and whether the view claims the key is all that
    // decides who gets it.
    std::get<ui::MenuItem>(quit_item.kind).shortcut = ui::MenuShortcut{'w', false, false, false, false};
    h.platform().menu_bar()->set_menu_bar({quit_item});
    ui::ViewId view = open_view(h);
    auto router = std::make_shared<Router>();
    h.app->set_input_router(router);

    ui::KeyData w{std::chrono::nanoseconds(1), ui::KeyEventType::Down, 0, 0x7001A, 'w', "w", false};
    // The same press is sent twice, claimed the first time and left the second. The router must
    // hear both, and the menu bar only the second. Each settle has to come before the flag
    // changes, since the flag is read at delivery.
    router->takes_keys = true;
    h.desktop.key(view, w);
    h.settle();
    router->takes_keys = false;
    h.desktop.key(view, w);
    h.settle();
    EXPECT_EQ(router->keys, (std::vector<std::uint64_t>{'w', 'w'}));
    EXPECT_EQ(chosen, (std::vector<std::uint32_t>{1}));  // only the key the view left

    ui::PointerEvent down;
    down.kind = ui::PointerEventKind::Down;
    down.view = view;
    down.position = {10.5, 20};
    down.buttons = 1;
    h.desktop.pointer(down);
    h.settle();
    // The whole event is compared, so the fractional position and the buttons must arrive
    // unchanged.
    EXPECT_EQ(router->pointers, (std::vector<ui::PointerEvent>{down}));
}

TEST(TextInput, AKeyThatComposesReachesTheInputMethodBeforeTheView) {
    Headless h;
    ui::ViewId view = open_view(h);
    auto router = std::make_shared<Router>();
    router->takes_keys = true;
    h.app->set_input_router(router);
    // Both strokes use the same physical key, 0x70008. The first has no character because it only
    // starts a composition; the second completes it.
    ui::KeyData dead_key{std::chrono::nanoseconds(1), ui::KeyEventType::Down, 0, 0x70008, 'e', std::nullopt, false};
    ui::KeyData e_key{std::chrono::nanoseconds(2), ui::KeyEventType::Down, 0, 0x70008, 'e', "e", false};
    // Works on a copy, so the press can be sent again later. A release carries no character.
    auto up = [](ui::KeyData key) {
        key.type = ui::KeyEventType::Up;
        key.character.reset();
        return key;
    };

    // Without a field the input method has nothing to compose into: the view hears the key.
    h.desktop.input_method_key(view, dead_key, "´", false);
    h.desktop.key(view, up(dead_key));
    h.settle();
    // One entry is for the press and one for the release.
    EXPECT_EQ(router->keys, (std::vector<std::uint64_t>{'e', 'e'}));
    router->keys.clear();

    auto field = std::make_shared<Field>();
    // With the caret at 3 the composed mark goes in at offset 3, giving "caf´" and a composing
    // range from 3 to 4.
    field->value = ui::EditingValue{"caf", 3, 3};
    auto connection = h.platform().text_input()->attach(field, {});
    h.desktop.input_method_key(view, dead_key, "´", false);
    EXPECT_EQ(h.desktop.pressed_keys(), std::vector<std::uint64_t>{});  // the application never hears it
    h.settle();
    ASSERT_EQ(field->updates.size(), 1u);
    // Composing text shows in the value, with its range, before it is committed.
    EXPECT_EQ(field->updates[0], (ui::EditingValue{"caf´", 4, 4, ui::TextAffinity::Downstream, false, 3, 4}));
    // The field takes over the update, because the next key edits what the field holds. The range
    // from 3 to 4 has to be there for "é" to replace the mark; that gives "café" with the caret at
    // 4 and a range of -1 to -1, meaning nothing is being composed.
    field->value = field->updates[0];
    // The release of a key the input method took is kept from the view as well, or the view would
    // hear a release without its press.
    h.desktop.key(view, up(dead_key));
    h.desktop.input_method_key(view, e_key, "é", true);
    h.desktop.key(view, up(e_key));
    h.settle();
    ASSERT_EQ(field->updates.size(), 2u);
    EXPECT_EQ(field->updates[1], (ui::EditingValue{"café", 4, 4, ui::TextAffinity::Downstream, false, -1, -1}));
    EXPECT_TRUE(router->keys.empty());  // neither the keys nor their ups reached the view
    EXPECT_EQ(h.desktop.pressed_keys(), std::vector<std::uint64_t>{});

    // An ordinary key after them reaches the view again.
    h.desktop.key(view, e_key);
    h.settle();
    EXPECT_EQ(router->keys, (std::vector<std::uint64_t>{'e'}));
}

// Here the menu bar is asked directly, without a view or a router, so the result depends only on
// the modifiers carried by the key.
TEST(MenuBar, TheStandardMenuBarTakesItsShortcutsUntilTheApplicationSetsOne) {
    Settings settings;
    settings.standard_menu_bar = true;
    Headless h(settings);
    std::vector<std::uint32_t> chosen;
    h.app->on_menu_choice([&](ui::App&, std::uint32_t id) { chosen.push_back(id); });
    auto bar = h.desktop.menu_bar();
    ASSERT_TRUE(bar);
    ASSERT_EQ(bar->size(), 1u);
    EXPECT_EQ(std::get<ui::MenuSubmenu>(bar->front().kind).children.size(), 7u);
    auto key = [](std::uint64_t logical, ui::KeyModifiers held) {
        ui::KeyData data;
        data.logical = logical;
        data.modifiers = held;
        return data;
    };
    // The flags are in the order shift, control, alt, meta.
    const ui::KeyModifiers meta{false, false, false, true}, shift_meta{true, false, false, true}, none{};
    const struct {
        ui::KeyData key;
        bool taken;
    } cases[] = {
        {key('c', meta), true}, {key('x', meta), true}, {key('v', meta), true}, {key('a', meta), true},
        {key('z', meta), true}, {key('z', shift_meta), true}, {key('c', none), false}, {key('q', meta), false},
    };
    for (const auto& c : cases) EXPECT_EQ(h.platform().menu_bar()->perform_key_equivalent(c.key), c.taken) << c.key.logical;
    h.settle();
    // The actions follow the order of the table. Z appears twice and is told apart by shift: Undo
    // without it, Redo with it. The two refused keys leave nothing here.
    EXPECT_EQ(h.desktop.provided_actions(), (std::vector<std::string>{"Copy", "Cut", "Paste", "SelectAll", "Undo", "Redo"}));
    // Provided items are carried out by the platform, so the application's choice handler stays
    // silent.
    EXPECT_TRUE(chosen.empty());

    // The application's own menu bar replaces it, shortcuts and all.
    h.platform().menu_bar()->set_menu_bar({item(1, "Only")});
    EXPECT_FALSE(h.platform().menu_bar()->perform_key_equivalent(key('c', meta)));
    // With default settings there is no menu bar at all until the application sets one.
    Headless plain;
    EXPECT_FALSE(plain.desktop.menu_bar());
}

TEST(MenuBar, ProvidedQuitAsksTheApplication) {
    Headless h;
    h.platform().menu_bar()->set_menu_bar({{ui::MenuProvided{1, ui::ProvidedMenuItem::Quit, true}}});
    EXPECT_TRUE(h.desktop.choose_menu_item(1));
    // Choosing Quit only starts the question. The application is asked when the loop turns, and
    // with no observer to object the embedder then quits.
    h.settle();
    EXPECT_TRUE(h.embedder.quitting());  // nobody objected
    EXPECT_TRUE(h.desktop.quit_called());
}

TEST(ContextMenus, AnswerWithTheChoiceOrNothing) {
    Headless h;
    ui::ViewId view = open_view(h);
    auto& menus = *h.platform().context_menus();
    std::vector<ui::MenuEntry> entries{item(5, "Cut"), item(6, "Copy")};
    // Opening can fail at once, in which case there is no receiver to wait on. The calls below
    // dereference the result because their view exists.
    EXPECT_FALSE(menus.open(view + 100, {1, 1}, entries).has_value());  // no such view: no menu

    auto chosen = await_in(h, *menus.open(view, {100, 50}, entries));
    auto shown = h.desktop.context_menu();
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->at, (ui::Point{100, 50}));
    // An id that is not in the menu is refused and leaves the menu open, so the next choice still
    // works.
    EXPECT_FALSE(h.desktop.choose_context_menu_item(7));
    EXPECT_TRUE(h.desktop.choose_context_menu_item(6));
    h.settle();
    EXPECT_EQ(got(chosen), std::optional<std::uint32_t>(6));

    auto dismissed = await_in(h, *menus.open(view, {0, 0}, entries));
    // A second menu replaces the first, which is answered as if dismissed. The dismissal below
    // therefore applies to this one alone.
    auto replaced = await_in(h, *menus.open(view, {0, 0}, entries));  // the first one closes
    EXPECT_TRUE(h.desktop.dismiss_context_menu());
    h.settle();
    // The answer did arrive, and it holds an empty choice. A menu that was still open would have
    // no answer, and got would fail.
    EXPECT_EQ(got(dismissed), std::optional<std::uint32_t>());
    EXPECT_EQ(got(replaced), std::optional<std::uint32_t>());
    EXPECT_FALSE(h.desktop.context_menu().has_value());
}

TEST(FileDialogs, EachKindAnswersWithItsPicks) {
    Headless h;
    ui::ViewId view = open_view(h);
    auto& dialogs = *h.platform().file_dialogs();
    ui::OpenOptions open{{{"Text", {"txt"}, {"text/plain"}}}, "/home", "Open", true};
    // The flag says whether to attach the dialog to the view whose id follows. With false the id
    // is ignored, as the 0 in the next call shows.
    auto one = await_in(h, dialogs.open_file(true, view, open));
    auto several = await_in(h, dialogs.open_files(false, 0, open));
    auto folder = await_in(h, dialogs.open_folder(true, view + 100, {"/", "Choose", false}));
    auto saved = await_in(h, dialogs.save_file(true, view, {{}, std::nullopt, "a.txt", std::nullopt}));

    auto showing = h.desktop.file_dialogs();
    // Dialogs do not replace each other as context menus do: all four show together, in the order
    // they were asked for, and are answered by number.
    ASSERT_EQ(showing.size(), 4u);
    EXPECT_EQ(showing[0].kind, FileDialogKind::OpenFile);
    EXPECT_EQ(showing[0].parent, view);
    EXPECT_EQ(std::get<ui::OpenOptions>(showing[0].options), open);
    EXPECT_FALSE(showing[1].parent.has_value());
    EXPECT_FALSE(showing[2].parent.has_value());  // a parent that is no view: unattached
    EXPECT_EQ(std::get<ui::SaveOptions>(showing[3].options).suggested_name, "a.txt");

    EXPECT_TRUE(h.desktop.answer_file_dialog(showing[0].number, {ui::Pick::of_path("/home/a.txt")}));
    EXPECT_TRUE(h.desktop.answer_file_dialog(showing[1].number,
                                             {ui::Pick::of_path("/1"), ui::Pick::of_url("https://2"), ui::Pick::of_path("/3")}));
    EXPECT_TRUE(h.desktop.fail_file_dialog(showing[2].number, "the disk is gone"));
    // An empty list of picks means the user cancelled, which is a successful answer without a
    // pick. A failure such as the folder's arrives as an error instead.
    EXPECT_TRUE(h.desktop.answer_file_dialog(showing[3].number, {}));  // cancelled
    // An answered dialog is gone, so its number is no longer accepted.
    EXPECT_FALSE(h.desktop.answer_file_dialog(showing[3].number, {}));
    h.settle();
    EXPECT_EQ(got(one).value(), std::optional<ui::Pick>(ui::Pick::of_path("/home/a.txt")));
    ASSERT_EQ(got(several).value().size(), 3u);
    EXPECT_EQ(got(several).value()[1], ui::Pick::of_url("https://2"));
    EXPECT_EQ(got(folder).error().message, "the disk is gone");
    EXPECT_EQ(got(saved).value(), std::optional<ui::Pick>());
}

TEST(FileDialogs, DroppingTheAnswerWithdrawsTheDialog) {
    Headless h;
    {
        // The receiver is held only by this block, and no task takes it over, so leaving the block
        // drops it.
        auto answer = h.platform().file_dialogs()->open_file(false, 0, {});
        EXPECT_EQ(h.desktop.file_dialogs().size(), 1u);
    }
    // No settle comes first: the dialog is withdrawn at the moment the receiver is destroyed.
    EXPECT_TRUE(h.desktop.file_dialogs().empty());
}

TEST(Notifications, PostingNeedsThePermissionTheUserGives) {
    Headless h;
    auto& notifications = *h.platform().notifications();
    ui::Notification hello{"n1", "Hello", "body", std::nullopt, {}, false};

    // Permission starts as not asked, and posting in that state is denied without showing a
    // prompt.
    auto refused = await_in(h, notifications.post(hello));
    auto read = await_in(h, notifications.permission()->read());
    auto asked = await_in(h, notifications.permission()->request());
    // A request made while the prompt is showing joins it: there is one prompt, and its answer
    // settles both requests.
    auto asked_again = await_in(h, notifications.permission()->request());
    h.settle();
    EXPECT_EQ(got(refused), tl::unexpected(ui::NotificationError{ui::NotificationError::Denied{}}));
    EXPECT_EQ(got(read), ui::PermissionState::NotAsked);
    // The slot is read directly because got would fail the test when no answer has come.
    EXPECT_FALSE(asked->value.has_value());  // the prompt shows until the user answers
    EXPECT_EQ(h.desktop.permission_prompts(), 1);
    EXPECT_TRUE(h.desktop.answer_permission(true));
    // The first answer closed the prompt, so there is nothing left to answer and the permission
    // stays granted.
    EXPECT_FALSE(h.desktop.answer_permission(false));
    h.settle();
    EXPECT_EQ(got(asked), ui::PermissionState::Granted);
    EXPECT_EQ(got(asked_again), ui::PermissionState::Granted);

    auto later = await_in(h, notifications.permission()->request());  // answered before: no prompt
    auto posted = await_in(h, notifications.post(hello));
    // This applies to the next post only. The one above was already made, so the failure falls on
    // "n2", which is then missing from the desktop's list.
    h.desktop.fail_next_post("the centre is full");
    auto failed = await_in(h, notifications.post({"n2", "Other", std::nullopt, std::nullopt, {}, false}));
    h.settle();
    EXPECT_EQ(h.desktop.permission_prompts(), 1);
    EXPECT_EQ(got(later), ui::PermissionState::Granted);
    EXPECT_TRUE(got(posted).has_value());
    EXPECT_EQ(got(failed),
              tl::unexpected(ui::NotificationError{ui::NotificationError::Failed{"the centre is full"}}));
    ASSERT_EQ(h.desktop.notifications().size(), 1u);
    EXPECT_EQ(h.desktop.notifications()[0], hello);

    notifications.remove("n1");
    EXPECT_TRUE(h.desktop.notifications().empty());
}

TEST(Notifications, RepliesSchedulingAndClicks) {
    Settings settings;
    // Granted from the start, so that scheduling needs no prompt.
    settings.notification_permission = ui::PermissionState::Granted;
    Headless h(settings);
    auto& notifications = *h.platform().notifications();
    EXPECT_EQ(notifications.replies()->reply_action("r", "Reply", "Message"),
              (ui::NotificationAction{"r", "Reply", "Message"}));

    ui::Notification soon{"soon", "Soon", std::nullopt, std::nullopt, {}, true};
    ui::Notification never{"never", "Never", std::nullopt, std::nullopt, {}, true};
    auto now = std::chrono::system_clock::now();
    // Late enough that it does not come before both are seen scheduled, on a loaded machine too.
    auto scheduled = await_in(h, notifications.scheduling()->schedule(soon, now + std::chrono::seconds(1)));
    auto removed = await_in(h, notifications.scheduling()->schedule(never, now + std::chrono::hours(1)));
    h.settle();
    // A successful answer here means the notification was scheduled, not that it has been shown.
    EXPECT_TRUE(got(scheduled).has_value());
    EXPECT_TRUE(got(removed).has_value());
    EXPECT_EQ(h.desktop.scheduled_notifications().size(), 2u);
    // Removal works on a notification still waiting for its time, not only on one already shown.
    notifications.remove("never");
    // Waits in real time, about a second, until the first notification is due and moves from the
    // scheduled list to the shown one.
    ASSERT_TRUE(h.embedder.run_until([&] { return !h.desktop.notifications().empty(); }));
    EXPECT_EQ(h.desktop.notifications()[0].id, "soon");
    EXPECT_TRUE(h.desktop.scheduled_notifications().empty());
    // The removed notification was due in an hour. If removing it had left its timer behind, the
    // executor would still have one pending.
    EXPECT_FALSE(h.embedder.executor().next_timer().has_value());

    std::vector<ui::Activation> clicks;
    h.app->on_notification_activated([&](ui::App&, const ui::Activation& a) { clicks.push_back(a); });
    // The click is queued like other user input, so the handler runs during the settle that
    // follows.
    h.desktop.click_notification({"soon", std::nullopt, std::nullopt});
    h.settle();
    EXPECT_EQ(clicks, (std::vector<ui::Activation>{{"soon", std::nullopt, std::nullopt}}));
}

TEST(Screens, ListTheDesktopsScreensWithTheirVisibleAreas) {
    Headless h;
    auto screens = h.platform().screens()->screens();
    ASSERT_EQ(screens.size(), 1u);
    // By default there is one screen, and its visible area begins 25 down from the top.
    EXPECT_EQ(screens[0].visible_area, (ui::Rect{{0, 25}, {1440, 850}}));
    std::vector<ui::Screen> two{{7, {{0, 0}, {800, 600}}, {{0, 0}, {800, 560}}},
                                {8, {{800, 0}, {1024, 768}}, {{800, 0}, {1024, 768}}}};
    // Replaces the whole list. The second screen starts at x = 800, where the first one's width
    // ends, and the first keeps 560 of its 600 height visible, so full and visible areas differ.
    h.desktop.set_screens(two);
    EXPECT_EQ(h.platform().screens()->screens(), two);
}

TEST(AppControl, ActivationAndAttentionRequests) {
    Headless h;
    auto& control = *h.platform().app_control();
    EXPECT_TRUE(control.is_active());
    // An id of 0 means that no request was made. Requests made while inactive get other ids, which
    // is what cancelling relies on.
    EXPECT_EQ(control.request_user_attention(ui::AttentionKind::Informational), 0);  // active: no request

    h.desktop.set_active(false);
    auto first = control.request_user_attention(ui::AttentionKind::Informational);
    auto second = control.request_user_attention(ui::AttentionKind::Critical);
    EXPECT_NE(first, 0);
    ASSERT_EQ(h.desktop.attention_requests().size(), 2u);
    // Cancelling takes away only the request with that id; the critical one stays.
    control.cancel_user_attention_request(first);
    ASSERT_EQ(h.desktop.attention_requests().size(), 1u);
    EXPECT_EQ(h.desktop.attention_requests()[0].id, second);

    control.activate();
    EXPECT_TRUE(control.is_active());
    EXPECT_EQ(h.desktop.activations(), 1);
    // Becoming active clears the requests still open, so the second needs no cancelling.
    EXPECT_TRUE(h.desktop.attention_requests().empty());
    h.settle();
    EXPECT_EQ(h.app->lifecycle(), ui::AppLifecycleState::Resumed);
}

TEST(Layers, HostLayersShowRemoteContextsWhileSomebodyHoldsThem) {
    std::uint32_t next_port = 40;
    Settings settings;
    // The source captures next_port by reference, so the counter is declared before the
    // application that may call it. It gives 40 first and then 41, which lets the test see that
    // each fence asks the source once.
    settings.fence_ports = [&] { return next_port++; };
    Headless h(settings);
    auto layer = h.platform().compositor()->make_layer(true);
    EXPECT_TRUE(layer->opaque());

    auto host = std::make_shared<ui::HostLayer>();
    host->set_anchor_point({0, 0});
    host->set_context_id(77);
    // The context comes from the layer that shows the host, so it is null until the two are joined
    // below.
    EXPECT_EQ(host->context(), nullptr);  // shown nowhere yet
    h.platform().layer_hosting()->show_system_layer(layer, host);
    ASSERT_NE(host->context(), nullptr);
    EXPECT_EQ(host->context()->create_fence_port(), 40u);
    EXPECT_EQ(host->context()->create_fence_port(), 41u);

    auto layers = h.desktop.composition_layers();
    ASSERT_EQ(layers.size(), 1u);
    ASSERT_EQ(layers[0].hosted.size(), 1u);
    EXPECT_EQ(layers[0].hosted[0].context_id, 77u);
    EXPECT_EQ(layers[0].hosted[0].anchor_point, (ui::Point{0, 0}));

    // The desktop does not keep the host alive. Releasing the last pointer removes it from the
    // layer's list without turning the loop, and the same holds for the layer below.
    host.reset();
    EXPECT_TRUE(h.desktop.composition_layers()[0].hosted.empty());
    layer.reset();
    EXPECT_TRUE(h.desktop.composition_layers().empty());
}

TEST(Layers, WithoutAFenceSourceAContextMakesNoFences) {
    // Default settings carry no source of fence ports, and a context then answers 0, which stands
    // for no fence.
    Headless h;
    auto layer = h.platform().compositor()->make_layer(false);
    auto host = std::make_shared<ui::HostLayer>();
    h.platform().layer_hosting()->show_system_layer(layer, host);
    EXPECT_EQ(host->context()->create_fence_port(), 0u);
}

TEST(Layers, TheCompositingClassesAnswerTheirLookUps) {
    // Classes are looked up by name and asked which selectors they answer. An unknown class gives
    // a null pointer, not an empty class.
    const auto* host = ui::compositing_class("CALayerHost");
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(host->responds_to("setContextId:"));
    EXPECT_FALSE(host->responds_to("createFencePort"));
    EXPECT_TRUE(ui::compositing_class("CAContext")->responds_to("createFencePort"));
    EXPECT_EQ(ui::compositing_class("NSView"), nullptr);

    auto lacking = ui::our_compositing_classes();
    // Index 2 is CAContext in this table, as the check after the replacement shows. Reordering the
    // table would clear some other class here.
    lacking[2].methods.clear();
    auto before = ui::replace_compositing_classes(lacking);
    EXPECT_FALSE(ui::compositing_class("CAContext")->responds_to("createFencePort"));
    // The look-up is a free function over one shared table, so the former table is put back;
    // otherwise later tests in the same process would find a context class without methods.
    ui::replace_compositing_classes(before);
    EXPECT_TRUE(ui::compositing_class("CAContext")->responds_to("createFencePort"));
}

}  // namespace
}  // namespace headless
