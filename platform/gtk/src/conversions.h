#pragma once

// Conversions between the desktop's names and codes and the framework's, each a plain function
// with a table of its own.

#include <optional>
#include <string_view>

#include "ui/view.h"

namespace gtk_desktop {

// The CSS name of a system cursor, as cursor themes name their shapes.
std::string_view css_cursor_name(ui::SystemCursor cursor);

// What a double click on the title bar does, from GTK's setting "gtk-titlebar-double-click"
// ("toggle-maximize", "minimize", "none", ...); nothing for a value it cannot have.
std::optional<ui::TitleBarAction> title_bar_action_of(std::string_view setting);

}  // namespace gtk_desktop
