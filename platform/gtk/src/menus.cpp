/*
 * Turns the program's menu entries into GTK menu items, and a click or key press back into a
 * Chosen: the id of a program's item, or a provided item. fill_menu copies the entries and builds
 * the top level; each submenu is filled from that copy when its item is first selected. Key
 * presses do not need the widgets, since key_choice searches the entries themselves.
 * DesktopMenuBar keeps the current entries, gives each program window its own bar, and passes ids
 * to the shell and provided items to perform_provided. A click waits for a later turn of the
 * executor; a key equivalent does not.
 */
#include "menus.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "app_services.h"
#include "desktop.h"
#include "key_codes.h"
#include "services.h"
#include "ui/standard_edit_items.h"
#include "windows.h"

namespace gtk_desktop {

namespace {
// gdk_key_of splits here: lower values are taken as Unicode code points, the others are looked up
// in special_keys or in the range of function keys.
constexpr std::uint64_t special_plane = 0x100000000;
// Menu icons are drawn at the size of a menu's text.
constexpr int icon_size = 16;

// Special keys by their logical values (the plane above Unicode).
struct SpecialKey {
    std::uint64_t logical;
    guint key;
};
constexpr SpecialKey special_keys[] = {
    {0x100000008, GDK_KEY_BackSpace}, {0x100000009, GDK_KEY_Tab},     {0x10000000d, GDK_KEY_Return},
    {0x10000001b, GDK_KEY_Escape},    {0x10000007f, GDK_KEY_Delete},  {0x100000301, GDK_KEY_Down},
    {0x100000302, GDK_KEY_Left},      {0x100000303, GDK_KEY_Right},   {0x100000304, GDK_KEY_Up},
    {0x100000305, GDK_KEY_End},       {0x100000306, GDK_KEY_Home},    {0x100000307, GDK_KEY_Page_Down},
    {0x100000308, GDK_KEY_Page_Up},   {0x100000407, GDK_KEY_Insert},
};
constexpr std::uint64_t logical_f1 = 0x100000801;
constexpr std::uint64_t logical_f24 = 0x100000818;
constexpr std::uint64_t logical_delete = 0x10000007f;
constexpr std::uint64_t logical_f11 = 0x10000080b;

// Folds ASCII capitals only, so 'Q' (0x51) becomes 'q' (0x71) and every other code passes
// unchanged. Both sides of a comparison go through it, so the case in which either gives a letter
// does not matter.
std::uint64_t folded(std::uint64_t logical) {
    return logical >= 'A' && logical <= 'Z' ? logical - 'A' + 'a' : logical;
}

// All four modifiers must agree, the ones not held as well: with meta and shift held, Q does not
// match a shortcut of meta and Q.
bool same_shortcut(const ui::MenuShortcut& shortcut, const ui::KeyData& key) {
    const auto& held = key.modifiers;
    return folded(shortcut.logical) == folded(key.logical) && shortcut.meta == held.meta &&
           shortcut.control == held.control && shortcut.alt == held.alt && shortcut.shift == held.shift;
}

// Searches depth first in menu order, and the first enabled match wins. A disabled item is passed
// over and the search goes on, while a disabled submenu rules out everything below it. It reads
// the entries, not the widgets, so it also finds items of submenus that have not been built yet.
const ui::MenuItem* item_for_key(const std::vector<ui::MenuEntry>& entries, const ui::KeyData& key) {
    for (const auto& entry : entries) {
        if (const auto* submenu = std::get_if<ui::MenuSubmenu>(&entry.kind)) {
            if (!submenu->enabled) continue;
            if (const auto* item = item_for_key(submenu->children, key)) return item;
        } else if (const auto* item = std::get_if<ui::MenuItem>(&entry.kind)) {
            if (item->enabled && item->shortcut && same_shortcut(*item->shortcut, key)) return item;
        }
    }
    return nullptr;
}

// The same walk for provided items, whose shortcut comes from standard_shortcut because the entry
// itself carries none that is read here.
const ui::MenuProvided* provided_for_key(const std::vector<ui::MenuEntry>& entries, const ui::KeyData& key) {
    for (const auto& entry : entries) {
        if (const auto* submenu = std::get_if<ui::MenuSubmenu>(&entry.kind)) {
            if (!submenu->enabled) continue;
            if (const auto* provided = provided_for_key(submenu->children, key)) return provided;
        } else if (const auto* provided = std::get_if<ui::MenuProvided>(&entry.kind)) {
            auto shortcut = standard_shortcut(provided->item);
            if (provided->enabled && shortcut && same_shortcut(*shortcut, key)) return provided;
        }
    }
    return nullptr;
}

// The icon as GTK draws it; nothing for pixels that do not match the image's size. A template
// image is a shape: it takes the colour of the item's text, as the theme has it.
GdkPixbuf* pixbuf_of(const ui::Image& image, GtkWidget* item) {
    // The byte count must fit exactly, as GDK reads height rows of width * 4 bytes: a 2 by 2 image
    // needs 16. The limit of 4096 also keeps the casts to int below in range, with a row of at
    // most 16384 bytes.
    if (image.width == 0 || image.height == 0 || image.width > 4096 || image.height > 4096 ||
        image.rgba.size() != std::size_t{image.width} * image.height * 4) {
        return nullptr;
    }
    std::vector<unsigned char> pixels = image.rgba;
    // Only the three colour bytes of each pixel are replaced; the alpha byte holds the shape and
    // stays.
    if (image.template_image) {
        GdkRGBA colour{};
        GtkStyleContext* style = gtk_widget_get_style_context(item);
        gtk_style_context_get_color(style, gtk_style_context_get_state(style), &colour);
        // Rounds to the nearest step: 0.5 becomes 127.5 + 0.5, that is 128. The clamp comes first
        // because converting a value outside the byte's range would be undefined.
        auto channel = [](double value) { return static_cast<unsigned char>(std::clamp(value, 0.0, 1.0) * 255 + 0.5); };
        for (std::size_t at = 0; at + 3 < pixels.size(); at += 4) {
            pixels[at] = channel(colour.red);
            pixels[at + 1] = channel(colour.green);
            pixels[at + 2] = channel(colour.blue);
        }
    }
    // g_bytes_new copies the pixels and the pixbuf takes its own reference to the bytes, so the
    // local vector and this reference can both go.
    GBytes* bytes = g_bytes_new(pixels.data(), pixels.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                                  static_cast<int>(image.height), static_cast<int>(image.width * 4));
    g_bytes_unref(bytes);
    if (image.width == icon_size && image.height == icon_size) return pixbuf;
    // The longer side becomes 16 and the other keeps the proportion, for small images too: 64 by
    // 32 gives a scale of 0.25 and 16 by 8. A 100 by 1 image would come out 0 high, so each side
    // is at least 1.
    double scale = static_cast<double>(icon_size) / std::max(image.width, image.height);
    int width = std::max(1, static_cast<int>(image.width * scale + 0.5));
    int height = std::max(1, static_cast<int>(image.height * scale + 0.5));
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, width, height, GDK_INTERP_BILINEAR);
    g_object_unref(pixbuf);
    return scaled;
}

// What an item remembers: what choosing it means and, for a check item, the state the program
// gave it (GTK flips it on activation; the program's next menu says what it becomes).
struct ItemData {
    Chosen chosen;
    std::shared_ptr<std::function<void(const Chosen&)>> heard;
    // Empty for an item without a check mark, which has no state to restore.
    std::optional<bool> active;
    // Known only once the signal is connected, so connect fills it in afterwards.
    gulong handler = 0;
};

void on_activate(GtkMenuItem* item, gpointer data) {
    auto& self = *static_cast<ItemData*>(data);
    if (self.active && GTK_IS_CHECK_MENU_ITEM(item)) {
        // Setting the state emits "activate" again when it differs; unblocked, this handler would
        // run inside itself and report the choice twice.
        g_signal_handler_block(item, self.handler);
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), *self.active);
        g_signal_handler_unblock(item, self.handler);
    }
    auto heard = self.heard;  // the handler may drop the menu, and this item with it
    auto chosen = self.chosen;
    (*heard)(chosen);
}

// Gives the item a box with an optional icon and the label in place of GTK's plain label. The
// accelerator is only drawn here and no accelerator group is involved: presses are matched by
// key_choice.
GtkWidget* labelled_item(GtkWidget* item, const std::string& label, const std::optional<ui::Image>& icon,
                         std::optional<Accelerator> accelerator) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    if (icon) {
        if (GdkPixbuf* pixbuf = pixbuf_of(*icon, item)) {
            gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(pixbuf), FALSE, FALSE, 0);
            // The image widget keeps its own reference.
            g_object_unref(pixbuf);
        }
    }
    // Labels are the program's text as it stands: no mnemonics of GTK's.
    GtkWidget* text = gtk_accel_label_new(label.c_str());
    gtk_label_set_use_underline(GTK_LABEL(text), FALSE);
    gtk_label_set_xalign(GTK_LABEL(text), 0);
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(text), item);
    if (accelerator) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(text), accelerator->key, accelerator->modifiers);
    gtk_box_pack_start(GTK_BOX(box), text, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(item), box);
    return item;
}

// The handler owns its ItemData: GLib calls the delete function when the handler is disconnected,
// at the latest when the item goes.
void connect(GtkWidget* item, Chosen chosen, const std::shared_ptr<std::function<void(const Chosen&)>>& heard,
             std::optional<bool> active) {
    auto* data = new ItemData{std::move(chosen), heard, active, 0};
    data->handler = g_signal_connect_data(
        item, "activate", G_CALLBACK(on_activate), data, [](gpointer d, GClosure*) { delete static_cast<ItemData*>(d); },
        GConnectFlags(0));
}

using Entries = std::shared_ptr<const std::vector<ui::MenuEntry>>;

// A submenu's items still to build: its entries, kept alive by the whole menu's entries.
struct LaterItems {
    Entries menu;
    const std::vector<ui::MenuEntry>* children;
    std::shared_ptr<std::function<void(const Chosen&)>> heard;
};
constexpr const char* later_items_key = "vessa-later-items";

void fill(GtkMenuShell* shell, const std::vector<ui::MenuEntry>& entries, const Entries& menu,
          const std::shared_ptr<std::function<void(const Chosen&)>>& heard);

// Selecting an item builds its submenu's items before GTK's own handler pops the submenu up: a
// menu bar opens its menus at once, and a menu that fills while it shows is laid out at no height.
void select_built(GtkMenuItem* item) {
    fill_submenu(item);
    g_signal_chain_from_overridden_handler(item);
}

// Builds one level of the menu. A submenu gets an empty GtkMenu and a LaterItems record, from
// which fill_submenu calls back here for the next level.
void fill(GtkMenuShell* shell, const std::vector<ui::MenuEntry>& entries, const Entries& menu,
          const std::shared_ptr<std::function<void(const Chosen&)>>& heard) {
    const std::string app_name = application_name();
    for (const auto& entry : entries) {
        GtkWidget* widget = nullptr;
        if (const auto* submenu = std::get_if<ui::MenuSubmenu>(&entry.kind)) {
            widget = gtk_menu_item_new_with_label(submenu->label.c_str());
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), gtk_menu_new());
            // The delete function covers an item that goes without ever being selected; otherwise
            // fill_submenu takes the record over.
            g_object_set_data_full(G_OBJECT(widget), later_items_key, new LaterItems{menu, &submenu->children, heard},
                                   [](gpointer later) { delete static_cast<LaterItems*>(later); });
            gtk_widget_set_sensitive(widget, submenu->enabled);
        } else if (const auto* item = std::get_if<ui::MenuItem>(&entry.kind)) {
            std::optional<bool> active;
            if (item->check == ui::MenuCheck::Plain) {
                widget = gtk_menu_item_new();
            } else {
                widget = gtk_check_menu_item_new();
                auto* check = GTK_CHECK_MENU_ITEM(widget);
                // Radio items look the part, but only the program decides which one is on.
                gtk_check_menu_item_set_draw_as_radio(check, item->check == ui::MenuCheck::Radio);
                // A checkbox in state 2 is drawn as mixed and counts as not active, while a radio
                // item is active in any state but 0.
                bool mixed = item->check == ui::MenuCheck::Checkbox && item->state == 2;
                active = item->state == 1 || (item->check == ui::MenuCheck::Radio && item->state != 0);
                gtk_check_menu_item_set_inconsistent(check, mixed);
                // Done before connect, so the "activate" that this may emit is not heard as a
                // choice.
                gtk_check_menu_item_set_active(check, *active);
            }
            std::optional<Accelerator> accelerator;
            if (item->shortcut) accelerator = accelerator_of(*item->shortcut);
            labelled_item(widget, item->label, item->icon, accelerator);
            gtk_widget_set_sensitive(widget, item->enabled);
            connect(widget, item->id, heard, active);
        } else if (const auto* provided = std::get_if<ui::MenuProvided>(&entry.kind)) {
            auto label = provided_label(provided->item, app_name);
            // An item without a label on this desktop is left out of the menu.
            if (!label) continue;
            std::optional<Accelerator> accelerator;
            if (auto shortcut = standard_shortcut(provided->item)) accelerator = accelerator_of(*shortcut);
            widget = labelled_item(gtk_menu_item_new(), *label, std::nullopt, accelerator);
            gtk_widget_set_sensitive(widget, provided->enabled);
            connect(widget, provided->item, heard, std::nullopt);
        } else {
            widget = gtk_separator_menu_item_new();
        }
        gtk_widget_show_all(widget);
        gtk_menu_shell_append(shell, widget);
    }
}
}  // namespace

std::optional<guint> gdk_key_of(std::uint64_t logical) {
    if (logical < special_plane) {
        if (logical == 0 || logical > 0x10FFFF) return std::nullopt;
        // A character without a keysym of its own comes back as its code point with 0x01000000
        // added, so each value let through above yields a key.
        guint key = gdk_unicode_to_keyval(static_cast<guint32>(logical));
        return key;
    }
    for (const auto& special : special_keys) {
        if (special.logical == logical) return special.key;
    }
    // Both ranges are consecutive, so the offset carries over: 0x10000080b is 10 past F1, which
    // gives F11.
    if (logical >= logical_f1 && logical <= logical_f24) return GDK_KEY_F1 + static_cast<guint>(logical - logical_f1);
    return std::nullopt;
}

// Nothing when the key has no GDK value; the item is then shown without an accelerator. The key is
// put in lower case, as GTK's accelerators expect, and shift is told by the mask alone.
std::optional<Accelerator> accelerator_of(const ui::MenuShortcut& shortcut) {
    auto key = gdk_key_of(shortcut.logical);
    if (!key) return std::nullopt;
    // The keys of this desktop that stand for the shortcut's modifiers (key_codes.h): what the
    // menu shows is what a press chooses.
    return Accelerator{gdk_keyval_to_lower(*key), GdkModifierType(desktop_mask_of(shortcut))};
}

// Both fill and provided_for_key take the shortcut from here, so the one shown is the one that is
// matched.
std::optional<ui::MenuShortcut> standard_shortcut(ui::ProvidedMenuItem item) {
    // With the command key, which is Ctrl here.
    if (auto edit = ui::standard_edit_shortcut(item, true)) return edit;
    switch (item) {
        case ui::ProvidedMenuItem::Quit: return ui::MenuShortcut{'q', true, false, false, false};
        case ui::ProvidedMenuItem::Delete: return ui::MenuShortcut{logical_delete, false, false, false, false};
        case ui::ProvidedMenuItem::ToggleFullScreen: return ui::MenuShortcut{logical_f11, false, false, false, false};
        default: return std::nullopt;
    }
}

// Nothing means that the item has no place on this desktop: fill leaves it out and key_choice does
// not choose it.
std::optional<std::string> provided_label(ui::ProvidedMenuItem item, const std::string& app_name) {
    // With the name "Notes" this gives "Quit Notes", and with an empty name just "Quit".
    auto named = [&](const char* what) { return app_name.empty() ? std::string(what) : what + (" " + app_name); };
    if (const auto* edit = ui::standard_edit_item(item)) return edit->title;
    switch (item) {
        case ui::ProvidedMenuItem::About: return named("About");
        case ui::ProvidedMenuItem::Hide: return named("Hide");
        case ui::ProvidedMenuItem::Quit: return named("Quit");
        case ui::ProvidedMenuItem::Minimize: return "Minimize";
        case ui::ProvidedMenuItem::Zoom: return "Zoom";
        case ui::ProvidedMenuItem::ToggleFullScreen: return "Full Screen";
        case ui::ProvidedMenuItem::BringAllToFront: return "Bring All to Front";
        // Other applications are the desktop's business here, and there is no services menu.
        case ui::ProvidedMenuItem::Services:
        case ui::ProvidedMenuItem::HideOthers:
        case ui::ProvidedMenuItem::ShowAll: return std::nullopt;
        default: break;  // the Edit items, above
    }
    return std::nullopt;
}

// The program's own items go first, so one that uses the shortcut of Quit wins over the provided
// Quit. Releases are ignored, or a press and its release would choose twice.
std::optional<Chosen> key_choice(const std::vector<ui::MenuEntry>& entries, const ui::KeyData& key) {
    if (key.type == ui::KeyEventType::Up) return std::nullopt;
    if (const auto* item = item_for_key(entries, key)) return Chosen{item->id};
    if (const auto* provided = provided_for_key(entries, key)) {
        // Only whether a label exists matters here, so the name can be empty.
        if (provided_label(provided->item, "")) return Chosen{provided->item};
    }
    return std::nullopt;
}

void fill_menu(GtkMenuShell* shell, const std::vector<ui::MenuEntry>& entries,
               std::function<void(const Chosen&)> chosen) {
    // The override is made on the GtkMenuItem class, which GLib allows once per type, hence the
    // static. It thus runs for every menu item of the process; those without a LaterItems record
    // go straight on to GTK's own handler.
    static const bool built_on_select =
        (g_signal_override_class_handler("select", GTK_TYPE_MENU_ITEM, G_CALLBACK(select_built)), true);
    (void)built_on_select;
    // Submenus are filled later, when the caller's entries may have changed or gone, so the menu
    // works from its own copy.
    auto menu = std::make_shared<const std::vector<ui::MenuEntry>>(entries);
    fill(shell, *menu, menu, std::make_shared<std::function<void(const Chosen&)>>(std::move(chosen)));
}

void fill_submenu(GtkMenuItem* item) {
    // Stealing removes the record without calling its delete function, so the unique_ptr must free
    // it. The next selection finds no record, which keeps the items from being added twice.
    auto* later = static_cast<LaterItems*>(g_object_steal_data(G_OBJECT(item), later_items_key));
    if (later == nullptr) return;  // built already, or no submenu of ours
    std::unique_ptr<LaterItems> owned(later);
    if (GtkWidget* submenu = gtk_menu_item_get_submenu(item)) {
        fill(GTK_MENU_SHELL(submenu), *owned->children, owned->menu, owned->heard);
    }
}

// Without a view the item acts on the key window. If there is none either, the Edit items and
// those for a single window do nothing, while About, Hide, Quit and Bring All to Front still act.
void perform_provided(Desktop& desktop, ui::ProvidedMenuItem item, std::optional<ui::ViewId> view) {
    if (!view) view = desktop.key_window();
    if (ui::standard_edit_item(item) != nullptr) {
        // They act on what the window's focused widget edits.
        if (view) desktop.deliver([view = *view, item](ui::Shell& shell) { shell.edit_action(view, item); });
        return;
    }
    std::shared_ptr<ui::WindowHandle> window;
    if (view) {
        // The view may have closed since the choice; the window then stays null and the cases
        // below skip it.
        if (auto shown = desktop.view(*view)) window = shown->window();
    }
    switch (item) {
        case ui::ProvidedMenuItem::About:
            gtk_show_about_dialog(view ? desktop.gtk_window(*view) : nullptr, "program-name",
                                  application_name().c_str(), nullptr);
            break;
        case ui::ProvidedMenuItem::Hide:
            for (const auto& shown : desktop.views()) shown->window()->set_minimized(true);
            break;
        case ui::ProvidedMenuItem::Quit: desktop.ask_to_exit(); break;
        case ui::ProvidedMenuItem::Minimize:
            if (window) window->set_minimized(true);
            break;
        case ui::ProvidedMenuItem::Zoom:
            if (window) window->set_maximized(!window->is_maximized());
            break;
        case ui::ProvidedMenuItem::ToggleFullScreen:
            if (window) window->set_fullscreen(!window->is_fullscreen(), std::nullopt);
            break;
        case ui::ProvidedMenuItem::BringAllToFront:
            for (const auto& shown : desktop.views()) {
                if (shown->window()->is_minimized()) shown->window()->set_minimized(false);
            }
            // Activated last, after the others have been restored.
            if (window) window->activate();
            break;
        case ui::ProvidedMenuItem::Services:
        case ui::ProvidedMenuItem::HideOthers:
        case ui::ProvidedMenuItem::ShowAll:
        default: break;  // the Edit items, above
    }
}

// --- The menu bar ---

DesktopMenuBar::DesktopMenuBar(Desktop& desktop) : desktop_(desktop) {
    WindowWatch watch;
    // The weak pointer tells whether this object still exists, so a call that comes after its end
    // does nothing.
    watch.added = [this, alive = std::weak_ptr<bool>(alive_)](ui::ViewId view, GtkWindow*) {
        if (alive.lock()) show_in(view);
    };
    watch_ = desktop_.watch_windows(std::move(watch));
    // This only answers whether a key belongs to the menu bar; perform_key_equivalent is what
    // carries the choice out.
    desktop_.set_menu_shortcuts([this](const ui::KeyData& key) { return entries_ && key_choice(*entries_, key); });
}

DesktopMenuBar::~DesktopMenuBar() {
    // This callback holds a bare pointer to the menu bar without the alive check, so it has to be
    // taken back here.
    desktop_.set_menu_shortcuts({});
    desktop_.unwatch_windows(watch_);
}

// The entries are stored first because show_in reads them. Windows added later get their bar
// through the window watch.
void DesktopMenuBar::set_menu_bar(const std::vector<ui::MenuEntry>& entries) {
    entries_ = entries;
    for (ui::ViewId view : desktop_.program_windows()) show_in(view);
}

// Tells three cases apart: entries never set leave the window alone, an empty list takes its bar
// away, and anything else builds a new bar to replace the old one.
void DesktopMenuBar::show_in(ui::ViewId view) {
    if (!entries_) return;  // the program has not set one: no bar
    auto programs = desktop_.program_windows();
    if (std::find(programs.begin(), programs.end(), view) == programs.end()) return;  // a prompt's
    if (entries_->empty()) {
        desktop_.set_menu_bar_widget(view, nullptr);
        return;
    }
    GtkWidget* bar = gtk_menu_bar_new();
    fill_menu(GTK_MENU_SHELL(bar), *entries_, [this, view, alive = std::weak_ptr<bool>(alive_)](const Chosen& chosen) {
        if (alive.lock()) choose(view, chosen);
    });
    gtk_widget_show(bar);
    desktop_.set_menu_bar_widget(view, bar);
}

void DesktopMenuBar::choose(ui::ViewId view, const Chosen& chosen) {
    // After the menu has closed, on a later turn: the program's answer may replace the menu bar.
    desktop_.executor()->post([this, view, chosen, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.lock()) return;
        if (const auto* id = std::get_if<std::uint32_t>(&chosen)) {
            desktop_.deliver([id = *id](ui::Shell& shell) { shell.menu_chosen(id); });
        } else {
            perform_provided(desktop_, std::get<ui::ProvidedMenuItem>(chosen), view);
        }
    });
}

// Returns whether the key was taken. No window is named, so a provided item acts on the key
// window.
bool DesktopMenuBar::perform_key_equivalent(const ui::KeyData& key) {
    if (!entries_) return false;
    auto chosen = key_choice(*entries_, key);
    if (!chosen) return false;
    if (const auto* id = std::get_if<std::uint32_t>(&*chosen)) {
        desktop_.deliver([id = *id](ui::Shell& shell) { shell.menu_chosen(id); });
    } else {
        perform_provided(desktop_, std::get<ui::ProvidedMenuItem>(*chosen), std::nullopt);
    }
    return true;
}

std::unique_ptr<ui::MenuBar> make_menu_bar(Desktop& desktop) { return std::make_unique<DesktopMenuBar>(desktop); }

}  // namespace gtk_desktop
