#pragma once

// File dialogs on the GTK desktop: GtkFileChooserNative, which is the desktop's file chooser
// portal where the session has one and GTK's own dialog elsewhere. A dialog belongs to its parent
// view's window (modal to it) when it has one; it answers once with the picks (none when the user
// cancelled); dropping the answer withdraws it. Main thread only.

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/file_dialogs.h"

namespace gtk_desktop {

class Desktop;

// A file type as a GTK filter: a glob per extension, matched without regard to case
// ("png" -> "*.[pP][nN][gG]"), and the MIME types.
struct FilterRules {
    std::string name;
    std::vector<std::string> patterns;
    std::vector<std::string> mime_types;
    friend bool operator==(const FilterRules&, const FilterRules&) = default;
};
std::string extension_pattern(const std::string& extension);
// The filters a dialog offers for `types`, the first chosen at the start: with several types, one
// that takes all of them comes first.
std::vector<FilterRules> filters_for(const std::vector<ui::FileType>& types);

// Whether the session bus has the desktop's portal (running, or started when asked for).
bool portal_on(GDBusConnection* bus);
// Lets GtkFileChooserNative use the desktop's file chooser portal where the session has one; GTK
// alone uses it only inside a sandbox. A GTK_USE_PORTAL that the user set stands. Before the
// application's other threads start (it sets a variable).
void prefer_portal(GDBusConnection* bus);

// The picks of a chooser: a path for a local file, else its URI.
std::vector<ui::Pick> picks_of(GtkFileChooser* chooser);

class DesktopFileDialogs final : public ui::FileDialogs {
public:
    // `parent_window` gives a view's window (nothing when it is gone).
    explicit DesktopFileDialogs(std::function<GtkWindow*(ui::ViewId)> parent_window);
    ~DesktopFileDialogs() override;

    DesktopFileDialogs(const DesktopFileDialogs&) = delete;
    DesktopFileDialogs& operator=(const DesktopFileDialogs&) = delete;

    ui::DialogAnswer<std::optional<ui::Pick>> open_file(bool has_parent, ui::ViewId parent,
                                                        ui::OpenOptions options) override;
    ui::DialogAnswer<std::vector<ui::Pick>> open_files(bool has_parent, ui::ViewId parent,
                                                       ui::OpenOptions options) override;
    ui::DialogAnswer<std::optional<ui::Pick>> open_folder(bool has_parent, ui::ViewId parent,
                                                          ui::FolderOptions options) override;
    ui::DialogAnswer<std::optional<ui::Pick>> save_file(bool has_parent, ui::ViewId parent,
                                                        ui::SaveOptions options) override;

    // The dialogs that show now, oldest first (for tests).
    [[nodiscard]] std::vector<GtkFileChooserNative*> showing() const;

    struct Showing;

private:
    GtkFileChooserNative* make(const char* title, bool has_parent, ui::ViewId parent, GtkFileChooserAction action,
                               const std::optional<std::string>& confirm_label);
    template <typename T>
    ui::DialogAnswer<T> show(GtkFileChooserNative* dialog, std::function<T(std::vector<ui::Pick>)> answer);

    std::function<GtkWindow*(ui::ViewId)> parent_window_;
    std::uint64_t next_ = 1;
    std::shared_ptr<std::map<std::uint64_t, std::shared_ptr<Showing>>> showing_;
};

}  // namespace gtk_desktop
