#pragma once

// Records of the platform services that the system asks for on a program's behalf: menus,
// notifications, file dialogs and the app's lifecycle. Members are in wire order.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "wire.h"

namespace vessa_window_messages {

// Menus.

// The modifier keys of a shortcut: one byte of flag bits, of which only these four travel.
struct ShortcutModifiers {
    static constexpr std::uint8_t meta = 1 << 0;
    static constexpr std::uint8_t control = 1 << 1;
    static constexpr std::uint8_t alt = 1 << 2;
    static constexpr std::uint8_t shift = 1 << 3;
    static constexpr std::uint8_t all = meta | control | alt | shift;

    std::uint8_t bits = 0;

    [[nodiscard]] bool has(std::uint8_t flag) const { return (bits & flag) != 0; }
};

template <>
struct Wire<ShortcutModifiers> {
    static constexpr std::size_t min_size = 1;
    static constexpr std::size_t max_size = 1;
    static std::uint8_t* put(std::uint8_t* at, ShortcutModifiers value) {
        *at = value.bits & ShortcutModifiers::all;
        return at + 1;
    }
    static void encode(Writer& w, ShortcutModifiers value) { w.byte(value.bits & ShortcutModifiers::all); }
    // Bits that mean nothing are dropped, not refused.
    static ShortcutModifiers decode(Reader& r) { return {static_cast<std::uint8_t>(r.byte() & ShortcutModifiers::all)}; }
    static bool equal(ShortcutModifiers a, ShortcutModifiers b) {
        return (a.bits & ShortcutModifiers::all) == (b.bits & ShortcutModifiers::all);
    }
    static void debug(std::string& out, ShortcutModifiers value);
};

struct Shortcut {
    std::uint64_t logical = 0;  // the logical key value
    ShortcutModifiers modifiers;
    static constexpr auto wire =
        record("Shortcut", field("logical", &Shortcut::logical), field("modifiers", &Shortcut::modifiers));
};

struct Image {
    std::uint32_t width = 0;   // pixels
    std::uint32_t height = 0;  // pixels
    Bytes rgba;                // four bytes a pixel, row by row
    bool is_template = false;  // whether the platform may tint it
    static constexpr auto wire = record("Image", field("width", &Image::width), field("height", &Image::height),
                                        field("rgba", &Image::rgba), field("template", &Image::is_template));
};

VESSA_WIRE_ENUM(CheckState, Off, On, Mixed)

namespace item_check {
using vessa_window_messages::operator==;
struct Plain {
    static constexpr auto wire = record("Plain");
};
struct Checkbox {
    CheckState state = CheckState::Off;
    static constexpr auto wire = wrapper("Checkbox", &Checkbox::state);
};
struct Radio {
    bool selected = false;
    static constexpr auto wire = wrapper("Radio", &Radio::selected);
};
}  // namespace item_check
using ItemCheck = std::variant<item_check::Plain, item_check::Checkbox, item_check::Radio>;

// A standard item whose action the platform supplies.
VESSA_WIRE_ENUM(ProvidedItem, About, Services, Hide, HideOthers, ShowAll, Quit, Minimize, Zoom, ToggleFullScreen,
                BringAllToFront, Undo, Redo, Cut, Copy, Paste, SelectAll, Delete)

struct MenuItem {
    std::string label;
    bool enabled = true;
    ItemCheck check;
    std::optional<Shortcut> shortcut;
    std::optional<Image> icon;
    static constexpr auto wire =
        record("MenuItem", field("label", &MenuItem::label), field("enabled", &MenuItem::enabled),
               field("check", &MenuItem::check), field("shortcut", &MenuItem::shortcut), field("icon", &MenuItem::icon));
};

namespace menu_entry_kind {
using vessa_window_messages::operator==;
struct Submenu {
    std::string label;
    bool enabled = true;
    static constexpr auto wire = record("Submenu", field("label", &Submenu::label), field("enabled", &Submenu::enabled));
};
struct Item {
    MenuItem item;
    static constexpr auto wire = wrapper("Item", &Item::item);
};
struct Provided {
    ProvidedItem item = ProvidedItem::About;
    bool enabled = true;
    static constexpr auto wire = record("Provided", field("item", &Provided::item), field("enabled", &Provided::enabled));
};
struct Separator {
    static constexpr auto wire = record("Separator");
};
}  // namespace menu_entry_kind
using MenuEntryKind =
    std::variant<menu_entry_kind::Submenu, menu_entry_kind::Item, menu_entry_kind::Provided, menu_entry_kind::Separator>;

// One entry of a flat menu description; a submenu's entries name it as their parent.
struct MenuEntry {
    std::uint32_t id = 0;
    std::optional<std::uint32_t> parent;  // the Submenu entry that holds this one
    MenuEntryKind kind;
    static constexpr auto wire = record("MenuEntry", field("id", &MenuEntry::id), field("parent", &MenuEntry::parent),
                                        field("kind", &MenuEntry::kind));
};

// Notifications.

struct NotificationAction {
    std::string id;  // reported back in an activation's `action`
    std::string label;
    std::optional<std::string> reply_placeholder;  // present: the action asks for a typed reply
    static constexpr auto wire = record("NotificationAction", field("id", &NotificationAction::id),
                                        field("label", &NotificationAction::label),
                                        field("reply_placeholder", &NotificationAction::reply_placeholder));
};

struct Notification {
    std::string id;
    std::string title;
    std::optional<std::string> body;
    std::optional<Image> image;
    std::vector<NotificationAction> actions;
    bool silent = false;
    static constexpr auto wire =
        record("Notification", field("id", &Notification::id), field("title", &Notification::title),
               field("body", &Notification::body), field("image", &Notification::image),
               field("actions", &Notification::actions), field("silent", &Notification::silent));
};

namespace notification_error {
using vessa_window_messages::operator==;
// The user did not allow notifications.
struct Denied {
    static constexpr auto wire = record("Denied");
};
struct Failed {
    std::string error;
    static constexpr auto wire = wrapper("Failed", &Failed::error);
};
}  // namespace notification_error
using NotificationError = std::variant<notification_error::Denied, notification_error::Failed>;

VESSA_WIRE_ENUM(SystemPermissionState, NotAsked, Allowed, Denied)

// File dialogs.

struct FileType {
    std::string label;
    std::vector<std::string> extensions;
    std::vector<std::string> mime_types;
    static constexpr auto wire = record("FileType", field("label", &FileType::label),
                                        field("extensions", &FileType::extensions),
                                        field("mime_types", &FileType::mime_types));
};

struct OpenOptions {
    std::vector<FileType> types;
    std::optional<std::filesystem::path> initial_folder;
    std::optional<std::string> confirm_label;
    bool writable = false;
    static constexpr auto wire = record("OpenOptions", field("types", &OpenOptions::types),
                                        field("initial_folder", &OpenOptions::initial_folder),
                                        field("confirm_label", &OpenOptions::confirm_label),
                                        field("writable", &OpenOptions::writable));
};

struct FolderOptions {
    std::optional<std::filesystem::path> initial_folder;
    std::optional<std::string> confirm_label;
    bool writable = false;
    static constexpr auto wire = record("FolderOptions", field("initial_folder", &FolderOptions::initial_folder),
                                        field("confirm_label", &FolderOptions::confirm_label),
                                        field("writable", &FolderOptions::writable));
};

struct SaveOptions {
    std::vector<FileType> types;
    std::optional<std::filesystem::path> initial_folder;
    std::optional<std::string> suggested_name;
    std::optional<std::string> confirm_label;
    static constexpr auto wire = record("SaveOptions", field("types", &SaveOptions::types),
                                        field("initial_folder", &SaveOptions::initial_folder),
                                        field("suggested_name", &SaveOptions::suggested_name),
                                        field("confirm_label", &SaveOptions::confirm_label));
};

namespace file_dialog {
using vessa_window_messages::operator==;
// One file is picked.
struct OpenFile {
    OpenOptions options;
    static constexpr auto wire = wrapper("OpenFile", &OpenFile::options);
};
// Several files may be picked.
struct OpenFiles {
    OpenOptions options;
    static constexpr auto wire = wrapper("OpenFiles", &OpenFiles::options);
};
struct OpenFolder {
    FolderOptions options;
    static constexpr auto wire = wrapper("OpenFolder", &OpenFolder::options);
};
struct SaveFile {
    SaveOptions options;
    static constexpr auto wire = wrapper("SaveFile", &SaveFile::options);
};
}  // namespace file_dialog
using FileDialog = std::variant<file_dialog::OpenFile, file_dialog::OpenFiles, file_dialog::OpenFolder, file_dialog::SaveFile>;

namespace dialog_error {
using vessa_window_messages::operator==;
struct Failed {
    std::string error;
    static constexpr auto wire = wrapper("Failed", &Failed::error);
};
}  // namespace dialog_error
using DialogError = std::variant<dialog_error::Failed>;

// The paths picked (none when the user cancelled), or why the dialog failed.
using DialogResult = tl::expected<std::vector<std::filesystem::path>, DialogError>;
// Whether a notification was posted.
using PostResult = tl::expected<void, NotificationError>;

// App lifecycle.

// Files and links that the operating system asked the app to open.
struct OpenRequest {
    std::vector<std::filesystem::path> files;
    std::vector<std::string> links;
    static constexpr auto wire =
        record("OpenRequest", field("files", &OpenRequest::files), field("links", &OpenRequest::links));
};

// The service's answer to a quit request.
VESSA_WIRE_ENUM(AppExitResponse, Exit, Cancel)

}  // namespace vessa_window_messages
