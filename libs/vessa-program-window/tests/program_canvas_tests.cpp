// The program canvas and the window's text input, driven through the headless desktop as a user
// would: pointers, keys and their replies, focus, edit commands from the menu bar, cursors,
// overlay styles, the composition layer and every text-input call.

#include <gtest/gtest.h>

#include "fake_program.h"
#include "state/shown_view.h"
#include "ui/basic_widgets.h"
#include "ui/platform.h"
#include "ui/program_canvas.h"

namespace vessa_program_window {
namespace {

namespace messages = vessa_window_messages;
namespace report = messages::view_report;
namespace view_call = messages::view_call;
namespace text_call = messages::text_input_call;
using testing::ProgramWindowsTest;
using Change = messages::PointerChange;

// These are physical codes, the second argument of key(). The logical value is passed separately,
// because the keyboard layout decides it.
constexpr std::uint64_t letter_c = 0x70006, left_meta = 0x700E3, left_shift = 0x700E1;

// Runs each test against one open window. The helpers put input in at the headless desktop and
// settle, so that the canvas has passed it on before the test looks; what the program heard is
// then read with take_reports, which also empties the list. Calls in the other direction, from
// program to window, go through call() and text(). A test therefore sees only what has happened
// since it last took the reports.
class ProgramCanvasTest : public ProgramWindowsTest {
protected:
    void SetUp() override {
        // The 1 is the number by which the program addresses this window in call(); the id
        // returned is the platform's, used for everything asked of the desktop. The two must not
        // be exchanged.
        view_ = open(1);
        // Opening the window may itself cause reports; they are thrown away here so that tests can
        // compare exact lists.
        take_reports();
        app_->on_menu_choice([this](ui::App&, std::uint32_t id) { chosen_.push_back(id); });
    }

    // Positions are in logical points, while the program hears pixels. Each event comes from
    // device 1, and more runs last, so it can change any field set here before the event is sent.
    void pointer(ui::PointerEventKind kind, double x, double y, std::int64_t buttons = 0,
                 std::function<void(ui::PointerEvent&)> more = {}) {
        ui::PointerEvent event;
        event.kind = kind;
        event.view = view_;
        event.device = 1;
        event.position = {x, y};
        event.buttons = buttons;
        if (more) more(event);
        desktop_.pointer(event);
        settle();
    }

    // Only delivers the key. The program's reply stays pending in key_answers until the test calls
    // answer() or destroys it, which lets a test look at the state in between.
    void key(ui::KeyEventType type, std::uint64_t physical, std::uint64_t logical,
             std::optional<std::string> character = std::nullopt) {
        ui::KeyData key;
        key.type = type;
        key.physical = physical;
        key.logical = logical;
        key.character = std::move(character);
        desktop_.key(view_, key);
        settle();
    }

    // The program answers the key sent `index`th.
    void answer(std::size_t index, bool handled) {
        // A failed ASSERT returns from this helper only, not from the calling test, which runs on.
        // It does keep the line below from reading past the end.
        ASSERT_LT(index, program_->heard->key_answers.size());
        // Sending uses the reply up, but its entry stays in the vector, so the indexes of later
        // keys do not shift. Answer each index once.
        std::move(program_->heard->key_answers[index]).send(handled);
        settle();
    }

    // Reports of other kinds are dropped and cannot be read afterwards, since taking the reports
    // empties the list. A test that needs both kinds has to call take_reports itself.
    std::vector<messages::PointerEvent> pointers() {
        std::vector<messages::PointerEvent> out;
        for (auto& r : take_reports()) {
            if (auto* p = std::get_if<report::Pointer>(&r)) out.push_back(p->event);
        }
        return out;
    }

    // Turns each report into its debug text, so that one comparison checks kinds, fields, order
    // and number together. Like pointers(), it uses the reports up.
    std::vector<std::string> forms() {
        std::vector<std::string> out;
        for (auto& r : take_reports()) out.push_back(messages::debug_form(r));
        return out;
    }

    // GCC 12 at -O3 warns falsely that the moved call's text may be uninitialized, deep inside
    // std::variant's move; nothing here reads a moved-from value.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    void text(messages::TextInputCall c) { call(1, view_call::TextInput{std::move(c)}); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

    // A menu bar with a shortcut item and the standard editing items, as a program's would be.
    void set_menu_bar() {
        ui::MenuItem copy_all;
        copy_all.id = 5;
        copy_all.label = "Copy all";
        // The key tests match this shortcut by holding left_meta and pressing the letter C, and
        // then expect this item's id, 5, in chosen_.
        copy_all.shortcut = ui::MenuShortcut{'c', true, false, false, false};
        ui::MenuSubmenu edit;
        edit.id = 1;
        edit.label = "Edit";
        edit.children.emplace_back();
        edit.children.back().kind = std::move(copy_all);
        // The ids run from 10 to 16 without a gap, and the edit command test loops over that range
        // and expects its reports in this order. Adding or moving an item means changing that test
        // too.
        const std::pair<std::uint32_t, ui::ProvidedMenuItem> provided[] = {
            {10, ui::ProvidedMenuItem::Undo}, {11, ui::ProvidedMenuItem::Redo},
            {12, ui::ProvidedMenuItem::Cut}, {13, ui::ProvidedMenuItem::Copy},
            {14, ui::ProvidedMenuItem::Paste}, {15, ui::ProvidedMenuItem::SelectAll},
            {16, ui::ProvidedMenuItem::Delete}};
        for (auto [id, item] : provided) {
            edit.children.emplace_back();
            edit.children.back().kind = ui::MenuProvided{id, item, true};
        }
        std::vector<ui::MenuEntry> bar(1);
        bar[0].kind = std::move(edit);
        app_->platform()->menu_bar()->set_menu_bar(bar);
    }

    // Takes the first shown window, which is the right one because the fixture opens just one. It
    // needs a window to be open, as front() on an empty list is undefined.
    const state::ShownView& shown() { return app_->read(windows().shown().front().shown_view); }

    ui::ViewId view_ = 0;
    std::vector<std::uint32_t> chosen_;
};

// --- Pointers ---

TEST_F(ProgramCanvasTest, APointerAtRatioTwoIsReportedInPixelsAfterItsDeviceIsAdded) {
    // The numbers below rest on this ratio: x is 10.5 * 2 = 21 and y is 20 * 2 = 40. If the
    // headless desktop used another ratio, the test would stop here rather than fail on
    // coordinates.
    ASSERT_EQ(shown().metrics().device_pixel_ratio, 2);
    pointer(ui::PointerEventKind::Enter, 10.5, 20);
    pointer(ui::PointerEventKind::Hover, 10.5, 20);
    auto heard = pointers();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].change, Change::Add);
    EXPECT_EQ(heard[1].change, Change::Hover);
    for (const auto& e : heard) {
        EXPECT_DOUBLE_EQ(e.x, 21);
        EXPECT_DOUBLE_EQ(e.y, 40);
        EXPECT_EQ(e.device, 1);
        EXPECT_EQ(e.kind, messages::PointerDeviceKind::Mouse);
    }
}

// Five events give six reports. Leaving removes the device even while its button is down, so the
// next move comes from a device the program no longer knows, and an Add has to go ahead of it.
TEST_F(ProgramCanvasTest, ADragThatLeftTheWindowIsAddedAgainBeforeItsMove) {
    pointer(ui::PointerEventKind::Enter, 5, 5);
    pointer(ui::PointerEventKind::Down, 5, 5, 1);
    pointer(ui::PointerEventKind::Exit, 5, 5, 1);
    pointer(ui::PointerEventKind::Move, 950, 5, 1);
    pointer(ui::PointerEventKind::Up, 950, 5, 0);
    std::vector<Change> changes;
    for (const auto& e : pointers()) changes.push_back(e.change);
    EXPECT_EQ(changes, (std::vector{Change::Add, Change::Down, Change::Remove, Change::Add, Change::Move, Change::Up}));
}

TEST_F(ProgramCanvasTest, ScrollsAndPinchesCarryTheirSignalsScaled) {
    auto scroll = [](ui::PointerEvent& e) { e.scroll_delta = {0, -3}; };
    // No Enter was sent, so this first scroll also brings the Add: three events make four reports.
    // The buttons decide the change reported with a scroll, Hover with none held and Move with one
    // held.
    pointer(ui::PointerEventKind::Scroll, 10, 10, 0, scroll);
    pointer(ui::PointerEventKind::Scroll, 10, 10, 1, scroll);
    pointer(ui::PointerEventKind::Scale, 10, 10, 0, [](ui::PointerEvent& e) { e.scale = 1.5; });
    auto heard = pointers();
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_EQ(heard[0].change, Change::Add);  // the first event of an unknown device
    EXPECT_EQ(heard[1].change, Change::Hover);
    EXPECT_EQ(heard[1].signal_kind, messages::PointerSignalKind::Scroll);
    // Scroll distances are lengths and are scaled like positions, -3 * 2 = -6. The pinch factor
    // below is a plain ratio and stays 1.5.
    EXPECT_DOUBLE_EQ(heard[1].scroll_delta_y, -6);
    EXPECT_EQ(heard[2].change, Change::Move);
    EXPECT_EQ(heard[2].signal_kind, messages::PointerSignalKind::Scroll);
    EXPECT_EQ(heard[3].signal_kind, messages::PointerSignalKind::Scale);
    EXPECT_DOUBLE_EQ(heard[3].scale, 1.5);
    EXPECT_DOUBLE_EQ(heard[3].rotation, 0);
}

TEST_F(ProgramCanvasTest, APointerCarriesTheModifiersHeldAsTheLayoutNamesThem) {
    // This key is never answered, so the modifier must count as held from the moment it is pressed
    // and not from the program's reply.
    key(ui::KeyEventType::Down, left_shift, 0x200000102);
    pointer(ui::PointerEventKind::Hover, 1, 1);
    auto reports = take_reports();
    ASSERT_FALSE(reports.empty());
    // The hover of a new device also reports an Add, so the hover itself is the last report. The
    // modifiers travel beside the event in the report, each as a physical code with its logical
    // value.
    auto* last = std::get_if<report::Pointer>(&reports.back());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->modifiers, (HeldModifiers{{left_shift, 0x200000102}}));
}

// --- Keys ---

TEST_F(ProgramCanvasTest, AKeyThatTheProgramHandlesNeverReachesTheMenuBar) {
    set_menu_bar();
    key(ui::KeyEventType::Down, left_meta, 0x200000106);
    key(ui::KeyEventType::Down, letter_c, 'c', "c");
    ASSERT_EQ(program_->heard->key_events.size(), 2u);
    EXPECT_EQ(program_->heard->key_events[1].character, "c");
    answer(0, true);
    answer(1, true);
    EXPECT_TRUE(chosen_.empty());
}

TEST_F(ProgramCanvasTest, AKeyDownThatTheProgramLeavesChoosesTheMenuItemOfItsShortcut) {
    set_menu_bar();
    key(ui::KeyEventType::Down, left_meta, 0x200000106);
    key(ui::KeyEventType::Down, letter_c, 'c', "c");
    EXPECT_TRUE(chosen_.empty());  // not before the program has answered
    // Leaving the modifier adds nothing to chosen_, because no item has it alone as its shortcut.
    // Only the second answer lets item 5 be chosen.
    answer(0, false);
    answer(1, false);
    EXPECT_EQ(chosen_, (std::vector<std::uint32_t>{5}));
}

TEST_F(ProgramCanvasTest, AKeyUpIsNeverOfferedToTheMenuBar) {
    set_menu_bar();
    key(ui::KeyEventType::Down, left_meta, 0x200000106);
    answer(0, true);
    key(ui::KeyEventType::Up, letter_c, 'c');
    ASSERT_EQ(program_->heard->key_events.size(), 2u);
    EXPECT_EQ(program_->heard->key_events[1].kind, messages::KeyKind::Up);
    // The key is left unhandled on purpose for this check: chosen_ can then be empty only because
    // the event was a key up, not because the program took it.
    answer(1, false);
    EXPECT_TRUE(chosen_.empty());
}

TEST_F(ProgramCanvasTest, AKeyWhoseAnswerNeverComesIsLeftAndOffered) {
    set_menu_bar();
    key(ui::KeyEventType::Down, left_meta, 0x200000106);
    key(ui::KeyEventType::Down, letter_c, 'c', "c");
    // Destroying a reply that was never sent has to count as a false answer. Otherwise a program
    // that ends with keys outstanding would leave them undecided and the shortcut lost.
    program_->heard->key_answers.clear();  // the program went away
    settle();
    EXPECT_EQ(chosen_, (std::vector<std::uint32_t>{5}));
}

// Uses its own embedder instead of the fixture, since the menu bar service must be switched off
// before the platform is made. The key must then be refused, not offered to a menu bar that does
// not exist.
TEST(KeyEquivalents, WithoutAMenuBarNothingTakesAKey) {
    headless::Settings settings;
    settings.services.menu_bar = false;
    headless::Embedder embedder(settings);
    ui::KeyData key;
    key.logical = 'c';
    EXPECT_FALSE(ui_windows::offer_key_equivalent(*embedder.platform(), key));
}

// --- Focus ---

TEST_F(ProgramCanvasTest, FocusRequestsMoveTheCanvasFocusAndEachChangeIsReportedOnce) {
    const std::string unfocused = "Focus(ViewFocusEvent { state: Unfocused, direction: Undefined })";
    const std::string focused = "Focus(ViewFocusEvent { state: Focused, direction: Undefined })";
    call(1, view_call::RequestFocusChange{messages::ViewFocusState::Unfocused, messages::ViewFocusDirection::Forward});
    call(1, view_call::RequestFocusChange{messages::ViewFocusState::Unfocused, messages::ViewFocusDirection::Forward});
    EXPECT_EQ(forms(), std::vector<std::string>{unfocused});
    call(1, view_call::RequestFocusChange{messages::ViewFocusState::Focused, messages::ViewFocusDirection::Backward});
    call(1, view_call::RequestFocusChange{messages::ViewFocusState::Focused, messages::ViewFocusDirection::Undefined});
    EXPECT_EQ(forms(), std::vector<std::string>{focused});
    // A click gives the canvas the focus back after it gave it up.
    call(1, view_call::RequestFocusChange{messages::ViewFocusState::Unfocused, messages::ViewFocusDirection::Forward});
    // Discards the report of losing the focus, so that what is found after the click was caused by
    // the click.
    take_reports();
    pointer(ui::PointerEventKind::Down, 3, 3, 1);
    auto heard = forms();
    // Searches instead of comparing the whole list, because the click is reported as pointer
    // events as well.
    EXPECT_NE(std::find(heard.begin(), heard.end(), focused), heard.end());
}

// --- Edit commands ---

TEST_F(ProgramCanvasTest, TheMenusEditingItemsReachTheProgramAsReports) {
    set_menu_bar();
    // The items are chosen directly, without keys. Cut, Copy and Paste arrive as reports of their
    // own, while the other four arrive inside an Edit report.
    for (std::uint32_t id = 10; id <= 16; ++id) ASSERT_TRUE(desktop_.choose_menu_item(id));
    settle();
    EXPECT_EQ(forms(), (std::vector<std::string>{"Edit(Undo)", "Edit(Redo)", "Cut", "Copy", "Paste", "Edit(SelectAll)",
                                                 "Edit(Delete)"}));
}

// --- What the canvas shows ---

TEST_F(ProgramCanvasTest, TheCursorFollowsTheProgramAndNoneHidesIt) {
    // Puts device 1 over the canvas first, as the desktop keeps its cursors by device. No pointer
    // event follows, so each SetCursor below must change the cursor of a pointer at rest.
    pointer(ui::PointerEventKind::Hover, 4, 4);
    EXPECT_EQ(desktop_.window(view_)->cursors.at(1), ui::SystemCursor::Basic);
    call(1, view_call::SetCursor{messages::Cursor::Pointer});
    EXPECT_EQ(desktop_.window(view_)->cursors.at(1), ui::SystemCursor::Click);
    call(1, view_call::SetCursor{messages::Cursor::None});
    EXPECT_EQ(desktop_.window(view_)->cursors.at(1), ui::SystemCursor::None);
    call(1, view_call::SetCursor{messages::Cursor::Text});
    EXPECT_EQ(desktop_.window(view_)->cursors.at(1), ui::SystemCursor::Text);
}

TEST(Cursors, EveryCursorHasItsSystemCursorAndNoneDisappears) {
    using C = messages::Cursor;
    using S = ui::SystemCursor;
    const std::pair<C, S> table[] = {
        {C::None, S::None}, {C::Default, S::Basic}, {C::ContextMenu, S::ContextMenu}, {C::Help, S::Help},
        {C::Pointer, S::Click}, {C::Progress, S::Progress}, {C::Wait, S::Wait}, {C::Cell, S::Cell},
        {C::Crosshair, S::Precise}, {C::Text, S::Text}, {C::VerticalText, S::VerticalText}, {C::Alias, S::Alias},
        {C::Copy, S::Copy}, {C::Move, S::Move}, {C::NoDrop, S::NoDrop}, {C::NotAllowed, S::Forbidden},
        {C::Grab, S::Grab}, {C::Grabbing, S::Grabbing}, {C::EResize, S::ResizeRight}, {C::NResize, S::ResizeUp},
        {C::NeResize, S::ResizeUpRight}, {C::NwResize, S::ResizeUpLeft}, {C::SResize, S::ResizeDown},
        {C::SeResize, S::ResizeDownRight}, {C::SwResize, S::ResizeDownLeft}, {C::WResize, S::ResizeLeft},
        {C::EwResize, S::ResizeLeftRight}, {C::NsResize, S::ResizeUpDown}, {C::NeswResize, S::ResizeUpRightDownLeft},
        {C::NwseResize, S::ResizeUpLeftDownRight}, {C::ColResize, S::ResizeColumn}, {C::RowResize, S::ResizeRow},
        {C::AllScroll, S::AllScroll}, {C::ZoomIn, S::ZoomIn}, {C::ZoomOut, S::ZoomOut},
    };
    // This counts the rows of the table, not the cases of the enum, so a new cursor needs both a
    // row and a higher number here.
    EXPECT_EQ(std::size(table), 35u);  // every case of Cursor
    for (auto [cursor, system] : table) {
        EXPECT_EQ(ui_windows::system_cursor_of(cursor), system) << static_cast<int>(cursor);
        // Hiding the cursor is None, never Disappearing. No row expects Disappearing, but this
        // check keeps the rule even if a row is edited.
        EXPECT_NE(ui_windows::system_cursor_of(cursor), S::Disappearing);
    }
}

TEST_F(ProgramCanvasTest, TheCanvasShowsTheWindowsLayerOverTheWholeView) {
    auto layers = ui::shown_layers(*app_, view_);
    ASSERT_EQ(layers.size(), 1u);
    // It must be the very layer the program was given when its window was added; what the program
    // draws there would otherwise not appear in the view.
    EXPECT_EQ(layers[0].layer, program_->added[0].layer);
    auto frame = desktop_.window(view_)->frame;
    EXPECT_EQ(layers[0].rect.size, (ui::Size{frame.width(), frame.height()}));
}

TEST_F(ProgramCanvasTest, AnOverlayStyleMarksTheCanvasForTheSystemBars) {
    // Without a style from the program the canvas must carry no mark at all, not one with default
    // values.
    EXPECT_FALSE(ui::overlay_style_at(*app_, view_, {5, 5}));
    messages::OverlayStyle style;
    style.status_bar_icons = messages::Brightness::Light;
    call(1, view_call::SystemBars{messages::system_bars_call::SetOverlayStyle{style}});
    auto marked = ui::overlay_style_at(*app_, view_, {5, 5});
    ASSERT_TRUE(marked);
    EXPECT_EQ(marked->status_bar_brightness, ui::Brightness::Dark);
    EXPECT_EQ(marked->status_bar_icon_brightness, ui::Brightness::Light);
}

// --- Text input ---

messages::TextInputConfiguration field() {
    messages::TextInputConfiguration c;
    c.input_type = messages::text_input_type::Text{};
    c.input_action = messages::TextInputAction::Send;
    return c;
}

TEST_F(ProgramCanvasTest, AnEditingStateSetBeforeTheClientIsWhatThePlatformReadsOnceAttached) {
    // An editing state that comes before its client is kept for it, unlike a caret rectangle,
    // which is dropped. It does not attach anything by itself.
    text(text_call::SetEditingState{"ab", messages::TextSelection{2, 2}, std::nullopt});
    EXPECT_FALSE(desktop_.text_input().attached);
    text(text_call::SetClient{field()});
    auto input = desktop_.text_input();
    EXPECT_TRUE(input.attached);
    EXPECT_EQ(input.configuration.input_action, ui::TextInputAction::Send);
    EXPECT_EQ(input.configuration.view_id, static_cast<std::int64_t>(view_));
    ASSERT_TRUE(desktop_.type("c"));
    settle();
    auto heard = take_reports();
    // One report only: the state the program set itself must not be sent back to it as if the user
    // had typed it.
    ASSERT_EQ(heard.size(), 1u);
    auto* typed = std::get_if<report::TextInputEditingValue>(&heard[0]);
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->value.text, "abc");  // typed after what the program had set
    ASSERT_TRUE(typed->value.selection);
    // The kept text ab had its caret at 2, so typing c gives abc with the caret at 3. Had the
    // state been lost, the text would be c with the caret at 1.
    EXPECT_EQ(typed->value.selection->base_offset, 3u);
    EXPECT_FALSE(typed->value.composing);
}

TEST_F(ProgramCanvasTest, TheProgramsEditingStateReachesThePlatformClamped) {
    text(text_call::SetClient{field()});
    // The program's offsets are unsigned and the platform's are signed 32-bit, so 4000000000 is
    // held at 2147483647 instead of wrapping to a negative number. The limit is that of the type,
    // not the length of the text, which is 2.
    text(text_call::SetEditingState{"hi", messages::TextSelection{4'000'000'000u, 1}, messages::TextRange{0, 2}});
    auto value = desktop_.text_input().editing_state;
    ASSERT_TRUE(value);
    EXPECT_EQ(value->text, "hi");
    EXPECT_EQ(value->selection_base, 2'147'483'647);
    EXPECT_EQ(value->selection_extent, 1);
    EXPECT_EQ(value->composing_start, 0);
    EXPECT_EQ(value->composing_end, 2);
    // An absent selection or composing range is passed to the platform as -1, and it must replace
    // the values of the call before.
    text(text_call::SetEditingState{"hi", std::nullopt, std::nullopt});
    value = desktop_.text_input().editing_state;
    EXPECT_EQ(value->selection_base, -1);
    EXPECT_EQ(value->composing_start, -1);
}

TEST_F(ProgramCanvasTest, CaretAndComposingRectanglesAreInLogicalPoints) {
    text(text_call::SetCaretRect{{20, 40, 2, 30}});  // no client yet: dropped
    EXPECT_FALSE(desktop_.text_input().caret_rect);
    text(text_call::SetClient{field()});
    text(text_call::SetCaretRect{{20, 40, 2, 30}});
    text(text_call::SetComposingRect{{8, 4, 40, 30}});
    auto input = desktop_.text_input();
    // At ratio 2 each number is halved: the caret's 20, 40, 2, 30 becomes 10, 20, 1, 15, and the
    // composing rectangle's 8, 4, 40, 30 becomes 4, 2, 20, 15.
    EXPECT_EQ(input.caret_rect, (ui::Rect{{10, 20}, {1, 15}}));
    EXPECT_EQ(input.composing_rect, (ui::Rect{{4, 2}, {20, 15}}));
    auto frame = desktop_.window(view_)->frame;
    // The window's frame is already in logical points, so it is compared without scaling. The
    // platform sees the whole canvas as the editable area.
    EXPECT_EQ(input.editable_size, (ui::Size{frame.width(), frame.height()}));
}

TEST_F(ProgramCanvasTest, ShowUpdateAndClearActOnlyOnAnAttachedClient) {
    text(text_call::Show{});
    EXPECT_FALSE(desktop_.text_input().shown);
    text(text_call::SetClient{field()});
    text(text_call::Show{});
    EXPECT_TRUE(desktop_.text_input().shown);
    auto other = field();
    other.obscure_text = true;
    text(text_call::UpdateConfig{other});
    EXPECT_TRUE(desktop_.text_input().configuration.obscure_text);
    EXPECT_FALSE(desktop_.text_input().configuration.smart_quotes);
    text(text_call::ClearClient{});
    EXPECT_FALSE(desktop_.text_input().attached);
    EXPECT_FALSE(desktop_.type("x"));
    text(text_call::UpdateConfig{field()});
    EXPECT_TRUE(desktop_.text_input().configuration.obscure_text);  // dropped without a client
    // Clearing the client is the program's own doing and is not reported to it. A close that comes
    // from the platform is, as TextInputClosed.
    EXPECT_TRUE(take_reports().empty());
}

// Hide is the exception to the rule that calls without a client are dropped. It is counted on the
// window, so it works with nothing attached.
TEST_F(ProgramCanvasTest, HideWorksWithoutAClient) {
    text(text_call::Hide{});
    EXPECT_EQ(desktop_.window(view_)->text_input_hides, 1);
}

TEST_F(ProgramCanvasTest, ActionsAndThePlatformClosingTheInputReachTheProgramOnce) {
    text(text_call::SetClient{field()});
    ASSERT_TRUE(desktop_.perform_text_action(ui::TextInputAction::Send));
    settle();
    EXPECT_EQ(forms(), std::vector<std::string>{"TextInputAction(Send)"});
    ASSERT_TRUE(desktop_.end_text_input());
    settle();
    EXPECT_EQ(forms(), std::vector<std::string>{"TextInputClosed"});
    // The platform is told once that its close was noticed, and the client is gone from then on:
    // the Show below does nothing and a second close finds nothing to end.
    EXPECT_EQ(desktop_.text_input().closes_acknowledged, 1);
    text(text_call::Show{});
    EXPECT_FALSE(desktop_.text_input().shown);
    EXPECT_FALSE(desktop_.end_text_input());
    // A close ends that client only; a newly set one can be shown as usual.
    text(text_call::SetClient{field()});
    text(text_call::Show{});
    EXPECT_TRUE(desktop_.text_input().shown);
}

TEST_F(ProgramCanvasTest, TypingForAFieldThatWasReplacedNeverReachesTheProgram) {
    text(text_call::SetClient{field()});
    ASSERT_TRUE(desktop_.type("old"));  // reaches the field on a later turn
    // The program's next field takes input before that turn.
    ASSERT_TRUE(app_->update(windows().shown().front().shown_view, [](state::ShownView& v, ui::Context<state::ShownView>& cx) {
        // Runs the call directly on the shown view with no settle in between, so the typing of the
        // old field is still waiting when the new client takes its place.
        v.carry_out(view_call::TextInput{text_call::SetClient{field()}}, cx);
    }));
    settle();
    // The late text belongs to the replaced field and must be dropped; reported now, it would look
    // like input for the new one.
    EXPECT_TRUE(take_reports().empty());
    ASSERT_TRUE(desktop_.type("new"));
    settle();
    EXPECT_EQ(forms().size(), 1u);
}

TEST_F(ProgramCanvasTest, AClosedWindowLeavesNoClientBehind) {
    text(text_call::SetClient{field()});
    // The platform removes the view while the client is still attached, and the program never
    // clears it, so the closing window has to detach it.
    ASSERT_TRUE(desktop_.remove_view(view_));
    settle();
    EXPECT_FALSE(desktop_.text_input().attached);
}

}  // namespace
}  // namespace vessa_program_window
