// Stands in while the desktop has no menus of its own: the platform offers none.

#include "services.h"

namespace gtk_desktop {

std::unique_ptr<ui::MenuBar> make_menu_bar(Desktop&) { return nullptr; }

}  // namespace gtk_desktop
