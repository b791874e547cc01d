#pragma once

// Menus: the program's flat lists of menu entries as the platform's nested menus, for the menu bar
// and context menus alike.

#include <cstdint>
#include <optional>
#include <vector>

#include "service_records.h"
#include "ui/menus.h"

namespace vessa_program_window::logic {

// The tree that the entries' parent links describe, in list order within each menu. The
// conversion always ends: a submenu that repeats the id of a submenu enclosing it is left out,
// and so is every entry whose parent is not a submenu reached from the top.
std::vector<ui::MenuEntry> platform_menu(const std::vector<vessa_window_messages::MenuEntry>& entries);

// The converted entries whose parent is `parent` (absent: the top level), with `ancestors` the
// ids of the submenus that enclose them.
std::vector<ui::MenuEntry> entries_in(const std::vector<vessa_window_messages::MenuEntry>& entries,
                                      std::optional<std::uint32_t> parent, std::vector<std::uint32_t>& ancestors);

// One shared image as the platform copies it.
ui::Image platform_image(const vessa_window_messages::Image& image);

}  // namespace vessa_program_window::logic
