/*
 * Turns a platform key event into the program's record, and picks the held modifiers out of all
 * pressed keys. The `held_modifiers` that takes a keyboard passes its pressed keys and layout
 * look-up to the other one, which depends on no keyboard and works on any list.
 */
#include "logic/keys.h"

#include <algorithm>

#include "logic/pointer.h"

namespace vessa_program_window::logic {

namespace messages = vessa_window_messages;

messages::KeyEvent translated(const ui::KeyEvent& event) {
    messages::KeyEvent out;
    out.timestamp = timestamp_of(event.timestamp);
    // The limit keeps the cast within the known device types: 2 stays 2, while 7 is sent as 4.
    out.device_type = static_cast<messages::KeyDeviceType>(std::min<std::uint8_t>(event.device_type, 4));
    out.physical = event.physical;
    out.logical = event.logical;
    // A field that a case does not set keeps the default of the program's record.
    switch (event.type) {
        case ui::KeyEventType::Down:
            out.kind = messages::KeyKind::Down;
            out.character = event.character;
            out.synthesized = event.synthesized;
            break;
        case ui::KeyEventType::Up:
            out.kind = messages::KeyKind::Up;
            out.synthesized = event.synthesized;
            break;
        case ui::KeyEventType::Repeat:
            out.kind = messages::KeyKind::Repeat;
            out.character = event.character;
            break;
    }
    return out;
}

HeldModifiers held_modifiers(const std::vector<std::uint64_t>& pressed,
                             const std::function<std::optional<std::uint64_t>(std::uint64_t)>& layout) {
    HeldModifiers held;
    for (std::uint64_t physical : pressed) {
        // Both ends belong to the range. Other keys are skipped before the layout is asked about
        // them.
        if (physical < ui::first_modifier_physical || physical > ui::last_modifier_physical) continue;
        if (auto logical = layout(physical)) held.emplace_back(physical, *logical);
    }
    return held;
}

HeldModifiers held_modifiers(const ui::HardwareKeyboard& keyboard) {
    return held_modifiers(keyboard.physical_keys_pressed(),
                          [&](std::uint64_t physical) { return keyboard.look_up_layout(physical); });
}

}  // namespace vessa_program_window::logic
