#pragma once

// Bringing the application to the front, where the platform can.

#include "ui/platform.h"

namespace vessa_program_window::state {

// Activates the application through the platform's application control; nothing on a platform
// without one. Main thread only.
void activate_application(ui::Platform& platform);

}  // namespace vessa_program_window::state
