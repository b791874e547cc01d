#pragma once

// The canvas of a view's window: a native drawing area the size of the view. For each composition
// layer that the view shows there is a native child window at the layer's place, which clips what
// other processes draw for the layer: their X windows are reparented into it. An input-only window
// over all of them takes every pointer event for the window process (other processes' windows
// select no input), and the canvas has the keyboard focus of its window; both reach the shell in
// the view's coordinates. Keys go through the window's input method first while a text field of
// the view edits. Main thread only.

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "ui/geometry.h"
#include "ui/pointer.h"
#include "ui/view.h"

namespace gtk_desktop {

class Desktop;
class DesktopWindow;

// A press that can start a window drag: the button and where and when it happened on the screen.
struct Press {
    unsigned button = 0;
    int root_x = 0;
    int root_y = 0;
    std::uint32_t time = 0;
};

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
    // The window is going: what other processes drew goes back to them, and nothing is reached
    // through the widget any more.
    void forget_widget();

    // --- Layers ---

    // The X window that clips the layer `key` at `rect` (in the view), made on first use; 0 while
    // the canvas has no X window.
    unsigned long place_layer(const void* key, ui::Rect rect);
    // The layer shows here no more: what is inside its window goes back, then the window goes.
    void drop_layer(const void* key);
    [[nodiscard]] std::optional<ui::Rect> layer_rect(const void* key) const;

    // --- Input ---

    // Shows the cursor over the whole canvas.
    void set_cursor(ui::SystemCursor cursor);
    [[nodiscard]] ui::SystemCursor cursor() const { return cursor_; }
    // The input method stops showing for the view (its candidate window and the like).
    void hide_text_input();
    // Whether a text field edits in the view, or where its caret is, changed.
    void text_input_changed();
    // The window got or lost the keyboard focus.
    void window_focus_changed(bool focused);
    // The latest button press in the canvas, while a button is down.
    [[nodiscard]] const std::optional<Press>& press() const { return press_; }

private:
    static void on_realize(GtkWidget* widget, gpointer self);
    static void on_unrealize(GtkWidget* widget, gpointer self);
    static void on_size_allocate(GtkWidget* widget, GdkRectangle* allocation, gpointer self);
    static gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer self);
    static void on_scale_factor(GObject*, GParamSpec*, gpointer self);
    static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer self);
    static gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer self);
    static gboolean on_crossing(GtkWidget*, GdkEventCrossing* event, gpointer self);
    static gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer self);
    static gboolean on_event(GtkWidget*, GdkEvent* event, gpointer self);
    static void on_commit(GtkIMContext*, gchar* text, gpointer self);
    static void on_preedit(GtkIMContext* context, gpointer self);
    static gboolean on_retrieve_surrounding(GtkIMContext* context, gpointer self);
    static gboolean on_delete_surrounding(GtkIMContext*, gint offset, gint count, gpointer self);

    void pointer(ui::PointerEvent event);
    [[nodiscard]] ui::PointerEvent pointer_event(ui::PointerEventKind kind, GdkEvent* event, double x, double y) const;
    bool key(GdkEventKey* event);
    void give_back_children(unsigned long window);
    void drop_all_layers();
    void apply_cursor();

    std::weak_ptr<Desktop> desktop_;
    DesktopWindow& window_;
    GtkWidget* widget_;
    GdkWindow* input_ = nullptr;  // over everything: takes the pointer
    std::map<const void*, std::pair<unsigned long, ui::Rect>> layers_;  // X windows that clip the layers
    ui::Size size_;
    ui::SystemCursor cursor_ = ui::SystemCursor::Basic;

    std::int64_t buttons_ = 0;
    bool pointer_inside_ = false;
    std::optional<Press> press_;
    // Pinches: the pan and the rotation so far.
    ui::Point pan_;
    double rotation_ = 0;

    GtkIMContext* input_method_;
    bool input_method_focused_ = false;
    bool window_focused_ = false;
    // Keys whose down the input method took: their ups are its as well.
    std::set<std::uint64_t> input_method_keys_;
};

}  // namespace gtk_desktop
