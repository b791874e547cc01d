#pragma once

// The services of the desktop that have files of their own. Each is made once, when the platform
// is, with the desktop it serves (which outlives it); nothing where this desktop cannot offer it.

#include <memory>
#include <optional>
#include <string>

#include "ui/file_dialogs.h"
#include "ui/menus.h"
#include "ui/notifications.h"
#include "ui/platform.h"

namespace gtk_desktop {

class Desktop;

// The menu bar, shown in every program window (menus.cpp).
std::unique_ptr<ui::MenuBar> make_menu_bar(Desktop& desktop);
// Context menus at a point of a view (context_menus.cpp).
std::unique_ptr<ui::ContextMenus> make_context_menus(Desktop& desktop);
// File dialogs (file_dialogs.cpp).
std::unique_ptr<ui::FileDialogs> make_file_dialogs(Desktop& desktop);
// Notifications (notifications.cpp), without a bus where start-up found none (`bus_missing` says why).
std::unique_ptr<ui::Notifications> make_notifications(Desktop& desktop, std::optional<std::string> bus_missing);
// The application's activation and attention; it also hears the desktop's own ways of quitting
// the application and asks through Desktop::ask_to_exit (app_services.cpp).
std::unique_ptr<ui::AppControl> make_app_control(Desktop& desktop);

}  // namespace gtk_desktop
