#pragma once

// The application on the GTK desktop: bringing it to the front, asking for the user's attention
// with the urgency hint of its windows (cleared when the user comes to the application or the
// request is cancelled), and hearing the desktop's own way of quitting an application: the user
// closing its last program window through the window manager. Logging out ends the application
// with SIGTERM, or by closing the display, both of which end the program's app already. Main
// thread only.

#include <gtk/gtk.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "ui/platform.h"

namespace gtk_desktop {

class Desktop;

// The application's name as the desktop shows it: the one set for GLib, else the app bundle's
// (Notes for .../Notes.app/Contents/MacOS/notes), else the program's file name.
std::string application_name();
// The bundle's name in an executable's path, if it lies in one.
std::optional<std::string> bundle_name_of(const std::string& executable);

// Brings the application's window forward: the key window, else the newest program window, else
// any; with the user's time, so that focus-stealing prevention lets it through.
void bring_to_front(Desktop& desktop, std::optional<ui::ViewId> rather = std::nullopt);

class DesktopAppControl final : public ui::AppControl {
public:
    explicit DesktopAppControl(Desktop& desktop);
    ~DesktopAppControl() override;

    DesktopAppControl(const DesktopAppControl&) = delete;
    DesktopAppControl& operator=(const DesktopAppControl&) = delete;

    void activate() override;
    [[nodiscard]] bool is_active() const override;
    std::int64_t request_user_attention(ui::AttentionKind kind) override;
    void cancel_user_attention_request(std::int64_t request) override;

    // Whether any request stands (for tests).
    [[nodiscard]] bool wants_attention() const { return !requests_.empty(); }

private:
    void set_urgency(bool urgent);
    void window_removed(ui::ViewId view);
    // Emission hooks see every window's events, whatever its own handlers make of them.
    static gboolean on_focus_in(GSignalInvocationHint*, guint, const GValue* values, gpointer self);
    static gboolean on_delete(GSignalInvocationHint*, guint, const GValue* values, gpointer self);
    std::optional<ui::ViewId> ours(const GValue* values) const;

    Desktop& desktop_;
    std::uint64_t watch_ = 0;
    guint delete_signal_ = 0;
    guint focus_signal_ = 0;
    gulong delete_hook_ = 0;
    gulong focus_hook_ = 0;
    std::int64_t next_request_ = 1;
    std::map<std::int64_t, ui::AttentionKind> requests_;
    std::optional<ui::ViewId> last_focused_;
    std::set<ui::ViewId> closed_by_user_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace gtk_desktop
