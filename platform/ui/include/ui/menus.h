#pragma once

// Menus: the application's menu bar and context menus over a view.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ui/geometry.h"
#include "ui/keys.h"
#include "ui/one_shot.h"
#include "ui/view.h"

namespace ui {

// Standard items whose actions the platform supplies.
enum class ProvidedMenuItem {
    About,
    Services,
    Hide,
    HideOthers,
    ShowAll,
    Quit,
    Minimize,
    Zoom,
    ToggleFullScreen,
    BringAllToFront,
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    SelectAll,
    Delete,
};

enum class MenuCheck { Plain, Checkbox, Radio };

struct MenuShortcut {
    std::uint64_t logical = 0;
    bool meta = false;
    bool control = false;
    bool alt = false;
    bool shift = false;
    friend bool operator==(const MenuShortcut&, const MenuShortcut&) = default;
};

struct MenuEntry;

struct MenuSubmenu {
    std::uint32_t id = 0;
    std::string label;
    bool enabled = true;
    std::vector<MenuEntry> children;
    friend bool operator==(const MenuSubmenu&, const MenuSubmenu&) = default;
};

struct MenuItem {
    std::uint32_t id = 0;
    std::string label;
    bool enabled = true;
    MenuCheck check = MenuCheck::Plain;
    std::uint8_t state = 0;  // a checkbox's off, on or mixed; a radio item's selected flag; 0
    std::optional<MenuShortcut> shortcut;
    std::optional<Image> icon;
    friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

struct MenuProvided {
    std::uint32_t id = 0;
    ProvidedMenuItem item = ProvidedMenuItem::About;
    bool enabled = true;
    friend bool operator==(const MenuProvided&, const MenuProvided&) = default;
};

struct MenuSeparator {
    std::uint32_t id = 0;
    friend bool operator==(const MenuSeparator&, const MenuSeparator&) = default;
};

struct MenuEntry {
    std::variant<MenuSubmenu, MenuItem, MenuProvided, MenuSeparator> kind;
    friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

// The application's menu bar. A chosen item reaches the application's menu-choice handler.
class MenuBar {
public:
    virtual ~MenuBar() = default;
    // Replaces the whole menu bar; the entries are only read during the call.
    virtual void set_menu_bar(const std::vector<MenuEntry>& entries) = 0;
    // Offers a key that nothing else handled; true when a menu item took it as its shortcut.
    virtual bool perform_key_equivalent(const KeyData& key) = 0;
};

class ContextMenus {
public:
    virtual ~ContextMenus() = default;
    // Opens a menu in the view at `at` (logical points). Nothing when no menu was shown;
    // otherwise the answer: the chosen entry's id, or nothing when the menu closed unchosen.
    virtual std::optional<OneShotReceiver<std::optional<std::uint32_t>>> open(ViewId view, Point at,
                                                                              const std::vector<MenuEntry>& entries) = 0;
};

}  // namespace ui
