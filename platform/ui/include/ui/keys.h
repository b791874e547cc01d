#pragma once

// Key data as the platform delivers it, and the hardware keyboard's state.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ui {

enum class KeyEventType { Down, Up, Repeat };

// The kinds of devices a key can come from, in the platform's order (codes 0 to 4).
enum class KeyDeviceType : std::uint8_t { Keyboard, Directional, Gamepad, Joystick, Hdmi };

// The modifier keys held when a key happened (the left or the right one of each), as the platform
// saw them then: what a shortcut is matched against, whatever happened to the keys since.
struct KeyModifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool meta = false;
    friend bool operator==(const KeyModifiers&, const KeyModifiers&) = default;
};

struct KeyData {
    std::chrono::nanoseconds timestamp{0};  // since an arbitrary start, as the platform counts
    KeyEventType type = KeyEventType::Down;
    std::uint8_t device_type = 0;
    std::uint64_t physical = 0;
    std::uint64_t logical = 0;
    std::optional<std::string> character;
    bool synthesized = false;
    KeyModifiers modifiers;
    friend bool operator==(const KeyData&, const KeyData&) = default;
};

// Physical codes of the modifier keys (USB HID usage page 7).
inline constexpr std::uint64_t first_modifier_physical = 0x700E0;
inline constexpr std::uint64_t last_modifier_physical = 0x700E7;

// The modifiers that a set of pressed physical keys holds.
template <typename Physicals>
KeyModifiers modifiers_of(const Physicals& pressed) {
    KeyModifiers held;
    for (std::uint64_t physical : pressed) {
        if (physical < first_modifier_physical || physical > last_modifier_physical) continue;
        // Control, shift, alt, meta on the left (0xE0 to 0xE3), then on the right (0xE4 to 0xE7).
        switch ((physical - first_modifier_physical) % 4) {
            case 0: held.control = true; break;
            case 1: held.shift = true; break;
            case 2: held.alt = true; break;
            default: held.meta = true; break;
        }
    }
    return held;
}

// The hardware keyboard: which physical keys are down, and what the current layout makes of a
// physical key. The keys are down as the key events delivered so far to the application left
// them, never ahead of what it has heard.
class Keyboard {
public:
    virtual ~Keyboard() = default;
    [[nodiscard]] virtual std::vector<std::uint64_t> pressed_physical_keys() const = 0;
    [[nodiscard]] virtual std::optional<std::uint64_t> logical_key_of(std::uint64_t physical) const = 0;
};

}  // namespace ui
