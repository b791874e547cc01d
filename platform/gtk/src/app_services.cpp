/*
 * Ties the application's standing on the desktop to GTK events: which window to raise, when to
 * show or drop the urgency hint, and when closing a window should lead to quitting. Two emission
 * hooks note delete requests and focus changes, and a window watch reports windows that come and
 * go. Quitting takes three steps: on_delete marks the view, window_removed sees that no program
 * window is left, and a posted task checks again before it asks to exit. Open attention requests
 * are kept in one map, and the hint stands while that map has entries.
 */
#include "app_services.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "desktop.h"
#include "services.h"
#include "windows.h"

namespace gtk_desktop {

// For /x/Notes.app/Contents/MacOS/notes the result is Notes, the bundle folder without its
// extension. Unlike a mere check of the two inner folders, this also demands .app.
std::optional<std::string> bundle_name_of(const std::string& executable) {
    std::filesystem::path path(executable);
    // X.app/Contents/MacOS/x
    auto macos = path.parent_path();
    auto contents = macos.parent_path();
    auto bundle = contents.parent_path();
    if (macos.filename() != "MacOS" || contents.filename() != "Contents" || bundle.extension() != ".app") {
        return std::nullopt;
    }
    auto name = bundle.stem().string();
    if (name.empty()) return std::nullopt;
    return name;
}

// The two GLib names are compared as pointers, not as text, so a name that was set counts even if
// it reads the same as the program's.
std::string application_name() {
    const char* set = g_get_application_name();
    const char* program = g_get_prgname();
    // GLib answers the program's file name while nobody set a name.
    if (set != nullptr && set != program) return set;
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        if (auto name = bundle_name_of(executable.string())) return *name;
    }
    return program != nullptr ? program : "";
}

DesktopAppControl::DesktopAppControl(Desktop& desktop) : desktop_(desktop) {
    // The callbacks hold a weak pointer to alive_ beside the bare this, so that one that runs
    // after this object's end does nothing.
    WindowWatch watch;
    watch.added = [this, alive = std::weak_ptr<bool>(alive_)](ui::ViewId, GtkWindow* window) {
        // A window that comes while the application asks for attention asks with it.
        if (alive.lock() && !requests_.empty()) gtk_window_set_urgency_hint(window, TRUE);
    };
    watch.removed = [this, alive = std::weak_ptr<bool>(alive_)](ui::ViewId view) {
        if (alive.lock()) window_removed(view);
    };
    watch_ = desktop_.watch_windows(std::move(watch));
    delete_signal_ = g_signal_lookup("delete-event", GTK_TYPE_WIDGET);
    focus_signal_ = g_signal_lookup("focus-in-event", GTK_TYPE_WIDGET);
    // The hooks get a bare this with no such guard, so the destructor has to remove them.
    delete_hook_ = g_signal_add_emission_hook(delete_signal_, 0, &DesktopAppControl::on_delete, this, nullptr);
    focus_hook_ = g_signal_add_emission_hook(focus_signal_, 0, &DesktopAppControl::on_focus_in, this, nullptr);
}

DesktopAppControl::~DesktopAppControl() {
    g_signal_remove_emission_hook(delete_signal_, delete_hook_);
    g_signal_remove_emission_hook(focus_signal_, focus_hook_);
    desktop_.unwatch_windows(watch_);
}

// The first signal value is the widget that emitted. The hooks are set for all widgets, so
// anything but a window the desktop knows is dropped here.
std::optional<ui::ViewId> DesktopAppControl::ours(const GValue* values) const {
    auto* widget = static_cast<GtkWidget*>(g_value_get_object(&values[0]));
    if (widget == nullptr || !GTK_IS_WINDOW(widget)) return std::nullopt;
    return desktop_.view_of(GTK_WINDOW(widget));
}

gboolean DesktopAppControl::on_delete(GSignalInvocationHint*, guint, const GValue* values, gpointer data) {
    auto& self = *static_cast<DesktopAppControl*>(data);
    auto view = self.ours(values);
    // TRUE keeps an emission hook installed; FALSE would remove it after this event, so even an
    // event that is not ours returns TRUE.
    if (!view) return TRUE;
    auto programs = self.desktop_.program_windows();
    // Only notes the user's wish, and only for program windows; nothing is decided until the
    // window is really removed.
    if (std::find(programs.begin(), programs.end(), *view) != programs.end()) self.closed_by_user_.insert(*view);
    return TRUE;
}

gboolean DesktopAppControl::on_focus_in(GSignalInvocationHint*, guint, const GValue* values, gpointer data) {
    auto& self = *static_cast<DesktopAppControl*>(data);
    auto view = self.ours(values);
    if (!view) return TRUE;
    self.last_focused_ = *view;
    // The user came to the application: every request is settled.
    if (!self.requests_.empty()) {
        self.requests_.clear();
        self.set_urgency(false);
    }
    return TRUE;
}

void DesktopAppControl::window_removed(ui::ViewId view) {
    // Keeps activate() from aiming at a window that is gone.
    if (last_focused_ == view) last_focused_.reset();
    bool by_user = closed_by_user_.erase(view) > 0;
    if (!by_user) return;
    auto programs = desktop_.program_windows();
    // Leaves the departing view out of the count in case the desktop still lists it.
    std::erase(programs, view);
    if (!programs.empty()) return;
    // The user closed the last program window: on this desktop that quits the application, if
    // the program agrees. Asked after the window has gone.
    desktop_.executor()->post([this, alive = std::weak_ptr<bool>(alive_)] {
        // Looks again because the program may have opened another window between the removal and
        // this task.
        if (alive.lock() && desktop_.program_windows().empty()) desktop_.ask_to_exit();
    });
}

// Falls through four choices in turn: the key window, the caller's preference, the last program
// window, the last view of any sort. With no view at all it does nothing, and it also does nothing
// if the chosen view has since gone.
void bring_to_front(Desktop& desktop, std::optional<ui::ViewId> rather) {
    std::optional<ui::ViewId> target = desktop.key_window();
    if (!target) target = rather;
    if (!target) {
        auto programs = desktop.program_windows();
        if (!programs.empty()) target = programs.back();
    }
    if (!target) {
        auto views = desktop.views();
        if (!views.empty()) target = views.back()->id();
    }
    if (!target) return;
    if (auto shown = desktop.view(*target)) shown->window()->activate();
}

void DesktopAppControl::activate() { bring_to_front(desktop_, last_focused_); }

bool DesktopAppControl::is_active() const { return desktop_.active(); }

// Numbers start at 1, so the 0 given to an active application matches no request, and cancelling
// it has no effect. The kind is stored, but the hint is the same for each kind.
std::int64_t DesktopAppControl::request_user_attention(ui::AttentionKind kind) {
    if (desktop_.active()) return 0;  // an active application needs no attention
    std::int64_t request = next_request_++;
    requests_.emplace(request, kind);
    set_urgency(true);
    return request;
}

void DesktopAppControl::cancel_user_attention_request(std::int64_t request) {
    // A request already settled by a focus change is no longer in the map and is ignored. With
    // requests 1 and 2 open, cancelling 1 leaves the hint on, and cancelling 2 then clears it.
    if (requests_.erase(request) == 0) return;
    if (requests_.empty()) set_urgency(false);
}

void DesktopAppControl::set_urgency(bool urgent) {
    for (const auto& shown : desktop_.views()) {
        // A view may have no GTK window, in which case it is skipped.
        if (GtkWindow* window = desktop_.gtk_window(shown->id())) gtk_window_set_urgency_hint(window, urgent);
    }
}

std::unique_ptr<ui::AppControl> make_app_control(Desktop& desktop) {
    return std::make_unique<DesktopAppControl>(desktop);
}

}  // namespace gtk_desktop
