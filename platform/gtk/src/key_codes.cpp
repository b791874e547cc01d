#include "key_codes.h"

#include <gdk/gdk.h>
#include <gdk/gdkkeysyms.h>

#include <utility>

namespace gtk_desktop {

namespace {

// X keycodes are evdev codes plus 8.
constexpr std::uint32_t evdev_offset = 8;

// The kernel's evdev codes and the HID usages of the same keys.
constexpr std::pair<std::uint32_t, std::uint64_t> evdev_usages[] = {
    {1, 0x70029},    // escape
    {2, 0x7001E},    {3, 0x7001F},  {4, 0x70020},  {5, 0x70021},  {6, 0x70022},  // 1 to 5
    {7, 0x70023},    {8, 0x70024},  {9, 0x70025},  {10, 0x70026}, {11, 0x70027},  // 6 to 0
    {12, 0x7002D},   // minus
    {13, 0x7002E},   // equal
    {14, 0x7002A},   // backspace
    {15, 0x7002B},   // tab
    {16, 0x70014},   {17, 0x7001A}, {18, 0x70008}, {19, 0x70015}, {20, 0x70017},  // q w e r t
    {21, 0x7001C},   {22, 0x70018}, {23, 0x7000C}, {24, 0x70012}, {25, 0x70013},  // y u i o p
    {26, 0x7002F},   // bracket left
    {27, 0x70030},   // bracket right
    {28, 0x70028},   // enter
    {29, 0x700E0},   // control left
    {30, 0x70004},   {31, 0x70016}, {32, 0x70007}, {33, 0x70009}, {34, 0x7000A},  // a s d f g
    {35, 0x7000B},   {36, 0x7000D}, {37, 0x7000E}, {38, 0x7000F},                 // h j k l
    {39, 0x70033},   // semicolon
    {40, 0x70034},   // quote
    {41, 0x70035},   // backquote
    {42, 0x700E1},   // shift left
    {43, 0x70031},   // backslash
    {44, 0x7001D},   {45, 0x7001B}, {46, 0x70006}, {47, 0x70019}, {48, 0x70005},  // z x c v b
    {49, 0x70011},   {50, 0x70010},                                              // n m
    {51, 0x70036},   // comma
    {52, 0x70037},   // period
    {53, 0x70038},   // slash
    {54, 0x700E5},   // shift right
    {55, 0x70055},   // numpad multiply
    {56, 0x700E2},   // alt left
    {57, 0x7002C},   // space
    {58, 0x70039},   // caps lock
    {59, 0x7003A},   {60, 0x7003B}, {61, 0x7003C}, {62, 0x7003D}, {63, 0x7003E},  // F1 to F5
    {64, 0x7003F},   {65, 0x70040}, {66, 0x70041}, {67, 0x70042}, {68, 0x70043},  // F6 to F10
    {69, 0x70053},   // num lock
    {70, 0x70047},   // scroll lock
    {71, 0x7005F},   {72, 0x70060}, {73, 0x70061},  // numpad 7 8 9
    {74, 0x70056},   // numpad subtract
    {75, 0x7005C},   {76, 0x7005D}, {77, 0x7005E},  // numpad 4 5 6
    {78, 0x70057},   // numpad add
    {79, 0x70059},   {80, 0x7005A}, {81, 0x7005B},  // numpad 1 2 3
    {82, 0x70062},   // numpad 0
    {83, 0x70063},   // numpad decimal
    {86, 0x70064},   // the key beside left shift on ISO keyboards
    {87, 0x70044},   {88, 0x70045},  // F11 F12
    {96, 0x70058},   // numpad enter
    {97, 0x700E4},   // control right
    {98, 0x70054},   // numpad divide
    {99, 0x70046},   // print screen
    {100, 0x700E6},  // alt right
    {102, 0x7004A},  // home
    {103, 0x70052},  // arrow up
    {104, 0x7004B},  // page up
    {105, 0x70050},  // arrow left
    {106, 0x7004F},  // arrow right
    {107, 0x7004D},  // end
    {108, 0x70051},  // arrow down
    {109, 0x7004E},  // page down
    {110, 0x70049},  // insert
    {111, 0x7004C},  // delete
    {119, 0x70048},  // pause
    {125, 0x700E3},  // meta left
    {126, 0x700E7},  // meta right
    {127, 0x70065},  // context menu
};

// Keysyms of keys that type nothing, and their logical keys.
constexpr std::pair<std::uint32_t, std::uint64_t> keysym_logicals[] = {
    {GDK_KEY_BackSpace, 0x100000008},
    {GDK_KEY_Tab, 0x100000009},
    {GDK_KEY_ISO_Left_Tab, 0x100000009},
    {GDK_KEY_Return, 0x10000000d},
    {GDK_KEY_Escape, 0x10000001b},
    {GDK_KEY_Delete, 0x10000007f},
    {GDK_KEY_Caps_Lock, 0x100000104},
    {GDK_KEY_Num_Lock, 0x10000010a},
    {GDK_KEY_Scroll_Lock, 0x10000010c},
    {GDK_KEY_Down, 0x100000301},
    {GDK_KEY_Left, 0x100000302},
    {GDK_KEY_Right, 0x100000303},
    {GDK_KEY_Up, 0x100000304},
    {GDK_KEY_End, 0x100000305},
    {GDK_KEY_Home, 0x100000306},
    {GDK_KEY_Page_Down, 0x100000307},
    {GDK_KEY_Page_Up, 0x100000308},
    {GDK_KEY_Insert, 0x100000407},
    {GDK_KEY_Menu, 0x100000505},
    {GDK_KEY_Pause, 0x100000509},
    {GDK_KEY_Print, 0x100000608},
    {GDK_KEY_F1, 0x100000801},
    {GDK_KEY_F2, 0x100000802},
    {GDK_KEY_F3, 0x100000803},
    {GDK_KEY_F4, 0x100000804},
    {GDK_KEY_F5, 0x100000805},
    {GDK_KEY_F6, 0x100000806},
    {GDK_KEY_F7, 0x100000807},
    {GDK_KEY_F8, 0x100000808},
    {GDK_KEY_F9, 0x100000809},
    {GDK_KEY_F10, 0x10000080a},
    {GDK_KEY_F11, 0x10000080b},
    {GDK_KEY_F12, 0x10000080c},
    {GDK_KEY_Control_L, 0x200000100},
    {GDK_KEY_Control_R, 0x200000101},
    {GDK_KEY_Shift_L, 0x200000102},
    {GDK_KEY_Shift_R, 0x200000103},
    {GDK_KEY_Alt_L, 0x200000104},
    {GDK_KEY_Alt_R, 0x200000105},
    {GDK_KEY_ISO_Level3_Shift, 0x200000105},  // AltGr
    {GDK_KEY_Meta_L, 0x200000106},
    {GDK_KEY_Meta_R, 0x200000107},
    {GDK_KEY_Super_L, 0x200000106},
    {GDK_KEY_Super_R, 0x200000107},
    {GDK_KEY_KP_Enter, 0x20000020d},
    {GDK_KEY_KP_Multiply, 0x20000022a},
    {GDK_KEY_KP_Add, 0x20000022b},
    {GDK_KEY_KP_Subtract, 0x20000022d},
    {GDK_KEY_KP_Decimal, 0x20000022e},
    {GDK_KEY_KP_Divide, 0x20000022f},
    {GDK_KEY_KP_0, 0x200000230},
    {GDK_KEY_KP_1, 0x200000231},
    {GDK_KEY_KP_2, 0x200000232},
    {GDK_KEY_KP_3, 0x200000233},
    {GDK_KEY_KP_4, 0x200000234},
    {GDK_KEY_KP_5, 0x200000235},
    {GDK_KEY_KP_6, 0x200000236},
    {GDK_KEY_KP_7, 0x200000237},
    {GDK_KEY_KP_8, 0x200000238},
    {GDK_KEY_KP_9, 0x200000239},
    // Without num lock the keypad's keys move the caret.
    {GDK_KEY_KP_Home, 0x100000306},
    {GDK_KEY_KP_End, 0x100000305},
    {GDK_KEY_KP_Left, 0x100000302},
    {GDK_KEY_KP_Right, 0x100000303},
    {GDK_KEY_KP_Up, 0x100000304},
    {GDK_KEY_KP_Down, 0x100000301},
};

// The logical keys of the modifier keys, as the physical usage of the left or right one names them.
std::uint64_t logical_of_modifier(std::uint64_t physical) {
    switch (physical) {
        case 0x700E0: return 0x200000100;  // control
        case 0x700E4: return 0x200000101;
        case 0x700E1: return 0x200000102;  // shift
        case 0x700E5: return 0x200000103;
        case 0x700E2: return 0x200000104;  // alt
        case 0x700E6: return 0x200000105;
        case 0x700E3: return 0x200000106;  // meta
        case 0x700E7: return 0x200000107;
        default: return 0;
    }
}

}  // namespace

const ModifierKey modifier_keys[4] = {
    {"Ctrl", GDK_CONTROL_MASK, GDK_CONTROL_MASK, 0x700E0, 0x700E4, 0x700E3, 0x700E7, &ui::KeyModifiers::meta,
     &ui::MenuShortcut::meta},
    // X reports Super as Mod4; GDK's own Super and Meta bits stand for it where GDK adds them.
    {"Super", GDK_SUPER_MASK, GDK_SUPER_MASK | GDK_MOD4_MASK | GDK_META_MASK, 0x700E3, 0x700E7, 0x700E0, 0x700E4,
     &ui::KeyModifiers::control, &ui::MenuShortcut::control},
    {"Alt", GDK_MOD1_MASK, GDK_MOD1_MASK, 0x700E2, 0x700E6, 0x700E2, 0x700E6, &ui::KeyModifiers::alt,
     &ui::MenuShortcut::alt},
    {"Shift", GDK_SHIFT_MASK, GDK_SHIFT_MASK, 0x700E1, 0x700E5, 0x700E1, 0x700E5, &ui::KeyModifiers::shift,
     &ui::MenuShortcut::shift},
};

std::uint64_t swap_modifier_codes(std::uint64_t code) {
    for (const auto& key : modifier_keys) {
        for (auto [desktop, program] :
             {std::pair{key.desktop_left, key.program_left}, std::pair{key.desktop_right, key.program_right}}) {
            if (code == desktop) return program;
            if (code == logical_of_modifier(desktop)) return logical_of_modifier(program);
        }
    }
    return code;
}

std::uint32_t desktop_mask_of(const ui::MenuShortcut& shortcut) {
    std::uint32_t mask = 0;
    for (const auto& key : modifier_keys) {
        if (shortcut.*key.shortcut) mask |= key.accelerator_mask;
    }
    return mask;
}

std::uint64_t physical_key_of(std::uint32_t x_keycode) {
    if (x_keycode >= evdev_offset) {
        for (const auto& [evdev, usage] : evdev_usages) {
            if (evdev + evdev_offset == x_keycode) return swap_modifier_codes(usage);
        }
    }
    return gtk_plane + x_keycode;
}

std::optional<std::uint32_t> x_keycode_of(std::uint64_t physical) {
    physical = swap_modifier_codes(physical);
    for (const auto& [evdev, usage] : evdev_usages) {
        if (usage == physical) return evdev + evdev_offset;
    }
    if (physical > gtk_plane && physical <= gtk_plane + 255) return static_cast<std::uint32_t>(physical - gtk_plane);
    return std::nullopt;
}

std::uint64_t logical_key_of_keysym(std::uint32_t keysym) {
    for (const auto& [sym, logical] : keysym_logicals) {
        if (sym == keysym) return swap_modifier_codes(logical);
    }
    std::uint32_t character = gdk_keyval_to_unicode(gdk_keyval_to_lower(keysym));
    if (character >= 0x20 && character != 0x7f) return character;
    return gtk_plane + keysym;
}

std::optional<std::string> character_of_keysym(std::uint32_t keysym) {
    std::uint32_t character = gdk_keyval_to_unicode(keysym);
    if (character < 0x20 || character == 0x7f || (character >= 0x80 && character < 0xa0)) return std::nullopt;
    char text[8] = {};
    int length = g_unichar_to_utf8(character, text);
    return std::string(text, static_cast<std::size_t>(length));
}

ui::KeyModifiers modifiers_of_state(std::uint32_t state, std::uint64_t physical, bool down) {
    ui::KeyModifiers held;
    for (const auto& key : modifier_keys) {
        held.*key.held = (state & key.desktop_mask) != 0;
        // `physical` is the program's code of the key.
        if (physical == key.program_left || physical == key.program_right) held.*key.held = down;
    }
    return held;
}

}  // namespace gtk_desktop
