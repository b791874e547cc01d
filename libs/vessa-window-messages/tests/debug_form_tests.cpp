// Debug forms as logs show them, and the ones that must keep the user's content out of logs.

#include <gtest/gtest.h>

#include "samples.h"

namespace vessa_window_messages {
namespace {

// A message's variant adds no name of its own: the text starts with the case it holds. Whole
// strings are compared, so a renamed, added or reordered field fails here.
TEST(DebugForm, ShowsRecordsCasesAndValues) {
    EXPECT_EQ(debug_form(FromWindow(from_window::ContextMenuClosed{5, 300})),
              "ContextMenuClosed { menu: 5, chosen: Some(300) }");
    // A record without fields prints as its bare name, with no braces.
    EXPECT_EQ(debug_form(FromWindow(from_window::QuitRequested{})), "QuitRequested");
    EXPECT_EQ(debug_form(FromWindow(from_window::MenuBarChosen{7})), "MenuBarChosen(7)");
    EXPECT_EQ(debug_form(FromWindow(Hello{*ProgramId::parse("a.b"), launch_reason::UserOpened{}, {{"/x y"}, {}}})),
              R"(Hello { program: ProgramId("a.b"), launched_for: UserOpened, opened: OpenRequest { files: ["/x y"], links: [] } })");
    // The error prints inside Err(...), and quotes within a text are escaped so that its end stays
    // unambiguous.
    EXPECT_EQ(debug_form(FromWindow(from_window::FileDialogClosed{1, tl::unexpected(DialogError(dialog_error::Failed{"no \"disk\""}))})),
              R"(FileDialogClosed { dialog: 1, picked: Err(Failed("no \"disk\"")) })");
    // The empty braces make a success that carries no value, hence Ok(()).
    EXPECT_EQ(debug_form(FromWindow(from_window::NotificationPosted{2, {}})), "NotificationPosted { post: 2, posted: Ok(()) }");
    // Nanoseconds are padded to nine digits: 1 s and 5 ns read 1.000000005s, where an unpadded
    // 1.5s would mean half a second more.
    EXPECT_EQ(debug_form(ToWindow(to_window::View{1, view_call::Window{window_call::SetFrame{{{1, 2}, {3.5, 4}}, Duration{1, 5}}}})),
              "View { window: 1, call: Window(SetFrame { frame: Rect { origin: Point { x: 1.0, y: 2.0 }, size: Size "
              "{ width: 3.5, height: 4.0 } }, duration: Some(1.000000005s) }) }");
    EXPECT_EQ(debug_form(ToWindow(to_window::PictureShown{1, {800, 600}})), "PictureShown { window: 1, size: [800, 600] }");
    // Pixels are given as a byte count, so a large image cannot flood a log.
    EXPECT_EQ(debug_form(Image{1, 1, {1, 2, 3, 4}, true}), "Image { width: 1, height: 1, rgba: <4 bytes>, template: true }");
    EXPECT_EQ(debug_form(Shortcut{1, {}}), "Shortcut { logical: 1, modifiers: (empty) }");
}

// The trailing `..` marks fields left out. The numeric codes are hidden along with the character,
// since they too could tell what was typed.
TEST(DebugForm, KeyEventsShowOnlyTheirKind) {
    KeyEvent key{123456, KeyKind::Repeat, KeyDeviceType::Keyboard, 0x70004, 0x61, "secret", true};
    EXPECT_EQ(debug_form(FromWindow(from_window::Key{3, 9, key})),
              "Key { window: 3, key: 9, event: KeyEvent { kind: Repeat, .. } }");

    PromptKey prompt_key{{1, 2}, KeyKind::Up, KeyDeviceType::Keyboard, 0x70004, 0x61, "secret", false};
    EXPECT_EQ(debug_form(FromWindow(from_window::Prompt{2, prompt_report::Key{prompt_key}})),
              "Prompt { prompt: 2, report: Key(PromptKey { event_type: Up, .. }) }");
}

TEST(DebugForm, EditingValuesShowOnlySelectionAndComposing) {
    // Selection and composing are offsets into the text, so they can be shown without revealing
    // any of it.
    TextEditingValue value{"my password", TextSelection{1, 2, TextAffinity::Upstream, true}, TextRange{0, 1}};
    EXPECT_EQ(debug_form(FromWindow(from_window::View{1, view_report::TextInputEditingValue{value}})),
              "View { window: 1, report: TextInputEditingValue(TextEditingValue { selection: Some(TextSelection { "
              "base_offset: 1, extent_offset: 2, affinity: Upstream, is_directional: true }), composing: "
              "Some(TextRange { start: 0, end: 1 }), .. }) }");

    // The same text also travels towards the window, in a different record that has to hide it as
    // well.
    text_input_call::SetEditingState state{"my password", std::nullopt, TextRange{2, 3}};
    EXPECT_EQ(debug_form(ToWindow(to_window::View{1, view_call::TextInput{state}})),
              "View { window: 1, call: TextInput(SetEditingState { selection: None, composing: Some(TextRange { "
              "start: 2, end: 3 }), .. }) }");
}

TEST(DebugForm, ActivationsShowOnlyIdAndAction) {
    Activation activation{"n1", "reply", "typed by the user"};
    EXPECT_EQ(debug_form(FromWindow(from_window::NotificationActivated{activation})),
              R"(NotificationActivated(Activation { id: "n1", action: Some("reply"), .. }))");
    // An activation can also arrive as the reason for a launch, and its reply must stay hidden on
    // that path too.
    Hello hello{*ProgramId::parse("a.b"), launch_reason::NotificationActivated{activation}, {}};
    EXPECT_EQ(debug_form(hello.launched_for), R"(NotificationActivated(Activation { id: "n1", action: Some("reply"), .. }))");
}

TEST(DebugForm, PointersShowOnlyTheirChange) {
    PointerEvent event;
    event.change = PointerChange::Down;
    // Set to a value other than zero, yet absent from the expected text, as positions are hidden.
    event.x = 12.5;
    EXPECT_EQ(debug_form(FromWindow(from_window::View{4, view_report::Pointer{event, {{1, 2}}}})),
              "View { window: 4, report: Pointer { change: Down, .. } }");

    PromptPointer pointer;
    pointer.device = -3;
    pointer.position = {5, 6};
    // Buttons print in decimal: 0x1111 is 4096 + 256 + 16 + 1 = 4369.
    pointer.change = prompt_pointer_change::Hover{0x1111};
    EXPECT_EQ(debug_form(FromWindow(from_window::Prompt{2, prompt_report::Pointer{pointer}})),
              "Prompt { prompt: 2, report: Pointer(PromptPointer { device: -3, change: Hover { buttons: 4369 }, .. }) }");
}

// However deep a record sits, its hidden content never reaches a debug form.
TEST(DebugForm, NoSampleShowsHiddenContent) {
    testing::Samples samples(7);
    // The search below looks only for the ASCII word, so a leak is found even if the printer
    // escapes the bytes before it.
    const std::string secret = "\xe2\x82\xac secret";
    for (int i = 0; i < 3000; ++i) {
        auto message = samples.make<FromWindow>();
        // The secret is planted only when the sample holds a case that carries such text; other
        // messages are checked as they were made.
        if (auto* key = std::get_if<from_window::Key>(&message)) key->event.character = secret;
        if (auto* activated = std::get_if<from_window::NotificationActivated>(&message)) {
            activated->activation.reply = secret;
        }
        if (auto* view = std::get_if<from_window::View>(&message)) {
            if (auto* editing = std::get_if<view_report::TextInputEditingValue>(&view->report)) editing->value.text = secret;
        }
        EXPECT_EQ(debug_form(message).find("secret"), std::string::npos) << debug_form(message);
    }
}

TEST(DebugForm, FloatsReadAsFloats) {
    EXPECT_EQ(debug_form(1.0), "1.0");
    // Negative zero compares equal to zero, so only the printed sign tells them apart.
    EXPECT_EQ(debug_form(-0.0), "-0.0");
    EXPECT_EQ(debug_form(0.1), "0.1");
    // `.0` is added only where the digits would otherwise read as an integer; an exponent or `inf`
    // gets none.
    EXPECT_EQ(debug_form(1e300), "1e+300");
    EXPECT_EQ(debug_form(std::numeric_limits<double>::infinity()), "inf");
}

}  // namespace
}  // namespace vessa_window_messages
