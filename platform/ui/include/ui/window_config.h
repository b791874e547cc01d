#pragma once

// How a window is to be opened: every setting the platform applies when it opens one.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ui/geometry.h"

namespace ui {

enum class WindowLevel { Normal, AlwaysOnTop, AlwaysOnBottom };
enum class WindowBackground { Solid, Transparent, Blurred, Glass };

// The title bar of a macOS window: the standard one, or hidden with the given height.
struct MacosTitleBar {
    struct Standard {
        friend bool operator==(const Standard&, const Standard&) = default;
    };
    struct Hidden {
        double height = 0;
        friend bool operator==(const Hidden&, const Hidden&) = default;
    };
    std::variant<Standard, Hidden> style;
    friend bool operator==(const MacosTitleBar&, const MacosTitleBar&) = default;
};

// How Microsoft Windows relaunches a pinned application.
struct WindowsRelaunch {
    std::string command;
    std::string display_name;
    std::optional<std::vector<unsigned char>> icon;
    std::int64_t icon_index = 0;
    friend bool operator==(const WindowsRelaunch&, const WindowsRelaunch&) = default;
};

// Settings only Microsoft Windows reads; empty elsewhere.
struct WindowsConfig {
    std::optional<std::string> app_user_model_id;
    std::optional<WindowsRelaunch> relaunch;
    friend bool operator==(const WindowsConfig&, const WindowsConfig&) = default;
};

struct WindowConfig {
    std::string title;
    Size size{900, 600};  // the content size
    std::optional<Point> position;  // absent: the platform places the window
    bool decorations = true;
    bool resizable = true;
    bool all_desktops = false;
    bool shadow = true;
    bool visible = true;
    WindowLevel level = WindowLevel::Normal;
    WindowBackground background = WindowBackground::Solid;
    MacosTitleBar macos_title_bar;
    std::optional<Image> icon;
    WindowsConfig windows;
    std::optional<std::string> restoration;  // what a restored window was, as its owner wrote it
    // Whether the window shows the application's menu bar, on a desktop that puts menus in windows.
    bool menu_bar = true;
    friend bool operator==(const WindowConfig&, const WindowConfig&) = default;
};

}  // namespace ui
