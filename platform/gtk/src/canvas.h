#pragma once

// The canvas of a view's window: a native drawing area the size of the view. What other processes
// draw for the view is reparented into it at each composition layer's place; an input-only window
// over all of it takes every pointer and key event for the window process, which hands them to the
// shell in the view's coordinates. Main thread only.

#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "ui/view.h"

namespace gtk_desktop {

class Desktop;
class DesktopWindow;

class Canvas {
public:
    Canvas(std::weak_ptr<Desktop> desktop, DesktopWindow& window);
    ~Canvas();

    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    [[nodiscard]] GtkWidget* widget() const { return widget_; }
    // The canvas's own X window (native once realized); 0 before.
    [[nodiscard]] unsigned long x_window() const;
    // The canvas's size in logical pixels, as last allocated.
    [[nodiscard]] ui::Size size() const { return size_; }
    // Shows the cursor over the whole canvas.
    void set_cursor(ui::SystemCursor cursor);
    // The input method stops showing for the view (its candidate window and the like).
    void hide_text_input();
    // The window got or lost the keyboard focus.
    void window_focus_changed(bool focused);
    // The widget is going with its window: nothing is reached through it any more.
    void forget_widget();

private:
    static void on_realize(GtkWidget* widget, gpointer self);
    static void on_size_allocate(GtkWidget* widget, GdkRectangle* allocation, gpointer self);
    static gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer self);
    static void on_scale_factor(GObject*, GParamSpec*, gpointer self);

    std::weak_ptr<Desktop> desktop_;
    DesktopWindow& window_;
    GtkWidget* widget_;
    ui::Size size_;
    ui::SystemCursor cursor_ = ui::SystemCursor::Basic;
};

}  // namespace gtk_desktop
