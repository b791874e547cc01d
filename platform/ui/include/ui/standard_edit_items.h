#pragma once

// The standard Edit menu that every platform provides: its items in menu order, each acting on
// what the key window's focused widget edits (the shell's edit action), with its title and the
// key of its standard shortcut under the platform's command key.

#include <array>
#include <cstdint>
#include <optional>

#include "ui/menus.h"

namespace ui {

struct StandardEditItem {
    ProvidedMenuItem item;
    const char* title;
    std::uint64_t key;  // the shortcut's logical key, held with the command key; 0: no shortcut
    bool shift;         // the shortcut holds shift too
};

inline constexpr std::array<StandardEditItem, 7> standard_edit_items{{
    {ProvidedMenuItem::Undo, "Undo", 'z', false},
    {ProvidedMenuItem::Redo, "Redo", 'z', true},
    {ProvidedMenuItem::Cut, "Cut", 'x', false},
    {ProvidedMenuItem::Copy, "Copy", 'c', false},
    {ProvidedMenuItem::Paste, "Paste", 'v', false},
    {ProvidedMenuItem::SelectAll, "Select All", 'a', false},
    {ProvidedMenuItem::Delete, "Delete", 0, false},
}};

// The item among the standard Edit items; nothing for any other provided item.
constexpr const StandardEditItem* standard_edit_item(ProvidedMenuItem item) {
    for (const auto& edit : standard_edit_items) {
        if (edit.item == item) return &edit;
    }
    return nullptr;
}

// The item's standard shortcut with the platform's command key: meta where the keyboard has a
// command key, control elsewhere. Nothing for an item without one.
constexpr std::optional<MenuShortcut> standard_edit_shortcut(ProvidedMenuItem item, bool command_is_meta) {
    const auto* edit = standard_edit_item(item);
    if (edit == nullptr || edit->key == 0) return std::nullopt;
    return MenuShortcut{edit->key, command_is_meta, !command_is_meta, false, edit->shift};
}

}  // namespace ui
