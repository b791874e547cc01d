// Stands in while the desktop has no notifications of its own: the platform offers none.

#include "services.h"

namespace gtk_desktop {

std::unique_ptr<ui::Notifications> make_notifications(Desktop&) { return nullptr; }

}  // namespace gtk_desktop
