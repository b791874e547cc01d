#pragma once

// The program's menus: the application's menu bar and context menus that pop up at a point in one
// of the program's windows, both from Vessa's flat lists of entries. A choice in the menu bar goes
// to Vessa as it happens; each context menu is answered once, with the choice or with none.
// Main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "connection.h"
#include "service_records.h"
#include "state/view_windows.h"
#include "ui/app.h"

namespace vessa_window {

// What Vessa's ShowContextMenu asks for: `at` in physical pixels of the window's view.
struct AskedContextMenu {
    std::vector<vessa_window_messages::MenuEntry> entries;
    std::uint64_t menu = 0;
    std::uint64_t window = 0;
    std::array<double, 2> at{};
};

// From now on every choice in the menu bar goes to Vessa through `connection`; the handler
// installed before is replaced.
void send_menu_choices(ui::App& app, std::shared_ptr<Connection> connection);

// Replaces the application's menu bar; without one on this platform, a warning and nothing else.
void show_menu_bar(ui::App& app, const std::vector<vessa_window_messages::MenuEntry>& entries);

// Pops up the menu in the window; answered at once, with no choice, when the window is not shown,
// the platform has no context menus, or it showed none.
void open_context_menu(ui::App& app, const ui::Entity<vessa_program_window::state::ViewWindows>& view_windows,
                       const std::shared_ptr<Connection>& connection, AskedContextMenu asked);

}  // namespace vessa_window
