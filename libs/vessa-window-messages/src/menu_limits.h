#pragma once

// How far the menus that a service sends may go. They are built on the window process's main
// thread, whose stack holds each submenu while its entries are built: the reader of the messages
// that carry menus (SetMenuBar, ShowContextMenu) refuses, as unreadable, those that go further.

#include <cstddef>
#include <optional>
#include <vector>

#include "encoding.h"
#include "service_records.h"

namespace vessa_window_messages {

// More than any menu a person can use, few enough that a menu is built at once.
inline constexpr std::size_t max_menu_depth = 64;
inline constexpr std::size_t max_menu_entries = 65'536;

// What is wrong with the menus that `entries` make, built as the window process builds them
// (each entry inside every submenu whose id its parent names, a submenu never inside one of its
// own id): submenus nested more than `max_menu_depth` deep (MenuTooDeep), or more than
// `max_menu_entries` entries in all (MenuTooLarge, which repeated ids can make of a few dozen
// entries); nothing when they can be built.
[[nodiscard]] std::optional<WireError> menu_fault(const std::vector<MenuEntry>& entries);

}  // namespace vessa_window_messages
