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

struct KeyData {
    std::chrono::nanoseconds timestamp{0};  // since an arbitrary start, as the platform counts
    KeyEventType type = KeyEventType::Down;
    std::uint8_t device_type = 0;
    std::uint64_t physical = 0;
    std::uint64_t logical = 0;
    std::optional<std::string> character;
    bool synthesized = false;
    friend bool operator==(const KeyData&, const KeyData&) = default;
};

// Physical codes of the modifier keys (USB HID usage page 7).
inline constexpr std::uint64_t first_modifier_physical = 0x700E0;
inline constexpr std::uint64_t last_modifier_physical = 0x700E7;

// The hardware keyboard: which physical keys are down, and what the current layout makes of a
// physical key.
class Keyboard {
public:
    virtual ~Keyboard() = default;
    [[nodiscard]] virtual std::vector<std::uint64_t> pressed_physical_keys() const = 0;
    [[nodiscard]] virtual std::optional<std::uint64_t> logical_key_of(std::uint64_t physical) const = 0;
};

}  // namespace ui
