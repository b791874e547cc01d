/*
 * Builds the platform's window configuration from the one in the request, taking the title, icon
 * and Windows identity from the program's face where they apply. The enum helpers map value by
 * value, so neither side depends on the other's numbering. Sizes and positions are copied as they
 * come; ViewWindows fits them to the desktop's limits beforehand.
 */
#include "logic/window_config.h"

#include <variant>

namespace vessa_program_window::logic {
namespace {

namespace messages = vessa_window_messages;

// The last enumerator breaks to the final return, which gives the function a result on each path.
// Without a default label, a compiler that checks switches can point out an enumerator added
// later. background_of is built the same way.
ui::WindowLevel level_of(messages::WindowLevel level) {
    switch (level) {
        case messages::WindowLevel::Normal: return ui::WindowLevel::Normal;
        case messages::WindowLevel::AlwaysOnTop: return ui::WindowLevel::AlwaysOnTop;
        case messages::WindowLevel::AlwaysOnBottom: break;
    }
    return ui::WindowLevel::AlwaysOnBottom;
}

ui::WindowBackground background_of(messages::WindowBackground background) {
    switch (background) {
        case messages::WindowBackground::Solid: return ui::WindowBackground::Solid;
        case messages::WindowBackground::Transparent: return ui::WindowBackground::Transparent;
        case messages::WindowBackground::Blurred: return ui::WindowBackground::Blurred;
        case messages::WindowBackground::Glass: break;
    }
    return ui::WindowBackground::Glass;
}

// Hidden carries its value across; whatever else the variant holds becomes Standard.
ui::MacosTitleBar title_bar_of(const messages::MacosTitleBar& title_bar) {
    if (const auto* hidden = std::get_if<messages::macos_title_bar::Hidden>(&title_bar)) {
        return {ui::MacosTitleBar::Hidden{hidden->value}};
    }
    return {ui::MacosTitleBar::Standard{}};
}

}  // namespace

ui::WindowConfig window_config_of(const messages::WindowConfig& config, const ProgramFace& face) {
    ui::WindowConfig out;
    // An empty title counts as none given, so the window then bears the program's name.
    out.title = config.title.empty() ? face.name : config.title;
    out.size = config.size ? ui::Size{config.size->width, config.size->height} : default_window_size;
    // Without a position the field stays unset and the choice of place is left to the platform.
    if (config.position) out.position = ui::Point{config.position->x, config.position->y};
    out.decorations = config.decorations;
    out.resizable = config.resizable;
    out.all_desktops = config.all_desktops;
    out.shadow = config.shadow;
    out.visible = config.visible;
    out.level = level_of(config.level);
    out.background = background_of(config.background);
    out.macos_title_bar = title_bar_of(config.macos_title_bar);
    if (face.image) out.icon = *face.image;
    out.windows = windows_config_of(face.identity);
    // No restoration goes into the configuration; the string that identifies the window is handed
    // to request_view separately.
    out.restoration = std::nullopt;
    return out;
}

ui::WindowsConfig windows_config_of(const std::optional<ProgramIdentity>& identity) {
    ui::WindowsConfig out;
    if (!identity) return out;
    out.app_user_model_id = identity->id;
    // An identity may come without relaunch details; the window then has just its application id.
    if (identity->relaunch) {
        const auto& relaunch = *identity->relaunch;
        out.relaunch = ui::WindowsRelaunch{relaunch.command, relaunch.display_name, relaunch.icon, relaunch.icon_index};
    }
    return out;
}

}  // namespace vessa_program_window::logic
