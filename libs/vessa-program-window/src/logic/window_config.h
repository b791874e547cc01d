#pragma once

// The platform's window configuration of a program window: what Vessa asked for, with what it
// left open filled from the program's face.

#include <optional>

#include "link.h"
#include "shared_records.h"
#include "ui/window_config.h"

namespace vessa_program_window::logic {

// The size of a window whose config names none.
inline constexpr ui::Size default_window_size{900, 600};

ui::WindowConfig window_config_of(const vessa_window_messages::WindowConfig& config, const ProgramFace& face);

// The settings only Microsoft Windows reads: empty without an identity.
ui::WindowsConfig windows_config_of(const std::optional<ProgramIdentity>& identity);

}  // namespace vessa_program_window::logic
