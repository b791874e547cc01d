#pragma once

// Keys as X reports them, in the framework's codes. A physical key is a USB HID usage (page 7,
// 0x700xx) made from the X keycode, which on Linux is the kernel's evdev code plus 8; a logical
// key is the character the key types (lower case) or, for keys that type none, a code of the
// unprintable plane (0x1_0000_0000 + n) or, for keys with a left and a right one, of the synonym
// plane (0x2_0000_0000 + n). Codes nobody assigned stay distinct in a plane of their own.
//
// The program names its shortcuts' modifier "command" (the framework's meta), as on a keyboard
// with a command key. On this desktop that modifier is Ctrl, as GTK's Primary modifier is, so the
// modifier keys reach the program through one table, both ways (`modifier_keys`):
//
//   this desktop        the program hears      a menu shortcut of the program shows as
//   Ctrl                meta (command)         Ctrl+
//   Super               control                Super+
//   Alt                 alt                    Alt+
//   Shift               shift                  Shift+
//
// Physical and logical codes of the modifier keys follow it too: the left Ctrl key is the
// program's left meta key, the left Super key its left control key. What the wire carries is the
// framework's keys as ever; only which key of this keyboard stands for which changes.

#include <cstdint>
#include <optional>
#include <string>

#include "ui/keys.h"
#include "ui/menus.h"

namespace gtk_desktop {

// The plane of X keycodes and keysyms that no table names.
inline constexpr std::uint64_t gtk_plane = 0x1700000000;

// One modifier of the program and the key that stands for it on this desktop.
struct ModifierKey {
    const char* desktop_name;           // as GTK shows it in an accelerator
    std::uint32_t accelerator_mask;     // the GDK bit of it that accelerators show by that name
    std::uint32_t desktop_mask;         // the GDK state bits that hold it in key events
    std::uint64_t desktop_left;         // the HID usages of this keyboard's keys
    std::uint64_t desktop_right;
    std::uint64_t program_left;         // the HID usages the program hears for them
    std::uint64_t program_right;
    bool ui::KeyModifiers::*held;       // the program's modifier
    bool ui::MenuShortcut::*shortcut;   // the same, in a menu shortcut
};
extern const ModifierKey modifier_keys[4];

// A code of the program's for a code of this desktop's, and the other way (the mapping swaps
// codes, so it is its own inverse): physical usages and logical keys of the modifier keys; every
// other code stays as it is.
std::uint64_t swap_modifier_codes(std::uint64_t code);

// The GDK state bits of the desktop's keys that a menu shortcut of the program asks for.
std::uint32_t desktop_mask_of(const ui::MenuShortcut& shortcut);

// The HID usage of an X keycode, as the program hears it; the GTK plane when it has none.
std::uint64_t physical_key_of(std::uint32_t x_keycode);
// The X keycode of a HID usage; nothing when no key of this keyboard has it.
std::optional<std::uint32_t> x_keycode_of(std::uint64_t physical);

// The logical key of a keysym (as GDK gives it, with the layout's level already chosen), as the
// program hears it.
std::uint64_t logical_key_of_keysym(std::uint32_t keysym);

// The text a keysym types: a printable character in UTF-8, or nothing for controls.
std::optional<std::string> character_of_keysym(std::uint32_t keysym);

// The modifiers that X's state held when the key happened, corrected for the key itself when it
// is a modifier (X reports the state before the key's own change): pressing left shift holds
// shift, releasing it does not.
ui::KeyModifiers modifiers_of_state(std::uint32_t state, std::uint64_t physical, bool down);

}  // namespace gtk_desktop
