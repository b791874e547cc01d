#pragma once

// The program's key events from the platform's, and the modifier keys held at a pointer event.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "link.h"
#include "shared_records.h"
#include "ui/focus.h"

namespace vessa_program_window::logic {

// One platform key event as the program's: an up carries no character, a repeat is never
// synthesized, and a device type beyond the known ones is sent as the last.
vessa_window_messages::KeyEvent translated(const ui::KeyEvent& event);

// The pressed modifier keys (physical codes 0x700E0 to 0x700E7), each with the logical key the
// layout gives it; a modifier the layout gives nothing is left out.
HeldModifiers held_modifiers(const std::vector<std::uint64_t>& pressed,
                             const std::function<std::optional<std::uint64_t>(std::uint64_t)>& layout);
HeldModifiers held_modifiers(const ui::HardwareKeyboard& keyboard);

}  // namespace vessa_program_window::logic
