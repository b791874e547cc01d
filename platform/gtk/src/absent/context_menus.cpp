// Stands in while the desktop has no context menus of its own: the platform offers none.

#include "services.h"

namespace gtk_desktop {

std::unique_ptr<ui::ContextMenus> make_context_menus(Desktop&) { return nullptr; }

}  // namespace gtk_desktop
