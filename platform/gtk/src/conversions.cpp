/*
 * Turns cursor kinds into CSS cursor names and a title bar setting's text into an action, by fixed
 * tables that keep no state between calls. The two lookups are independent and differ on unknown
 * input: the cursor one falls back to a usable name, while the setting one returns nothing and
 * leaves the choice to the caller.
 */
#include "conversions.h"

#include <array>
#include <utility>

namespace gtk_desktop {

// The returned view points at a string literal, so it stays valid for the whole run and its data
// ends in a null.
std::string_view css_cursor_name(ui::SystemCursor cursor) {
    using C = ui::SystemCursor;
    // There is no default label, so compilers that check enum switches can report a newly added
    // cursor that has no name here.
    switch (cursor) {
        case C::None: return "none";
        case C::Basic: return "default";
        case C::Click: return "pointer";
        case C::Forbidden: return "not-allowed";
        case C::Wait: return "wait";
        case C::Progress: return "progress";
        case C::ContextMenu: return "context-menu";
        case C::Help: return "help";
        case C::Text: return "text";
        case C::VerticalText: return "vertical-text";
        case C::Cell: return "cell";
        case C::Precise: return "crosshair";
        case C::Move: return "move";
        case C::Grab: return "grab";
        case C::Grabbing: return "grabbing";
        case C::NoDrop: return "no-drop";
        case C::Alias: return "alias";
        case C::Copy: return "copy";
        // No CSS cursor says "this goes away when dropped"; dropping is forbidden there.
        case C::Disappearing: return "no-drop";
        case C::AllScroll: return "all-scroll";
        case C::ResizeLeftRight: return "ew-resize";
        case C::ResizeUpDown: return "ns-resize";
        case C::ResizeUpLeftDownRight: return "nwse-resize";
        case C::ResizeUpRightDownLeft: return "nesw-resize";
        case C::ResizeUp: return "n-resize";
        case C::ResizeDown: return "s-resize";
        case C::ResizeLeft: return "w-resize";
        case C::ResizeRight: return "e-resize";
        case C::ResizeUpLeft: return "nw-resize";
        case C::ResizeUpRight: return "ne-resize";
        case C::ResizeDownLeft: return "sw-resize";
        case C::ResizeDownRight: return "se-resize";
        case C::ResizeColumn: return "col-resize";
        case C::ResizeRow: return "row-resize";
        case C::ZoomIn: return "zoom-in";
        case C::ZoomOut: return "zoom-out";
    }
    // Reached only by a value that matches no case, such as an integer cast to the enum.
    return "default";
}

std::optional<ui::TitleBarAction> title_bar_action_of(std::string_view setting) {
    // Keep the count equal to the rows: a larger one would add entries with an empty name, which
    // an empty setting would match.
    static constexpr std::array<std::pair<std::string_view, ui::TitleBarAction>, 7> actions{{
        {"toggle-maximize", ui::TitleBarAction::Maximize},
        {"toggle-maximize-horizontally", ui::TitleBarAction::Maximize},
        {"toggle-maximize-vertically", ui::TitleBarAction::Maximize},
        {"minimize", ui::TitleBarAction::Minimize},
        // Lowering the window or opening its menu neither zooms nor minimises it.
        {"lower", ui::TitleBarAction::Nothing},
        {"menu", ui::TitleBarAction::Nothing},
        {"none", ui::TitleBarAction::Nothing},
    }};
    // Names must match whole and in the same case: "toggle-maximize-vertically" passes over the
    // first two rows and gives Maximize at the third, while "Minimize" matches none.
    for (const auto& [name, action] : actions) {
        if (name == setting) return action;
    }
    return std::nullopt;
}

}  // namespace gtk_desktop
