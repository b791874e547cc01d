#include "windows.h"

#include "x11.h"

#include <algorithm>
#include <cmath>

#include "canvas.h"
#include "conversions.h"
#include "desktop.h"
#include "screens.h"

namespace gtk_desktop {

namespace {

int pixels(double points) { return static_cast<int>(std::lround(points)); }

GdkPixbuf* pixbuf_of(const ui::Image& image) {
    if (image.width == 0 || image.height == 0 ||
        image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
        return nullptr;
    }
    auto* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                                  static_cast<int>(image.height), static_cast<int>(image.width) * 4);
    g_bytes_unref(bytes);
    return pixbuf;
}

}  // namespace

DesktopWindow::DesktopWindow(std::weak_ptr<Desktop> desktop, ui::ViewId view, const ui::WindowConfig& config)
    : desktop_(std::move(desktop)), view_(view), config_(config) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_decorated(window, config.decorations ? TRUE : FALSE);
    // GTK sizes a window that it makes unresizable by its content's request, whatever size it is
    // given (an empty canvas asks for nothing, and the window takes a size of its own): such a
    // window is one whose least and greatest sizes are its size, which the window manager then
    // does not let the user change.
    if (!config.resizable) fixed_ = config.size;
    gtk_window_set_default_size(window, std::max(1, pixels(config.size.width)), std::max(1, pixels(config.size.height)));
    // Positions name the window's own top-left corner, inside the window manager's frame: the
    // view's frame is its content's place, whatever frame the manager adds around it.
    gtk_window_set_gravity(window, GDK_GRAVITY_STATIC);
    if (config.position) gtk_window_move(window, pixels(config.position->x), pixels(config.position->y));
    if (is_dialog()) {
        // A window without the program's menus is a question of the program (a prompt): a dialog
        // of its window, out of the task list, which the user neither minimises nor maximises.
        gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
        gtk_window_set_skip_taskbar_hint(window, TRUE);
        gtk_window_set_skip_pager_hint(window, TRUE);
    }
    if (config.level == ui::WindowLevel::AlwaysOnTop) gtk_window_set_keep_above(window, TRUE);
    if (config.level == ui::WindowLevel::AlwaysOnBottom) gtk_window_set_keep_below(window, TRUE);
    if (config.all_desktops) gtk_window_stick(window);
    if (config.icon) {
        if (GdkPixbuf* icon = pixbuf_of(*config.icon)) {
            gtk_window_set_icon(window, icon);
            g_object_unref(icon);
        }
    }

    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    menu_slot_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    canvas_ = std::make_unique<Canvas>(desktop_, *this);
    gtk_box_pack_start(GTK_BOX(column), menu_slot_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), canvas_->widget(), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_), column);
    gtk_widget_show_all(column);
    if (fixed_) apply_geometry_hints();

    gtk_widget_add_events(window_, GDK_STRUCTURE_MASK | GDK_VISIBILITY_NOTIFY_MASK | GDK_FOCUS_CHANGE_MASK);
    g_signal_connect(window_, "delete-event", G_CALLBACK(&DesktopWindow::on_delete), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(&DesktopWindow::on_window_state), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(&DesktopWindow::on_configure), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(&DesktopWindow::on_focus), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(&DesktopWindow::on_focus), this);
    g_signal_connect(window_, "visibility-notify-event", G_CALLBACK(&DesktopWindow::on_visibility), this);
    g_signal_connect(window_, "map-event", G_CALLBACK(&DesktopWindow::on_map), this);
    g_signal_connect(window_, "unmap-event", G_CALLBACK(&DesktopWindow::on_map), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(&DesktopWindow::on_destroyed), this);
    // Real X windows from the start: other processes' windows go into the canvas before it shows.
    gtk_widget_realize(canvas_->widget());
    if (is_dialog()) {
        GdkWindow* own = gtk_widget_get_window(window_);
        gdk_window_set_functions(own, static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_CLOSE));
        // Without the minimise and maximise buttons, which some managers keep for any function.
        gdk_window_set_decorations(own, static_cast<GdkWMDecoration>(GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU));
    }
}

DesktopWindow::~DesktopWindow() { destroy(); }

void DesktopWindow::destroy() {
    if (window_ == nullptr) return;
    GtkWidget* window = std::exchange(window_, nullptr);
    g_signal_handlers_disconnect_by_data(window, this);
    canvas_->forget_widget();
    menu_slot_ = nullptr;
    gtk_widget_destroy(window);
}

void DesktopWindow::on_destroyed(GtkWidget*, gpointer data) {
    // Destroyed by someone else (never by us: we disconnect first): the view goes with it.
    auto& self = *static_cast<DesktopWindow*>(data);
    self.window_ = nullptr;
    self.menu_slot_ = nullptr;
    self.canvas_->forget_widget();
    if (auto desktop = self.desktop_.lock()) desktop->remove_view(self.view_);
}

// --- Frame ---

ui::Frame DesktopWindow::frame() const {
    if (window_ == nullptr || canvas_->widget() == nullptr) return {};
    int x = 0, y = 0;
    if (GdkWindow* own = gtk_widget_get_window(canvas_->widget())) gdk_window_get_origin(own, &x, &y);
    auto size = canvas_->size();
    if (size.width <= 0 || size.height <= 0) size = config_.size;  // not laid out yet
    return {static_cast<double>(x), static_cast<double>(y), x + size.width, y + size.height};
}

void DesktopWindow::set_frame(ui::Frame frame, std::optional<std::chrono::nanoseconds>) {
    if (window_ == nullptr) return;
    // The view's frame is its canvas's place on the screen, as the window code and the headless
    // desktop take it (its size is the view's); the menu bar lies above the canvas inside the
    // window, whose own corner a move places (its gravity is static). The window manager's title
    // bar lies above that: the window goes no higher than keeps the title bar in the work area,
    // within reach, as the desktop keeps the windows that it places itself.
    int top = pixels(frame.top) - bar_height();
    if (auto desktop = desktop_.lock()) {
        auto screens = DesktopScreens(desktop->x_display()).screens();
        auto under = screen_under(screens, frame);
        if (!under && !screens.empty()) under = screens.front();
        if (under) top = std::max(top, pixels(under->visible_area.origin.y) + decoration_above());
    }
    if (flags_.maximized) gtk_window_unmaximize(GTK_WINDOW(window_));
    gtk_window_move(GTK_WINDOW(window_), pixels(frame.left), top);
    int width = std::max(1, pixels(frame.width()));
    int height = std::max(1, pixels(frame.height())) + bar_height();
    if (fixed_) {
        fixed_ = ui::Size{frame.width(), frame.height()};
        apply_geometry_hints();
    }
    gtk_window_resize(GTK_WINDOW(window_), width, height);
}

int DesktopWindow::decoration_above() const {
    if (window_ == nullptr || !gtk_widget_get_realized(window_)) return 0;
    GdkWindow* own = gtk_widget_get_window(window_);
    GdkRectangle outer{};
    gdk_window_get_frame_extents(own, &outer);
    int x = 0, y = 0;
    gdk_window_get_origin(own, &x, &y);
    return std::max(0, y - outer.y);
}

void DesktopWindow::set_title(std::string title) {
    config_.title = std::move(title);
    if (window_ != nullptr) gtk_window_set_title(GTK_WINDOW(window_), config_.title.c_str());
}

// --- Showing ---

void DesktopWindow::show() {
    if (window_ == nullptr) return;
    if (is_dialog() && !flags_.mapped) place_over_parent();
    gtk_widget_show(window_);
}

void DesktopWindow::place_over_parent() {
    auto desktop = desktop_.lock();
    if (!desktop) return;
    auto parent_view = desktop->dialog_parent();
    GtkWindow* parent = parent_view ? desktop->gtk_window(*parent_view) : nullptr;
    gtk_window_set_transient_for(GTK_WINDOW(window_), parent);
    if (parent == nullptr || !gtk_widget_get_realized(GTK_WIDGET(parent))) return;  // where it was put
    // Centred over the parent's frame, as the desktop shows a window's dialogs; a dialog's frame
    // is taken to be of the parent's kind, since the manager frames it only once it shows.
    GdkWindow* parent_window = gtk_widget_get_window(GTK_WIDGET(parent));
    GdkRectangle outer{};
    gdk_window_get_frame_extents(parent_window, &outer);
    int inner_x = 0, inner_y = 0;
    gdk_window_get_origin(parent_window, &inner_x, &inner_y);
    int inner_width = gdk_window_get_width(parent_window), inner_height = gdk_window_get_height(parent_window);
    int left = inner_x - outer.x, top = inner_y - outer.y;
    int right = outer.width - inner_width - left, bottom = outer.height - inner_height - top;
    auto size = canvas_->size();
    if (size.width <= 0 || size.height <= 0) size = config_.size;
    int width = pixels(size.width) + left + right, height = pixels(size.height) + top + bottom;
    int x = outer.x + (outer.width - width) / 2, y = outer.y + (outer.height - height) / 2;
    // Kept on the parent's screen, title bar first, when the parent lies over its edge.
    auto screens = DesktopScreens(desktop->x_display()).screens();
    ui::Frame parent_frame{static_cast<double>(outer.x), static_cast<double>(outer.y),
                           static_cast<double>(outer.x + outer.width), static_cast<double>(outer.y + outer.height)};
    if (auto under = screen_under(screens, parent_frame)) {
        const auto& area = under->visible_area;
        x = std::min(x, pixels(area.origin.x + area.size.width) - width);
        y = std::min(y, pixels(area.origin.y + area.size.height) - height);
        x = std::max(x, pixels(area.origin.x));
        y = std::max(y, pixels(area.origin.y));
    }
    gtk_window_move(GTK_WINDOW(window_), x + left, y + top);
}

void DesktopWindow::hide() {
    if (window_ == nullptr) return;
    gtk_widget_hide(window_);
}

void DesktopWindow::activate() {
    auto desktop = desktop_.lock();
    if (window_ == nullptr || !desktop) return;
    // The time of the user's latest input lets focus-stealing prevention through; without one,
    // the server's time now stands for a request the user just made elsewhere.
    std::uint32_t time = desktop->user_time();
    if (time == 0 && gtk_widget_get_realized(window_)) {
        time = gdk_x11_get_server_time(gtk_widget_get_window(window_));
    }
    if (is_dialog() && !flags_.mapped) place_over_parent();
    gtk_window_present_with_time(GTK_WINDOW(window_), time);
}

void DesktopWindow::close() {
    auto desktop = desktop_.lock();
    if (!desktop || window_ == nullptr) return;
    // The window goes on a later turn, as when the desktop closes it.
    desktop->executor()->post([weak = desktop_, view = view_] {
        if (auto desktop = weak.lock()) desktop->remove_view(view);
    });
}

void DesktopWindow::start_drag() {
    if (window_ == nullptr || !gtk_widget_get_realized(window_)) return;
    // The press that the program answers with a drag: the window manager takes over its button.
    if (const auto& press = canvas_->press()) {
        gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(press->button), press->root_x, press->root_y,
                                   press->time);
        return;
    }
    auto desktop = desktop_.lock();
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    std::uint32_t time = desktop ? desktop->user_time() : 0;
    gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, time);
}

void DesktopWindow::set_maximized(bool maximized) {
    if (window_ == nullptr) return;
    if (maximized) {
        gtk_window_maximize(GTK_WINDOW(window_));
    } else {
        gtk_window_unmaximize(GTK_WINDOW(window_));
    }
}

void DesktopWindow::set_minimized(bool minimized) {
    if (window_ == nullptr) return;
    if (minimized) {
        gtk_window_iconify(GTK_WINDOW(window_));
    } else {
        gtk_window_deiconify(GTK_WINDOW(window_));
    }
}

void DesktopWindow::set_fullscreen(bool fullscreen, std::optional<ui::ScreenId> screen) {
    if (window_ == nullptr) return;
    if (!fullscreen) {
        gtk_window_unfullscreen(GTK_WINDOW(window_));
        return;
    }
    if (screen) {
        // The window manager makes a window full screen on the monitor it is on.
        auto desktop = desktop_.lock();
        if (desktop) {
            for (const auto& shown : DesktopScreens(desktop->x_display()).screens()) {
                if (shown.id != *screen) continue;
                gtk_window_move(GTK_WINDOW(window_), pixels(shown.frame.origin.x), pixels(shown.frame.origin.y));
            }
        }
    }
    gtk_window_fullscreen(GTK_WINDOW(window_));
}

std::optional<ui::TitleBarAction> DesktopWindow::title_bar_double_click_action() const {
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr) return std::nullopt;
    gchar* setting = nullptr;
    g_object_get(settings, "gtk-titlebar-double-click", &setting, nullptr);
    std::optional<ui::TitleBarAction> action;
    if (setting != nullptr) action = title_bar_action_of(setting);
    g_free(setting);
    return action;
}

// --- Size limits ---

void DesktopWindow::set_minimum_size(std::optional<ui::Size> size) {
    minimum_ = size;
    apply_geometry_hints();
}

void DesktopWindow::set_maximum_size(std::optional<ui::Size> size) {
    maximum_ = size;
    apply_geometry_hints();
}

void DesktopWindow::apply_geometry_hints() {
    if (window_ == nullptr) return;
    // The limits are the canvas's; the window holds the menu bar beside it.
    int above = bar_height();
    GdkGeometry geometry{};
    int mask = 0;
    auto minimum = fixed_ ? fixed_ : minimum_;
    auto maximum = fixed_ ? fixed_ : maximum_;
    if (minimum) {
        geometry.min_width = std::max(1, pixels(minimum->width));
        geometry.min_height = std::max(1, pixels(minimum->height)) + above;
        mask |= GDK_HINT_MIN_SIZE;
    }
    if (maximum) {
        geometry.max_width = std::max(1, pixels(maximum->width));
        geometry.max_height = std::max(1, pixels(maximum->height)) + above;
        mask |= GDK_HINT_MAX_SIZE;
        if (!minimum) {
            geometry.min_width = 1;
            geometry.min_height = 1;
            mask |= GDK_HINT_MIN_SIZE;
        }
    }
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, static_cast<GdkWindowHints>(mask));
    // A window outside its new limits is brought inside them.
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    int limited_width = width, limited_height = height;
    if (minimum) {
        limited_width = std::max(limited_width, geometry.min_width);
        limited_height = std::max(limited_height, geometry.min_height);
    }
    if (maximum) {
        limited_width = std::min(limited_width, geometry.max_width);
        limited_height = std::min(limited_height, geometry.max_height);
    }
    if (limited_width != width || limited_height != height) {
        gtk_window_resize(GTK_WINDOW(window_), limited_width, limited_height);
    }
}

// --- The menu bar ---

void DesktopWindow::set_menu_bar(GtkWidget* bar) {
    if (menu_slot_ == nullptr) {
        if (bar != nullptr && g_object_is_floating(bar)) {
            g_object_ref_sink(bar);
            g_object_unref(bar);
        }
        return;
    }
    int canvas_width = 0, canvas_height = 0;
    auto size = canvas_->size();
    canvas_width = size.width > 0 ? pixels(size.width) : pixels(config_.size.width);
    canvas_height = size.height > 0 ? pixels(size.height) : pixels(config_.size.height);
    GList* old = gtk_container_get_children(GTK_CONTAINER(menu_slot_));
    for (GList* child = old; child != nullptr; child = child->next) gtk_widget_destroy(GTK_WIDGET(child->data));
    g_list_free(old);
    int above = 0;
    if (bar != nullptr) {
        gtk_box_pack_start(GTK_BOX(menu_slot_), bar, FALSE, FALSE, 0);
        gtk_widget_show_all(bar);
        above = bar_height();
    }
    // The view keeps its size: the window grows or shrinks by the bar.
    gtk_window_resize(GTK_WINDOW(window_), std::max(1, canvas_width), std::max(1, canvas_height) + above);
    if (!flags_.mapped) {
        gtk_window_set_default_size(GTK_WINDOW(window_), std::max(1, canvas_width), std::max(1, canvas_height) + above);
    }
    if (minimum_ || maximum_ || fixed_) apply_geometry_hints();
}

int DesktopWindow::bar_height() const {
    if (menu_slot_ == nullptr) return 0;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu_slot_));
    bool empty = children == nullptr;
    g_list_free(children);
    if (empty) return 0;
    int height = 0;
    gtk_widget_get_preferred_height(menu_slot_, nullptr, &height);
    return height;
}

// --- Metrics ---

std::optional<ui::ScreenId> DesktopWindow::screen() const {
    auto desktop = desktop_.lock();
    if (!desktop || window_ == nullptr) return std::nullopt;
    auto under = screen_under(DesktopScreens(desktop->x_display()).screens(), frame());
    if (!under) return std::nullopt;
    return under->id;
}

ui::ViewMetrics DesktopWindow::metrics() const {
    ui::ViewMetrics metrics;
    if (window_ == nullptr || canvas_->widget() == nullptr) return metrics;
    metrics.screen = screen();
    double ratio = gtk_widget_get_scale_factor(canvas_->widget());
    if (ratio <= 0) ratio = 1;
    auto size = canvas_->size();
    if (size.width <= 0 || size.height <= 0) size = config_.size;
    metrics.device_pixel_ratio = ratio;
    metrics.physical_size = {size.width * ratio, size.height * ratio};
    // The window dictates its view's size: the constraints are tight.
    metrics.physical_constraints = {metrics.physical_size.width, metrics.physical_size.width,
                                    metrics.physical_size.height, metrics.physical_size.height};
    return metrics;
}

// --- The view's host ---

void DesktopWindow::activate_system_cursor(std::int64_t, ui::SystemCursor cursor) {
    if (window_ == nullptr) return;
    canvas_->set_cursor(cursor);
}

void DesktopWindow::request_focus_change(ui::ViewFocusState state, ui::ViewFocusDirection) {
    if (window_ == nullptr) return;
    if (state == ui::ViewFocusState::Focused) {
        activate();
        gtk_widget_grab_focus(canvas_->widget());
    }
    // A window cannot give the focus away on X; the user or another window takes it.
}

void DesktopWindow::TextInputHost::hide() {
    if (window.window_ != nullptr) window.canvas_->hide_text_input();
}

// --- What the desktop tells ---

void DesktopWindow::changed(bool metrics) {
    auto desktop = desktop_.lock();
    // Before the application knows of the view, what it reads then tells it all.
    if (!desktop || window_ == nullptr || !announced_ || !desktop->view(view_)) return;
    if (metrics) desktop->deliver_view_event(ui::MetricsChanged{view_});
    desktop->deliver_view_event(ui::WindowChanged{view_});
}

gboolean DesktopWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto& self = *static_cast<DesktopWindow*>(data);
    auto desktop = self.desktop_.lock();
    if (!desktop) return TRUE;
    desktop->deliver_view_event(ui::CloseRequested{self.view_}, [weak = self.desktop_, view = self.view_](bool handled) {
        // Nobody kept the window: it closes.
        if (auto desktop = weak.lock(); desktop && !handled) desktop->remove_view(view);
    });
    return TRUE;
}

gboolean DesktopWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto& self = *static_cast<DesktopWindow*>(data);
    auto state = event->new_window_state;
    WindowFlags before = self.flags_;
    self.flags_.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    self.flags_.maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    self.flags_.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    if (before.minimized != self.flags_.minimized || before.maximized != self.flags_.maximized ||
        before.fullscreen != self.flags_.fullscreen) {
        self.changed(false);
    }
    return FALSE;
}

gboolean DesktopWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
    auto& self = *static_cast<DesktopWindow*>(data);
    auto now = self.frame();
    if (self.last_frame_ != now) {
        self.last_frame_ = now;
        // A window that moves onto another monitor has new metrics: the screen is one of them.
        auto screen = self.screen();
        bool moved_screens = screen != self.last_screen_;
        self.last_screen_ = screen;
        self.changed(moved_screens);
    }
    return FALSE;
}

gboolean DesktopWindow::on_focus(GtkWidget*, GdkEventFocus* event, gpointer data) {
    auto& self = *static_cast<DesktopWindow*>(data);
    if (auto desktop = self.desktop_.lock()) desktop->focus_changed(self.view_, event->in != 0);
    self.canvas_->window_focus_changed(event->in != 0);
    return FALSE;
}

gboolean DesktopWindow::on_visibility(GtkWidget*, GdkEventVisibility* event, gpointer data) {
    auto& self = *static_cast<DesktopWindow*>(data);
    bool occluded = event->state == GDK_VISIBILITY_FULLY_OBSCURED;
    if (occluded != self.flags_.occluded) {
        self.flags_.occluded = occluded;
        self.changed(false);
    }
    return FALSE;
}

gboolean DesktopWindow::on_map(GtkWidget*, GdkEvent* event, gpointer data) {
    auto& self = *static_cast<DesktopWindow*>(data);
    bool mapped = event->type == GDK_MAP;
    if (mapped != self.flags_.mapped) {
        self.flags_.mapped = mapped;
        // A window that comes back is seen again once the server says so.
        if (mapped) self.flags_.occluded = false;
        self.changed(false);
    }
    return FALSE;
}

}  // namespace gtk_desktop
