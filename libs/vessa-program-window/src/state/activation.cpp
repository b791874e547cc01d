/*
 * Asks the platform for its application control at each call and activates it when there is one.
 */
#include "state/activation.h"

namespace vessa_program_window::state {

void activate_application(ui::Platform& platform) {
    if (auto* control = platform.app_control()) control->activate();
}

}  // namespace vessa_program_window::state
