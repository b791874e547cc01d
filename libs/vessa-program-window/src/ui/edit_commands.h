#pragma once

// The framework's text-editing intents, when they reach a program's canvas (from the menu bar or
// its shortcuts), become the program's edit reports: nothing is edited in this process.

#include <memory>

#include "link.h"
#include "ui/actions.h"

namespace vessa_program_window::ui_windows {

// Copy, cut, paste, undo, redo, select all and delete (either way), each reported through `link`.
ui::ActionTable edit_actions(std::shared_ptr<ViewLink> link);

}  // namespace vessa_program_window::ui_windows
