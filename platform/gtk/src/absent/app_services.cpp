// Stands in while the desktop has no app services of its own: the platform offers none.

#include "services.h"

namespace gtk_desktop {

std::unique_ptr<ui::AppControl> make_app_control(Desktop&) { return nullptr; }

}  // namespace gtk_desktop
