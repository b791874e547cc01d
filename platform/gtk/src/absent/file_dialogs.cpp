// Stands in while the desktop has no file dialogs of its own: the platform offers none.

#include "services.h"

namespace gtk_desktop {

std::unique_ptr<ui::FileDialogs> make_file_dialogs(Desktop&) { return nullptr; }

}  // namespace gtk_desktop
