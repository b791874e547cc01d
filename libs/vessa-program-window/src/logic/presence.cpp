/*
 * Takes a window's standing from its handle at opening, and later rereads just the two flags the
 * handle answers for, so that focus and hiding survive each reread.
 */
#include "logic/presence.h"

namespace vessa_program_window::logic {

WindowStanding WindowStanding::opened(bool visible, const ui::WindowHandle& window) {
    return {.focused = visible, .hidden = !visible, .minimized = window.is_minimized(), .occluded = window.is_occluded()};
}

void WindowStanding::read_window(const ui::WindowHandle& window) {
    minimized = window.is_minimized();
    occluded = window.is_occluded();
}

}  // namespace vessa_program_window::logic
