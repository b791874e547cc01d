// The desktop's names and codes in the framework's terms, each conversion by a table of cases.

#include <gdk/gdk.h>
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "conversions.h"
#include "key_codes.h"
#include "screens.h"
#include "text_input.h"

namespace gtk_desktop {
namespace {

// Nothing here walks the enumeration, so a cursor added to ui::SystemCursor is covered only once
// it has a row of its own. The expected words are CSS cursor keywords, which often differ from the
// framework's names: Basic is "default", Click is "pointer" and Precise is "crosshair".
TEST(CursorNames, EverySystemCursorHasItsCssName) {
    struct Case {
        ui::SystemCursor cursor;
        const char* name;
    };
    // The names do not lead back to the cursors, because NoDrop and Disappearing both give
    // "no-drop".
    const Case cases[] = {
        {ui::SystemCursor::None, "none"},
        {ui::SystemCursor::Basic, "default"},
        {ui::SystemCursor::Click, "pointer"},
        {ui::SystemCursor::Forbidden, "not-allowed"},
        {ui::SystemCursor::Wait, "wait"},
        {ui::SystemCursor::Progress, "progress"},
        {ui::SystemCursor::ContextMenu, "context-menu"},
        {ui::SystemCursor::Help, "help"},
        {ui::SystemCursor::Text, "text"},
        {ui::SystemCursor::VerticalText, "vertical-text"},
        {ui::SystemCursor::Cell, "cell"},
        {ui::SystemCursor::Precise, "crosshair"},
        {ui::SystemCursor::Move, "move"},
        {ui::SystemCursor::Grab, "grab"},
        {ui::SystemCursor::Grabbing, "grabbing"},
        {ui::SystemCursor::NoDrop, "no-drop"},
        {ui::SystemCursor::Alias, "alias"},
        {ui::SystemCursor::Copy, "copy"},
        {ui::SystemCursor::Disappearing, "no-drop"},
        {ui::SystemCursor::AllScroll, "all-scroll"},
        {ui::SystemCursor::ResizeLeftRight, "ew-resize"},
        {ui::SystemCursor::ResizeUpDown, "ns-resize"},
        {ui::SystemCursor::ResizeUpLeftDownRight, "nwse-resize"},
        {ui::SystemCursor::ResizeUpRightDownLeft, "nesw-resize"},
        {ui::SystemCursor::ResizeUp, "n-resize"},
        {ui::SystemCursor::ResizeDown, "s-resize"},
        {ui::SystemCursor::ResizeLeft, "w-resize"},
        {ui::SystemCursor::ResizeRight, "e-resize"},
        {ui::SystemCursor::ResizeUpLeft, "nw-resize"},
        {ui::SystemCursor::ResizeUpRight, "ne-resize"},
        {ui::SystemCursor::ResizeDownLeft, "sw-resize"},
        {ui::SystemCursor::ResizeDownRight, "se-resize"},
        {ui::SystemCursor::ResizeColumn, "col-resize"},
        {ui::SystemCursor::ResizeRow, "row-resize"},
        {ui::SystemCursor::ZoomIn, "zoom-in"},
        {ui::SystemCursor::ZoomOut, "zoom-out"},
    };
    for (const auto& c : cases) EXPECT_EQ(css_cursor_name(c.cursor), c.name) << c.name;
}

// Two kinds of answer must stay apart: Nothing means that the setting asks for no action the
// framework knows, nullopt that the word itself is not recognised. "lower" and "menu" are known
// words and give Nothing, while "shade" gives nullopt.
TEST(TitleBarAction, FollowsGtkSetting) {
    struct Case {
        const char* setting;
        std::optional<ui::TitleBarAction> action;
    };
    // The one-way maximize words fall back to a full Maximize. Matching is by exact case, so
    // "minimize" is known and "Minimize" is not.
    const Case cases[] = {
        {"toggle-maximize", ui::TitleBarAction::Maximize},
        {"toggle-maximize-horizontally", ui::TitleBarAction::Maximize},
        {"toggle-maximize-vertically", ui::TitleBarAction::Maximize},
        {"minimize", ui::TitleBarAction::Minimize},
        {"none", ui::TitleBarAction::Nothing},
        {"lower", ui::TitleBarAction::Nothing},
        {"menu", ui::TitleBarAction::Nothing},
        {"", std::nullopt},
        {"Minimize", std::nullopt},
        {"shade", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(title_bar_action_of(c.setting), c.action) << c.setting;
}

// An X keycode is the evdev code plus 8, and the result is a USB HID usage with the keyboard page
// 0x07 in its upper half. Keycode 38 is evdev 30, the A key, whose usage is 0x04, hence 0x70004.
// Each row is checked in both directions, so a change to the table that breaks the way back fails
// here too.
TEST(PhysicalKeys, XKeycodesAreEvdevCodesPlusEightAsHidUsages) {
    struct Case {
        std::uint32_t x_keycode;
        std::uint64_t physical;
        const char* key;
    };
    // Letters go by their place on the keyboard, not by what the layout types. HID puts 0 after 9,
    // so keycodes 10 to 19 run from 0x7001E to 0x70027. Control and Super are exchanged on
    // purpose: keycode 37, left Ctrl, reports 0x700E3, the usage of the left GUI key, and keycode
    // 133, left Super, reports 0x700E0, that of left Control.
    const Case cases[] = {
        {9, 0x70029, "escape"},        {10, 0x7001E, "1"},          {19, 0x70027, "0"},
        {22, 0x7002A, "backspace"},    {23, 0x7002B, "tab"},        {24, 0x70014, "q"},
        {36, 0x70028, "enter"},        {37, 0x700E3, "left ctrl: command"},  {38, 0x70004, "a"},
        {50, 0x700E1, "left shift"},   {52, 0x7001D, "z"},          {54, 0x70006, "c"},
        {62, 0x700E5, "right shift"},  {64, 0x700E2, "left alt"},   {65, 0x7002C, "space"},
        {67, 0x7003A, "F1"},           {96, 0x70045, "F12"},        {104, 0x70058, "keypad enter"},
        {105, 0x700E7, "right ctrl"},  {108, 0x700E6, "right alt"}, {110, 0x7004A, "home"},
        {111, 0x70052, "up"},          {113, 0x70050, "left"},      {114, 0x7004F, "right"},
        {116, 0x70051, "down"},        {119, 0x7004C, "delete"},    {133, 0x700E0, "left super: control"},
        {134, 0x700E4, "right super"}, {135, 0x70065, "menu"},      {94, 0x70064, "ISO extra key"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(physical_key_of(c.x_keycode), c.physical) << c.key;
        EXPECT_EQ(x_keycode_of(c.physical), c.x_keycode) << c.key;
    }
}

// A keycode without a usage still needs a stable identity, so it becomes gtk_plane plus the
// keycode, and taking the plane off again gives the keycode back.
TEST(PhysicalKeys, KeysNoTableNamesStayDistinctAndRoundTrip) {
    for (std::uint32_t keycode : {8u, 93u, 200u, 255u}) {
        EXPECT_EQ(physical_key_of(keycode), gtk_plane + keycode);
        EXPECT_EQ(x_keycode_of(gtk_plane + keycode), keycode);
    }
    // The way back must refuse codes that no key of this keyboard can have: a usage in the HID
    // page that no keycode maps to, and an offset in the GTK plane far above 255, the greatest X
    // keycode.
    EXPECT_EQ(x_keycode_of(0x70000), std::nullopt);
    EXPECT_EQ(x_keycode_of(gtk_plane + 4096), std::nullopt);
}

// X keycodes run from 8 to 255, and the loop takes them all. Were two of them to share a usage,
// x_keycode_of could give back only one of the two, and the program could not tell the keys apart.
// The insertion reports false at the second of such a pair, which names the keycode that clashed.
TEST(PhysicalKeys, NoTwoKeycodesShareAUsage) {
    std::set<std::uint64_t> seen;
    for (std::uint32_t keycode = 8; keycode < 256; ++keycode) {
        EXPECT_TRUE(seen.insert(physical_key_of(keycode)).second) << keycode;
    }
}

// A key that types a character is known by that character's Unicode code point in lower case, so
// Shift does not change which key it is: GDK_KEY_a and GDK_KEY_A both give 0x61. Keys without a
// character take fixed codes in higher planes, and a keysym that neither rule covers goes to
// gtk_plane plus the keysym.
TEST(LogicalKeys, CharactersInLowerCaseAndNamedKeysInTheirPlanes) {
    struct Case {
        std::uint32_t keysym;
        std::uint64_t logical;
        const char* key;
    };
    // Cyrillic shows that keysyms are converted and not just passed on, as its older keysyms are
    // not code points. Shift with Tab arrives as ISO_Left_Tab and must still be Tab. Keypad keys
    // keep apart from the main ones: keypad 5 is 0x200000200 plus 0x35, the code of '5'. The left
    // Control and Super keysyms are exchanged just as their keycodes are.
    const Case cases[] = {
        {GDK_KEY_a, 'a', "a"},
        {GDK_KEY_A, 'a', "shifted A"},
        {GDK_KEY_Z, 'z', "shifted Z"},
        {GDK_KEY_1, '1', "1"},
        {GDK_KEY_exclam, '!', "!"},
        {GDK_KEY_space, 0x20, "space"},
        {GDK_KEY_eacute, 0xE9, "é"},
        {GDK_KEY_Eacute, 0xE9, "É"},
        {GDK_KEY_Cyrillic_ka, 0x43A, "к"},
        {GDK_KEY_Return, 0x10000000d, "return"},
        {GDK_KEY_Escape, 0x10000001b, "escape"},
        {GDK_KEY_BackSpace, 0x100000008, "backspace"},
        {GDK_KEY_Tab, 0x100000009, "tab"},
        {GDK_KEY_ISO_Left_Tab, 0x100000009, "shift tab"},
        {GDK_KEY_Delete, 0x10000007f, "delete"},
        {GDK_KEY_Left, 0x100000302, "left"},
        {GDK_KEY_Up, 0x100000304, "up"},
        {GDK_KEY_Home, 0x100000306, "home"},
        {GDK_KEY_F1, 0x100000801, "F1"},
        {GDK_KEY_F12, 0x10000080c, "F12"},
        {GDK_KEY_Control_L, 0x200000106, "left control: the command key"},
        {GDK_KEY_Shift_R, 0x200000103, "right shift"},
        {GDK_KEY_Alt_L, 0x200000104, "left alt"},
        {GDK_KEY_Super_L, 0x200000100, "left super: the control key"},
        {GDK_KEY_KP_Enter, 0x20000020d, "keypad enter"},
        {GDK_KEY_KP_5, 0x200000235, "keypad 5"},
        {GDK_KEY_dead_acute, gtk_plane + GDK_KEY_dead_acute, "dead acute"},
    };
    for (const auto& c : cases) EXPECT_EQ(logical_key_of_keysym(c.keysym), c.logical) << c.key;
}

// Unlike the logical key, the typed character keeps its case, so GDK_KEY_A gives "A". Return,
// Backspace, Escape and Delete have control characters of their own, but these must not reach the
// program as text. A dead key gives nothing by itself, since it only takes part in the character
// that a later key completes.
TEST(KeyCharacters, PrintableKeysTypeTheirCharacterControlsNone) {
    struct Case {
        std::uint32_t keysym;
        std::optional<std::string> character;
    };
    const Case cases[] = {
        {GDK_KEY_a, "a"},
        {GDK_KEY_A, "A"},
        {GDK_KEY_space, " "},
        {GDK_KEY_eacute, "é"},
        {GDK_KEY_EuroSign, "€"},
        {GDK_KEY_Return, std::nullopt},
        {GDK_KEY_BackSpace, std::nullopt},
        {GDK_KEY_Escape, std::nullopt},
        {GDK_KEY_Delete, std::nullopt},
        {GDK_KEY_Left, std::nullopt},
        {GDK_KEY_Shift_L, std::nullopt},
        {GDK_KEY_dead_acute, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(character_of_keysym(c.keysym), c.character) << c.keysym;
}

// The state in an X key event is that from before the event, so a modifier's own press is not yet
// in it and its release still is. The conversion therefore corrects the state with the key itself:
// left Shift going down with state 0 gives shift, and going up with GDK_SHIFT_MASK gives nothing.
TEST(KeyModifiers, StateAsHeldWithTheModifierKeyItself) {
    struct Case {
        std::uint32_t state;
        std::uint64_t physical;
        bool down;
        ui::KeyModifiers held;
        const char* what;
    };
    // Ctrl is held as meta and Super as control, in line with the exchanged key codes. Super may
    // come as GDK_SUPER_MASK or as GDK_MOD4_MASK, and either counts. Correcting for the key itself
    // leaves the other modifiers as they are: Alt going down with Ctrl held gives alt and meta.
    const Case cases[] = {
        {0, 0x70004, true, {}, "a alone"},
        {GDK_SHIFT_MASK, 0x70004, true, {.shift = true}, "shift a"},
        {GDK_CONTROL_MASK, 0x70006, true, {.meta = true}, "ctrl c: command c"},
        {GDK_MOD1_MASK, 0x70004, true, {.alt = true}, "alt a"},
        {GDK_SUPER_MASK, 0x70004, true, {.control = true}, "super a: control a"},
        {GDK_MOD4_MASK, 0x70004, true, {.control = true}, "mod4 a: control a"},
        {GDK_CONTROL_MASK | GDK_SHIFT_MASK, 0x7001D, false, {.shift = true, .meta = true}, "up of ctrl shift z"},
        {0, 0x700E1, true, {.shift = true}, "left shift down"},
        {GDK_SHIFT_MASK, 0x700E1, false, {}, "left shift up"},
        {GDK_CONTROL_MASK, 0x700E7, false, {}, "right ctrl up (the program's right meta)"},
        {0, 0x700E3, true, {.meta = true}, "left ctrl down (the program's left meta)"},
        {GDK_MOD4_MASK, 0x700E0, false, {}, "left super up (the program's left control)"},
        {GDK_CONTROL_MASK, 0x700E2, true, {.alt = true, .meta = true}, "alt down with ctrl held"},
        {GDK_LOCK_MASK | GDK_MOD2_MASK, 0x70004, true, {}, "caps and num lock are no modifiers"},
    };
    for (const auto& c : cases) EXPECT_EQ(modifiers_of_state(c.state, c.physical, c.down), c.held) << c.what;
}

// The program's command key is Ctrl here: one table takes each modifier key of this desktop to the
// program's and back, and menus show the program's shortcuts with the keys that choose them.
TEST(KeyModifiers, EachModifierOfTheDesktopStandsForOneOfTheProgramsBothWays) {
    // Each row follows one modifier through all the conversions, so the key events, the held state
    // and the menu labels cannot come to disagree about it.
    struct Case {
        const char* desktop;
        std::uint32_t x_left;            // the keycodes of this keyboard's keys
        std::uint32_t x_right;
        std::uint32_t keysym_left;
        std::uint64_t program_physical;  // the program's left key
        std::uint64_t program_logical;
        ui::MenuShortcut shortcut;       // a shortcut of the program with that modifier
        std::uint32_t accelerator;       // what the menu shows it with
    };
    // The flags of a shortcut after its letter stand in the order meta, control, alt, shift. The
    // Ctrl row thus sets the first flag and the Super row the second.
    const Case cases[] = {
        {"Ctrl", 37, 105, GDK_KEY_Control_L, 0x700E3, 0x200000106, {'b', true, false, false, false}, GDK_CONTROL_MASK},
        {"Super", 133, 134, GDK_KEY_Super_L, 0x700E0, 0x200000100, {'b', false, true, false, false}, GDK_SUPER_MASK},
        {"Alt", 64, 108, GDK_KEY_Alt_L, 0x700E2, 0x200000104, {'b', false, false, true, false}, GDK_MOD1_MASK},
        {"Shift", 50, 62, GDK_KEY_Shift_L, 0x700E1, 0x200000102, {'b', false, false, false, true}, GDK_SHIFT_MASK},
    };
    // The rows are matched to modifier_keys by index, so both must have the same length and order.
    // The assertion ends the test before the loop could read past the shorter one.
    ASSERT_EQ(std::size(modifier_keys), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const auto& key = modifier_keys[i];
        EXPECT_STREQ(key.desktop_name, c.desktop);
        // Key events to the program.
        std::uint64_t physical = physical_key_of(c.x_left);
        EXPECT_EQ(physical, c.program_physical) << c.desktop;
        // HID lists the four right-hand modifiers straight after the four left-hand ones in the
        // same order, so right is left plus 4: 0x700E3 becomes 0x700E7 for Ctrl.
        EXPECT_EQ(physical_key_of(c.x_right), c.program_physical + 4) << c.desktop;
        EXPECT_EQ(logical_key_of_keysym(c.keysym_left), c.program_logical) << c.desktop;
        // 0x70005 is the B key, which is no modifier, so what is held comes from the mask alone.
        ui::KeyModifiers held = modifiers_of_state(key.desktop_mask, 0x70005, true);
        ui::MenuShortcut as_shortcut{'b', held.meta, held.control, held.alt, held.shift};
        EXPECT_EQ(as_shortcut, c.shortcut) << c.desktop << " held";
        // Pressing the modifier with an empty state must give the same result as holding it
        // through the mask.
        EXPECT_EQ(modifiers_of_state(0, physical, true), held) << c.desktop << " pressed";
        // And back: the program's keys are this keyboard's keys, and its shortcuts show with them.
        EXPECT_EQ(x_keycode_of(c.program_physical), c.x_left) << c.desktop;
        // The exchange has to undo itself, because the same function serves both directions.
        EXPECT_EQ(swap_modifier_codes(swap_modifier_codes(c.program_logical)), c.program_logical) << c.desktop;
        EXPECT_EQ(desktop_mask_of(c.shortcut), c.accelerator) << c.desktop;
        // GTK allocates the label and the caller frees it. A failed EXPECT does not leave the loop
        // body, so the g_free below is still reached.
        gchar* label = gtk_accelerator_get_label(GDK_KEY_b, GdkModifierType(c.accelerator));
        EXPECT_EQ(std::string(label), std::string(c.desktop) + "+B") << c.desktop;
        g_free(label);
    }
}

// The desktop gives one work area for all monitors together, in pixels, and each screen gets the
// part that overlaps its own monitor. Positions and sizes are then divided by the scale.
TEST(Screens, MonitorsWithTheirPartOfTheWorkArea) {
    const MonitorPixels left{101, 0, 0, 1280, 800};
    const MonitorPixels right{102, 1280, 0, 1920, 1080};
    struct Case {
        std::vector<MonitorPixels> monitors;
        std::optional<RectPixels> work_area;
        int scale;
        std::vector<ui::Screen> screens;
        const char* what;
    };
    // Over two monitors the area spans y from 30 to 1080. The left monitor ends at 800 and keeps a
    // height of 770, the right one keeps 1050. Without an area, or with one that misses the
    // monitor, the whole monitor counts as usable. At scale 2 the origin 1280 becomes 640 and the
    // usable height 1040 becomes 520.
    const Case cases[] = {
        {{}, std::nullopt, 1, {}, "no monitor"},
        {{left}, std::nullopt, 1, {{101, {{0, 0}, {1280, 800}}, {{0, 0}, {1280, 800}}}}, "no work area"},
        {{left},
         RectPixels{0, 24, 1280, 776},
         1,
         {{101, {{0, 0}, {1280, 800}}, {{0, 24}, {1280, 776}}}},
         "a panel at the top"},
        {{left, right},
         RectPixels{0, 30, 3200, 1050},
         1,
         {{101, {{0, 0}, {1280, 800}}, {{0, 30}, {1280, 770}}}, {102, {{1280, 0}, {1920, 1080}}, {{1280, 30}, {1920, 1050}}}},
         "one work area over two monitors"},
        {{left},
         RectPixels{2000, 0, 100, 100},
         1,
         {{101, {{0, 0}, {1280, 800}}, {{0, 0}, {1280, 800}}}},
         "a work area beside the monitor"},
        {{right},
         RectPixels{1280, 0, 1920, 1040},
         2,
         {{102, {{640, 0}, {960, 540}}, {{640, 0}, {960, 520}}}},
         "scale 2"},
    };
    for (const auto& c : cases) EXPECT_EQ(screens_of(c.monitors, c.work_area, c.scale), c.screens) << c.what;
}

// A window's frame is given by its left, top, right and bottom edges, a screen's by origin and
// size.
TEST(Screens, AFrameIsOnTheScreenThatHoldsItsCentre) {
    ui::Screen left, right;
    left.id = 1;
    left.frame = {{0, 0}, {1280, 800}};
    right.id = 2;
    right.frame = {{1280, 0}, {1920, 1080}};
    const std::vector<ui::Screen> screens{left, right};
    struct Case {
        ui::Frame frame;
        std::optional<ui::ScreenId> screen;
        const char* what;
    };
    // A screen holds its left edge but not its right one, so a centre on the border has one owner:
    // the frame from 1180 to 1380 has its centre at 1280, where the second screen begins. A centre
    // outside every screen gives none, not the nearest.
    const Case cases[] = {
        {{100, 100, 500, 400}, 1, "inside the first"},
        {{1000, 100, 1800, 400}, 2, "across both, its centre on the second"},
        {{1180, 0, 1380, 100}, 2, "its centre on the edge between them"},
        {{100, 900, 300, 1000}, std::nullopt, "below the first"},
        {{-400, -300, -100, -100}, std::nullopt, "off every screen"},
    };
    for (const auto& c : cases) {
        auto under = screen_under(screens, c.frame);
        EXPECT_EQ(under ? std::optional(under->id) : std::nullopt, c.screen) << c.what;
    }
    EXPECT_EQ(screen_under({}, {0, 0, 10, 10}), std::nullopt);
}

// Builds an editing value with the offsets counted in UTF-16 units, in which the emoji in the
// cases below takes two. The selection runs from base to extent, and equal values are a plain
// caret.
ui::EditingValue field(std::string text, std::int32_t base, std::int32_t extent, std::int32_t composing_start = -1,
                       std::int32_t composing_end = -1) {
    ui::EditingValue value;
    value.text = std::move(text);
    value.selection_base = base;
    value.selection_extent = extent;
    value.composing_start = composing_start;
    value.composing_end = composing_end;
    return value;
}

// The result is the whole new value, or nullopt when the key has nothing to edit. Caret keys
// differ from deleting ones at the limits: Left at the start gives back an unchanged value, while
// Backspace there gives nullopt.
TEST(TextEditing, StandardKeysOfATextField) {
    constexpr std::uint64_t backspace = 0x100000008, del = 0x10000007f, left = 0x100000302, right = 0x100000303,
                            home = 0x100000306, end = 0x100000305, letter = 'a';
    struct Case {
        ui::EditingValue before;
        std::uint64_t logical;
        bool shift;
        std::optional<ui::EditingValue> after;
        const char* what;
    };
    // With Shift the base stays and only the extent moves, so the selection has a direction, and
    // the expected value must carry that flag to compare equal.
    auto selected = [](ui::EditingValue value) {
        value.selection_is_directional = true;
        return value;
    };
    // Deleting and moving take whole characters, so Backspace at 3 in "a😀" removes both units and
    // leaves the caret at 1. With a selection, Backspace removes just that, and Left without Shift
    // goes to its start without a further step: 1 to 3 becomes 1, not 2.
    const Case cases[] = {
        {field("abc", 3, 3), backspace, false, field("ab", 2, 2), "backspace at the end"},
        {field("abc", 0, 0), backspace, false, std::nullopt, "backspace at the start"},
        {field("a😀", 3, 3), backspace, false, field("a", 1, 1), "backspace over two units"},
        {field("abcd", 1, 3), backspace, false, field("ad", 1, 1), "backspace of a selection"},
        {field("abc", 1, 1), del, false, field("ac", 1, 1), "delete"},
        {field("abc", 3, 3), del, false, std::nullopt, "delete at the end"},
        {field("abc", 2, 2), left, false, field("abc", 1, 1), "left"},
        {field("abc", 0, 0), left, false, field("abc", 0, 0), "left at the start"},
        {field("abc", 1, 3), left, false, field("abc", 1, 1), "left ends a selection at its start"},
        {field("abc", 2, 2), left, true, selected(field("abc", 2, 1)), "shift left selects"},
        {field("a😀b", 1, 1), right, false, field("a😀b", 3, 3), "right over two units"},
        {field("abc", 1, 1), home, false, field("abc", 0, 0), "home"},
        {field("abc", 1, 1), end, true, selected(field("abc", 1, 3)), "shift end selects"},
        {field("abc", 1, 1), letter, false, std::nullopt, "a letter is no editing key"},
    };
    for (const auto& c : cases) EXPECT_EQ(editing::edited_by_key(c.before, c.logical, c.shift), c.after) << c.what;
}

}  // namespace
}  // namespace gtk_desktop
