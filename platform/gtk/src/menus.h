#pragma once

// Menus on the GTK desktop: the platform's menu entries made into GTK menu items, shared by the
// menu bar (a GtkMenuBar at the top of every program window, kept in step with the last
// `set_menu_bar`) and by context menus. Items show their shortcut as GTK shows accelerators; a
// shortcut is matched against the modifiers held when its key was pressed, as the key data
// carries them. The provided items are this desktop's standard ones, doing their standard work
// on the window whose menu they are in (the key window for a shortcut). Main thread only.

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ui/keys.h"
#include "ui/menus.h"
#include "ui/view.h"

namespace gtk_desktop {

class Desktop;

// A key and modifiers as GTK writes accelerators.
struct Accelerator {
    guint key = 0;
    GdkModifierType modifiers = GdkModifierType(0);
    friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// The GDK key of a logical key value; nothing for one that no GDK key stands for.
std::optional<guint> gdk_key_of(std::uint64_t logical);
// How a shortcut is shown: control as Ctrl, alt as Alt, shift as Shift and meta as Super (the key
// that the key data calls meta on this desktop).
std::optional<Accelerator> accelerator_of(const ui::MenuShortcut& shortcut);

// This desktop's shortcut of a provided item, if it has one (Ctrl+Z for undo, Ctrl+Q for quit...).
std::optional<ui::MenuShortcut> standard_shortcut(ui::ProvidedMenuItem item);
// The label of a provided item; nothing for the items that this desktop has no use for (the
// services menu, hiding the other applications), which are left out.
std::optional<std::string> provided_label(ui::ProvidedMenuItem item, const std::string& app_name);

// What choosing an entry means: the program's item (its id) or a provided item.
using Chosen = std::variant<std::uint32_t, ui::ProvidedMenuItem>;

// The enabled item that a key chooses among `entries` (submenus searched in order, disabled
// submenus skipped): the program's item whose shortcut is the key with exactly the modifiers held
// at the press, or else the provided item whose standard shortcut it is.
std::optional<Chosen> key_choice(const std::vector<ui::MenuEntry>& entries, const ui::KeyData& key);

// Fills `shell` with items for `entries`; `chosen` hears each choice as its item is activated
// (inside GTK's signal: whatever may replace the menu waits for a later turn). A submenu's items
// are built when it is about to open (its item is selected), so that a huge menu costs only what
// is opened of it.
void fill_menu(GtkMenuShell* shell, const std::vector<ui::MenuEntry>& entries,
               std::function<void(const Chosen&)> chosen);

// Builds the items of `item`'s submenu if they are not built yet, as selecting the item does.
void fill_submenu(GtkMenuItem* item);

// Does a provided item's standard work for the view's window (or the application).
void perform_provided(Desktop& desktop, ui::ProvidedMenuItem item, std::optional<ui::ViewId> view);

// The menu bar service (made by make_menu_bar in services.h).
class DesktopMenuBar final : public ui::MenuBar {
public:
    explicit DesktopMenuBar(Desktop& desktop);
    ~DesktopMenuBar() override;

    DesktopMenuBar(const DesktopMenuBar&) = delete;
    DesktopMenuBar& operator=(const DesktopMenuBar&) = delete;

    void set_menu_bar(const std::vector<ui::MenuEntry>& entries) override;
    bool perform_key_equivalent(const ui::KeyData& key) override;

private:
    void show_in(ui::ViewId view);
    void choose(ui::ViewId view, const Chosen& chosen);

    Desktop& desktop_;
    std::uint64_t watch_ = 0;
    std::optional<std::vector<ui::MenuEntry>> entries_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace gtk_desktop
