#pragma once

// Keys as X reports them, in the framework's codes. A physical key is a USB HID usage (page 7,
// 0x700xx) made from the X keycode, which on Linux is the kernel's evdev code plus 8; a logical
// key is the character the key types (lower case) or, for keys that type none, a code of the
// unprintable plane (0x1_0000_0000 + n) or, for keys with a left and a right one, of the synonym
// plane (0x2_0000_0000 + n). Codes nobody assigned stay distinct in a plane of their own.

#include <cstdint>
#include <optional>
#include <string>

#include "ui/keys.h"

namespace gtk_desktop {

// The plane of X keycodes and keysyms that no table names.
inline constexpr std::uint64_t gtk_plane = 0x1700000000;

// The HID usage of an X keycode; the GTK plane when it has none.
std::uint64_t physical_key_of(std::uint32_t x_keycode);
// The X keycode of a HID usage; nothing when no key of this keyboard has it.
std::optional<std::uint32_t> x_keycode_of(std::uint64_t physical);

// The logical key of a keysym (as GDK gives it, with the layout's level already chosen).
std::uint64_t logical_key_of_keysym(std::uint32_t keysym);

// The text a keysym types: a printable character in UTF-8, or nothing for controls.
std::optional<std::string> character_of_keysym(std::uint32_t keysym);

// The modifiers that X's state held when the key happened, corrected for the key itself when it
// is a modifier (X reports the state before the key's own change): pressing left shift holds
// shift, releasing it does not.
ui::KeyModifiers modifiers_of_state(std::uint32_t state, std::uint64_t physical, bool down);

}  // namespace gtk_desktop
