/*
 * Gives ToWindow messages their encode, decode, debug and comparison functions by forwarding to
 * templates, and adds a menu check to decoding. A decoded menu bar or context menu goes through
 * menu_fault, which walks the flat entry list as the nested menu it describes and reports the
 * first limit exceeded.
 */
#include "to_window.h"

#include <algorithm>
#include <unordered_map>

#include "menu_limits.h"

namespace vessa_window_messages {

// The explicit <ToWindow> picks the template; a plain call would choose this overload again and
// recurse without end. debug_form and wire_equal below do the same.
tl::expected<Bytes, WireError> encode(const ToWindow& message) { return encode<ToWindow>(message); }

tl::expected<ToWindow, WireError> decode_to_window(std::span<const std::uint8_t> bytes) {
    auto message = decode<ToWindow>(bytes);
    if (!message) return message;
    // Points into `message`, and stays null for messages without a menu, which skip the check.
    const std::vector<MenuEntry>* entries = nullptr;
    if (const auto* bar = std::get_if<to_window::SetMenuBar>(&*message)) entries = &bar->entries;
    if (const auto* menu = std::get_if<to_window::ShowContextMenu>(&*message)) entries = &menu->entries;
    if (entries != nullptr) {
        if (auto fault = menu_fault(*entries)) return tl::unexpected(*fault);
    }
    return message;
}

std::optional<WireError> menu_fault(const std::vector<MenuEntry>& entries) {
    // The entries of each parent, in list order.
    std::vector<std::size_t> top;
    // Keyed by parent id, not by entry: two submenus with one id share these children, and the
    // walk counts them once under each.
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> children;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].parent) {
            children[*entries[i].parent].push_back(i);
        } else {
            top.push_back(i);
        }
    }
    static const std::vector<std::size_t> none;
    // The walk of the building, with a stack of its own: one level per open submenu.
    struct Level {
        const std::vector<std::size_t>* entries;
        std::size_t next = 0;
    };
    std::vector<Level> levels{{&top}};
    std::vector<std::uint32_t> ancestors;  // the id of each open submenu
    std::size_t built = 0;
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.entries->size()) {
            levels.pop_back();
            // The top level has no submenu id, so `ancestors` is one shorter than `levels` and
            // already empty when the last level goes.
            if (!ancestors.empty()) ancestors.pop_back();
            continue;
        }
        const MenuEntry& entry = entries[(*level.entries)[level.next++]];
        bool submenu = std::holds_alternative<menu_entry_kind::Submenu>(entry.kind);
        // A submenu of an open submenu's id is built as nothing.
        if (submenu && std::find(ancestors.begin(), ancestors.end(), entry.id) != ancestors.end()) continue;
        if (++built > max_menu_entries) return WireError::MenuTooLarge;
        if (!submenu) continue;
        // levels.size() includes the top level: with a limit of 3, a submenu on the third level
        // opens and one on the fourth is refused, even if it is empty.
        if (levels.size() > max_menu_depth) return WireError::MenuTooDeep;
        auto found = children.find(entry.id);
        ancestors.push_back(entry.id);
        // The push may move the elements and leave `level` dangling, so the loop takes that
        // reference afresh each time.
        levels.push_back({found == children.end() ? &none : &found->second});
    }
    return std::nullopt;
}

std::string debug_form(const ToWindow& message) { return debug_form<ToWindow>(message); }

bool wire_equal(const ToWindow& a, const ToWindow& b) { return wire_equal<ToWindow>(a, b); }

}  // namespace vessa_window_messages
