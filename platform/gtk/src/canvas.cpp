#include "canvas.h"

#include "x11.h"

#include <string>

#include "conversions.h"
#include "desktop.h"
#include "loop.h"
#include "windows.h"

namespace gtk_desktop {

Canvas::Canvas(std::weak_ptr<Desktop> desktop, DesktopWindow& window)
    : desktop_(std::move(desktop)), window_(window), widget_(gtk_drawing_area_new()) {
    g_object_ref_sink(widget_);
    gtk_widget_set_hexpand(widget_, TRUE);
    gtk_widget_set_vexpand(widget_, TRUE);
    gtk_widget_set_can_focus(widget_, TRUE);
    g_signal_connect(widget_, "realize", G_CALLBACK(&Canvas::on_realize), this);
    g_signal_connect(widget_, "size-allocate", G_CALLBACK(&Canvas::on_size_allocate), this);
    g_signal_connect(widget_, "draw", G_CALLBACK(&Canvas::on_draw), this);
    g_signal_connect(widget_, "notify::scale-factor", G_CALLBACK(&Canvas::on_scale_factor), this);
}

Canvas::~Canvas() { forget_widget(); }

void Canvas::forget_widget() {
    if (widget_ == nullptr) return;
    g_signal_handlers_disconnect_by_data(widget_, this);
    g_object_unref(widget_);
    widget_ = nullptr;
}

unsigned long Canvas::x_window() const {
    if (widget_ == nullptr || !gtk_widget_get_realized(widget_)) return 0;
    GdkWindow* window = gtk_widget_get_window(widget_);
    return window != nullptr && GDK_IS_X11_WINDOW(window) ? gdk_x11_window_get_xid(window) : 0;
}

void Canvas::set_cursor(ui::SystemCursor cursor) {
    cursor_ = cursor;
    if (widget_ == nullptr || !gtk_widget_get_realized(widget_)) return;
    GdkWindow* window = gtk_widget_get_window(widget_);
    GdkDisplay* display = gdk_window_get_display(window);
    std::string name(css_cursor_name(cursor));
    GdkCursor* shape = gdk_cursor_new_from_name(display, name.c_str());
    // A theme without the shape shows the arrow rather than nothing.
    if (shape == nullptr && cursor != ui::SystemCursor::None) shape = gdk_cursor_new_from_name(display, "default");
    if (shape == nullptr && cursor == ui::SystemCursor::None) shape = gdk_cursor_new_for_display(display, GDK_BLANK_CURSOR);
    gdk_window_set_cursor(window, shape);
    if (shape != nullptr) g_object_unref(shape);
}

void Canvas::hide_text_input() {}

void Canvas::window_focus_changed(bool) {}

void Canvas::on_realize(GtkWidget* widget, gpointer) {
    // Other processes' X windows become children of this one: it must be a real X window.
    gdk_window_ensure_native(gtk_widget_get_window(widget));
}

void Canvas::on_size_allocate(GtkWidget*, GdkRectangle* allocation, gpointer data) {
    auto& self = *static_cast<Canvas*>(data);
    ui::Size size{static_cast<double>(allocation->width), static_cast<double>(allocation->height)};
    if (size == self.size_) return;
    self.size_ = size;
    self.window_.metrics_changed();
    // The view lays out at its new size before the window paints: a live resize keeps in step
    // with what the view's content draws for the size.
    if (auto desktop = self.desktop_.lock()) desktop->run_turn();
}

gboolean Canvas::on_draw(GtkWidget* widget, cairo_t* cr, gpointer) {
    // Where nothing of another process shows, the view is blank.
    GtkStyleContext* style = gtk_widget_get_style_context(widget);
    gtk_render_background(style, cr, 0, 0, gtk_widget_get_allocated_width(widget),
                          gtk_widget_get_allocated_height(widget));
    return FALSE;
}

void Canvas::on_scale_factor(GObject*, GParamSpec*, gpointer data) {
    static_cast<Canvas*>(data)->window_.metrics_changed();
}

}  // namespace gtk_desktop
