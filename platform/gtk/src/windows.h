#pragma once

// A view's window: a GtkWindow whose content is a slot for the menu bar above the canvas, a
// native drawing area that shows the view (and, reparented into it, what other processes draw for
// it). The window handle acts on the GtkWindow; what the desktop does to the window (moves,
// resizes, state changes, focus, visibility, the close button) reaches the application as view
// events. Main thread only.
//
// The application may hold a window handle after its view is gone: everything then does nothing.

#include <gtk/gtk.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ui/view.h"
#include "ui/window_config.h"

namespace gtk_desktop {

class Desktop;
class Canvas;

// How the window's state stands as the window manager last reported it.
struct WindowFlags {
    bool minimized = false;
    bool maximized = false;
    bool fullscreen = false;
    bool occluded = false;
    bool mapped = false;
};

class DesktopWindow final : public ui::WindowHandle, public ui::SizeLimits, public ui::ViewHost {
public:
    DesktopWindow(std::weak_ptr<Desktop> desktop, ui::ViewId view, const ui::WindowConfig& config);
    ~DesktopWindow() override;

    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    // ui::WindowHandle
    [[nodiscard]] ui::Frame frame() const override;
    void set_frame(ui::Frame frame, std::optional<std::chrono::nanoseconds> duration) override;
    void set_title(std::string title) override;
    void show() override;
    void hide() override;
    void activate() override;
    void close() override;
    void start_drag() override;
    [[nodiscard]] bool is_minimized() const override { return flags_.minimized; }
    [[nodiscard]] bool is_occluded() const override { return flags_.occluded || !flags_.mapped; }
    [[nodiscard]] bool is_maximized() const override { return flags_.maximized; }
    void set_maximized(bool maximized) override;
    void set_minimized(bool minimized) override;
    [[nodiscard]] bool is_fullscreen() const override { return flags_.fullscreen; }
    void set_fullscreen(bool fullscreen, std::optional<ui::ScreenId> screen) override;
    ui::SizeLimits* size_limits() override { return this; }
    [[nodiscard]] std::optional<ui::TitleBarAction> title_bar_double_click_action() const override;

    // ui::SizeLimits: of the canvas, the view's size.
    void set_minimum_size(std::optional<ui::Size> size) override;
    void set_maximum_size(std::optional<ui::Size> size) override;

    // ui::ViewHost
    void activate_system_cursor(std::int64_t device, ui::SystemCursor cursor) override;
    void request_focus_change(ui::ViewFocusState state, ui::ViewFocusDirection direction) override;
    ui::TextInputHost* text_input() override { return &text_input_host_; }
    ui::SystemBars* system_bars() override { return nullptr; }

    [[nodiscard]] ui::ViewId view() const { return view_; }
    [[nodiscard]] const ui::WindowConfig& config() const { return config_; }
    [[nodiscard]] GtkWindow* gtk_window() const { return window_ != nullptr ? GTK_WINDOW(window_) : nullptr; }
    [[nodiscard]] Canvas* canvas() const { return canvas_.get(); }
    [[nodiscard]] ui::ViewMetrics metrics() const;
    // The monitor (by our screen id) under the window's centre, if any.
    [[nodiscard]] std::optional<ui::ScreenId> screen() const;

    // A window that does not show the program's menus: a question of the program (a prompt),
    // shown as a dialog of the program's window.
    [[nodiscard]] bool is_dialog() const { return !config_.menu_bar; }
    // Whether the window has been mapped since it was made or last hidden.
    [[nodiscard]] bool mapped() const { return flags_.mapped; }
    // The application knows of the view: from then on it hears of the window's changes.
    void announced() { announced_ = true; }
    [[nodiscard]] bool is_announced() const { return announced_; }

    // The canvas's size or scale changed.
    void metrics_changed() { changed(true); }
    // Puts the menu bar into the slot above the canvas; nullptr takes it away.
    void set_menu_bar(GtkWidget* bar);
    // Destroys the GTK window, telling nobody; every later call does nothing.
    void destroy();

private:
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
    static gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer self);
    static gboolean on_visibility(GtkWidget*, GdkEventVisibility* event, gpointer self);
    static gboolean on_map(GtkWidget*, GdkEvent* event, gpointer self);
    static void on_destroyed(GtkWidget*, gpointer self);

    // Tells the application that the window changed (and its metrics, when they did).
    void changed(bool metrics);
    void apply_geometry_hints();
    // The menu bar's height above the canvas; 0 without one.
    [[nodiscard]] int bar_height() const;
    // The height of the window manager's frame above the window (its title bar); 0 while unknown.
    [[nodiscard]] int decoration_above() const;
    // Makes a dialog transient for its program's window and centres it over that window.
    void place_over_parent();

    std::weak_ptr<Desktop> desktop_;
    ui::ViewId view_;
    ui::WindowConfig config_;
    GtkWidget* window_ = nullptr;
    GtkWidget* menu_slot_ = nullptr;
    std::unique_ptr<Canvas> canvas_;
    // The input method's side of the view.
    struct TextInputHost final : ui::TextInputHost {
        DesktopWindow& window;
        explicit TextInputHost(DesktopWindow& window) : window(window) {}
        void hide() override;
    } text_input_host_{*this};
    WindowFlags flags_;
    std::optional<ui::Size> minimum_;
    std::optional<ui::Size> maximum_;
    // The size of a window that the user cannot resize: its least and greatest.
    std::optional<ui::Size> fixed_;
    std::optional<ui::Frame> last_frame_;  // as last told, to tell only of changes
    std::optional<ui::ScreenId> last_screen_;
    bool announced_ = false;
};

class DesktopView final : public ui::View {
public:
    DesktopView(ui::ViewId id, std::optional<ui::RequestId> request, std::shared_ptr<DesktopWindow> window)
        : id_(id), request_(request), window_(std::move(window)) {}

    [[nodiscard]] ui::ViewId id() const override { return id_; }
    [[nodiscard]] std::optional<ui::RequestId> request_id() const override { return request_; }
    [[nodiscard]] ui::ViewMetrics metrics() const override { return window_->metrics(); }
    [[nodiscard]] std::shared_ptr<ui::WindowHandle> window() const override { return window_; }
    ui::ViewHost& host() override { return *window_; }

    [[nodiscard]] DesktopWindow& desktop_window() const { return *window_; }

private:
    ui::ViewId id_;
    std::optional<ui::RequestId> request_;
    std::shared_ptr<DesktopWindow> window_;
};

}  // namespace gtk_desktop
