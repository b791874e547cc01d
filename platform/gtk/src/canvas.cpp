#include "canvas.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "conversions.h"
#include "desktop.h"
#include "key_codes.h"
#include "text_input.h"
#include "windows.h"
#include "x11.h"

namespace gtk_desktop {

namespace {

constexpr int pointer_events = GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                               GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_ENTER_NOTIFY_MASK |
                               GDK_LEAVE_NOTIFY_MASK | GDK_TOUCHPAD_GESTURE_MASK;

// How far one notch of a wheel scrolls, in logical pixels, as desktops scroll text.
constexpr double scroll_step = 53;

// The framework's bit for an X button: primary, secondary, middle, back, forward.
std::int64_t button_bit(unsigned button) {
    switch (button) {
        case 1: return 1;
        case 3: return 2;
        case 2: return 4;
        case 8: return 8;
        case 9: return 16;
        default: return 0;
    }
}

std::chrono::nanoseconds timestamp_of(std::uint32_t milliseconds) { return std::chrono::milliseconds(milliseconds); }

ui::PointerDeviceKind device_kind_of(GdkEvent* event) {
    GdkDevice* device = gdk_event_get_source_device(event);
    if (device == nullptr) return ui::PointerDeviceKind::Mouse;
    switch (gdk_device_get_source(device)) {
        case GDK_SOURCE_TOUCHPAD: return ui::PointerDeviceKind::Trackpad;
        case GDK_SOURCE_PEN: return ui::PointerDeviceKind::Stylus;
        case GDK_SOURCE_ERASER: return ui::PointerDeviceKind::InvertedStylus;
        case GDK_SOURCE_TOUCHSCREEN: return ui::PointerDeviceKind::Touch;
        default: return ui::PointerDeviceKind::Mouse;
    }
}

// Runs X calls that may fail, on another process's window (once that process is gone) or on a
// layer's window: the error must not end this process.
template <typename Calls>
void trapped(GdkDisplay* display, Calls calls) {
    gdk_x11_display_error_trap_push(display);
    calls(gdk_x11_display_get_xdisplay(display));
    // Sent now: the other process sees its window moved at once, not at GDK's next flush.
    XFlush(gdk_x11_display_get_xdisplay(display));
    gdk_x11_display_error_trap_pop_ignored(display);
}

}  // namespace

Canvas::Canvas(std::weak_ptr<Desktop> desktop, DesktopWindow& window)
    : desktop_(std::move(desktop)),
      window_(window),
      widget_(gtk_drawing_area_new()),
      input_method_(gtk_im_multicontext_new()) {
    g_object_ref_sink(widget_);
    gtk_widget_set_hexpand(widget_, TRUE);
    gtk_widget_set_vexpand(widget_, TRUE);
    gtk_widget_set_can_focus(widget_, TRUE);
    gtk_widget_add_events(widget_, pointer_events | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK);
    g_signal_connect(widget_, "realize", G_CALLBACK(&Canvas::on_realize), this);
    g_signal_connect(widget_, "unrealize", G_CALLBACK(&Canvas::on_unrealize), this);
    g_signal_connect(widget_, "size-allocate", G_CALLBACK(&Canvas::on_size_allocate), this);
    g_signal_connect(widget_, "draw", G_CALLBACK(&Canvas::on_draw), this);
    g_signal_connect(widget_, "notify::scale-factor", G_CALLBACK(&Canvas::on_scale_factor), this);
    g_signal_connect(widget_, "key-press-event", G_CALLBACK(&Canvas::on_key), this);
    g_signal_connect(widget_, "key-release-event", G_CALLBACK(&Canvas::on_key), this);
    g_signal_connect(widget_, "button-press-event", G_CALLBACK(&Canvas::on_button), this);
    g_signal_connect(widget_, "button-release-event", G_CALLBACK(&Canvas::on_button), this);
    g_signal_connect(widget_, "motion-notify-event", G_CALLBACK(&Canvas::on_motion), this);
    g_signal_connect(widget_, "enter-notify-event", G_CALLBACK(&Canvas::on_crossing), this);
    g_signal_connect(widget_, "leave-notify-event", G_CALLBACK(&Canvas::on_crossing), this);
    g_signal_connect(widget_, "scroll-event", G_CALLBACK(&Canvas::on_scroll), this);
    g_signal_connect(widget_, "event", G_CALLBACK(&Canvas::on_event), this);

    g_signal_connect(input_method_, "commit", G_CALLBACK(&Canvas::on_commit), this);
    g_signal_connect(input_method_, "preedit-changed", G_CALLBACK(&Canvas::on_preedit), this);
    g_signal_connect(input_method_, "preedit-end", G_CALLBACK(&Canvas::on_preedit), this);
    g_signal_connect(input_method_, "retrieve-surrounding", G_CALLBACK(&Canvas::on_retrieve_surrounding), this);
    g_signal_connect(input_method_, "delete-surrounding", G_CALLBACK(&Canvas::on_delete_surrounding), this);
}

Canvas::~Canvas() {
    forget_widget();
    g_signal_handlers_disconnect_by_data(input_method_, this);
    g_object_unref(input_method_);
}

void Canvas::forget_widget() {
    if (widget_ == nullptr) return;
    drop_all_layers();
    if (input_method_focused_) gtk_im_context_focus_out(input_method_);
    input_method_focused_ = false;
    gtk_im_context_set_client_window(input_method_, nullptr);
    g_signal_handlers_disconnect_by_data(widget_, this);
    if (input_ != nullptr) {
        gtk_widget_unregister_window(widget_, input_);
        gdk_window_destroy(input_);
        input_ = nullptr;
    }
    g_object_unref(widget_);
    widget_ = nullptr;
}

unsigned long Canvas::x_window() const {
    if (widget_ == nullptr || !gtk_widget_get_realized(widget_)) return 0;
    GdkWindow* window = gtk_widget_get_window(widget_);
    return window != nullptr && GDK_IS_X11_WINDOW(window) ? gdk_x11_window_get_xid(window) : 0;
}

// --- The canvas's windows ---

void Canvas::on_realize(GtkWidget* widget, gpointer data) {
    auto& self = *static_cast<Canvas*>(data);
    GdkWindow* own = gtk_widget_get_window(widget);
    // Other processes' X windows become children of its children: it must be a real X window.
    gdk_window_ensure_native(own);
    // The server itself blanks what the layers' windows uncover as they move: no stale picture
    // waits there for GTK's next paint.
    Display* display = gdk_x11_display_get_xdisplay(gdk_window_get_display(own));
    XSetWindowBackground(display, gdk_x11_window_get_xid(own), WhitePixel(display, DefaultScreen(display)));
    GdkWindowAttr attributes{};
    attributes.window_type = GDK_WINDOW_CHILD;
    attributes.wclass = GDK_INPUT_ONLY;
    attributes.x = 0;
    attributes.y = 0;
    attributes.width = std::max(1, gtk_widget_get_allocated_width(widget));
    attributes.height = std::max(1, gtk_widget_get_allocated_height(widget));
    attributes.event_mask = gtk_widget_get_events(widget) | pointer_events;
    self.input_ = gdk_window_new(own, &attributes, GDK_WA_X | GDK_WA_Y);
    gtk_widget_register_window(widget, self.input_);
    gdk_window_ensure_native(self.input_);
    gdk_window_show(self.input_);
    gtk_im_context_set_client_window(self.input_method_, own);
    self.apply_cursor();
}

void Canvas::on_unrealize(GtkWidget* widget, gpointer data) {
    auto& self = *static_cast<Canvas*>(data);
    // Destroying the canvas's X window would destroy the other processes' windows inside it.
    self.drop_all_layers();
    gtk_im_context_set_client_window(self.input_method_, nullptr);
    if (self.input_ != nullptr) {
        gtk_widget_unregister_window(widget, self.input_);
        gdk_window_destroy(self.input_);
        self.input_ = nullptr;
    }
}

void Canvas::on_size_allocate(GtkWidget*, GdkRectangle* allocation, gpointer data) {
    auto& self = *static_cast<Canvas*>(data);
    if (self.input_ != nullptr) {
        gdk_window_move_resize(self.input_, 0, 0, std::max(1, allocation->width), std::max(1, allocation->height));
    }
    ui::Size size{static_cast<double>(allocation->width), static_cast<double>(allocation->height)};
    if (size == self.size_) return;
    self.size_ = size;
    self.window_.metrics_changed();
    // The view lays out at its new size before the window paints: a live resize keeps in step
    // with what is drawn for the view at that size.
    if (auto desktop = self.desktop_.lock()) desktop->run_turn();
}

gboolean Canvas::on_draw(GtkWidget* widget, cairo_t* cr, gpointer) {
    // Where nothing of another process shows, the view is blank.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
    cairo_fill(cr);
    return FALSE;
}

void Canvas::on_scale_factor(GObject*, GParamSpec*, gpointer data) {
    auto& self = *static_cast<Canvas*>(data);
    // The layers stay where they were in points, which are now another number of pixels.
    std::vector<std::pair<const void*, ui::Rect>> placed;
    for (const auto& [key, layer] : self.layers_) placed.emplace_back(key, layer.second);
    for (const auto& [key, rect] : placed) self.place_layer(key, rect);
    self.window_.metrics_changed();
    if (auto desktop = self.desktop_.lock()) desktop->run_turn();
}

// --- Layers ---

unsigned long Canvas::place_layer(const void* key, ui::Rect rect) {
    if (widget_ == nullptr || !gtk_widget_get_realized(widget_)) return 0;
    // The layer's rect is in the view's points; its X window is in the server's pixels, of which
    // a point holds the canvas's scale factor (2 at GDK_SCALE=2): the other process draws the
    // layer for that many pixels.
    double scale = std::max(1, gtk_widget_get_scale_factor(widget_));
    int left = static_cast<int>(std::lround(rect.origin.x * scale));
    int top = static_cast<int>(std::lround(rect.origin.y * scale));
    unsigned width = static_cast<unsigned>(std::max(1L, std::lround(rect.size.width * scale)));
    unsigned height = static_cast<unsigned>(std::max(1L, std::lround(rect.size.height * scale)));
    GdkDisplay* gdk_display = gtk_widget_get_display(widget_);
    auto found = layers_.find(key);
    if (found != layers_.end()) {
        found->second.second = rect;
        trapped(gdk_display, [&](Display* x) { XMoveResizeWindow(x, found->second.first, left, top, width, height); });
        return found->second.first;
    }
    // A plain X window that GDK knows nothing of: the server blanks it where nothing is drawn, and
    // GTK neither paints over it nor takes events from it (the input-only window above does). The
    // server may refuse it (a size it cannot hold, say): that refusal must not end the process, and
    // the layer then has no window.
    gdk_x11_display_error_trap_push(gdk_display);
    Display* display = gdk_x11_display_get_xdisplay(gdk_display);
    Window layer = XCreateSimpleWindow(display, x_window(), left, top, width, height, 0, 0,
                                       WhitePixel(display, DefaultScreen(display)));
    XMapWindow(display, layer);
    if (input_ != nullptr) XRaiseWindow(display, gdk_x11_window_get_xid(input_));
    if (gdk_x11_display_error_trap_pop(gdk_display) != 0) {
        trapped(gdk_display, [&](Display* x) { XDestroyWindow(x, layer); });
        return 0;
    }
    layers_.emplace(key, std::pair{layer, rect});
    return layer;
}

void Canvas::drop_layer(const void* key) {
    auto found = layers_.find(key);
    if (found == layers_.end()) return;
    give_back_children(found->second.first);
    if (widget_ != nullptr) trapped(gtk_widget_get_display(widget_), [&](Display* x) { XDestroyWindow(x, found->second.first); });
    layers_.erase(found);
}

std::optional<ui::Rect> Canvas::layer_rect(const void* key) const {
    auto found = layers_.find(key);
    if (found == layers_.end()) return std::nullopt;
    return found->second.second;
}

void Canvas::give_back_children(unsigned long window) {
    if (widget_ == nullptr) return;
    trapped(gtk_widget_get_display(widget_), [&](Display* x) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(x, window, &root, &parent, &children, &count) == 0) return;
        for (unsigned int i = 0; i < count; ++i) {
            // Unmapped and back at the root, as it was made: its process draws it again elsewhere.
            XUnmapWindow(x, children[i]);
            XReparentWindow(x, children[i], root, 0, 0);
            XRemoveFromSaveSet(x, children[i]);
        }
        if (children != nullptr) XFree(children);
    });
}

void Canvas::drop_all_layers() {
    if (widget_ == nullptr) return;
    for (const auto& entry : layers_) {
        Window layer = entry.second.first;
        give_back_children(layer);
        trapped(gtk_widget_get_display(widget_), [&](Display* x) { XDestroyWindow(x, layer); });
    }
    layers_.clear();
}

// --- The cursor ---

void Canvas::set_cursor(ui::SystemCursor cursor) {
    cursor_ = cursor;
    apply_cursor();
}

void Canvas::apply_cursor() {
    if (widget_ == nullptr || !gtk_widget_get_realized(widget_)) return;
    GdkWindow* window = gtk_widget_get_window(widget_);
    GdkDisplay* display = gdk_window_get_display(window);
    std::string name(css_cursor_name(cursor_));
    GdkCursor* shape = gdk_cursor_new_from_name(display, name.c_str());
    // A theme without the shape shows the arrow rather than nothing.
    if (shape == nullptr && cursor_ == ui::SystemCursor::None) {
        shape = gdk_cursor_new_for_display(display, GDK_BLANK_CURSOR);
    }
    if (shape == nullptr) shape = gdk_cursor_new_from_name(display, "default");
    gdk_window_set_cursor(window, shape);
    if (input_ != nullptr) gdk_window_set_cursor(input_, shape);
    if (shape != nullptr) g_object_unref(shape);
}

// --- Pointer ---

ui::PointerEvent Canvas::pointer_event(ui::PointerEventKind kind, GdkEvent* event, double x, double y) const {
    ui::PointerEvent pointer;
    pointer.kind = kind;
    pointer.view = window_.view();
    pointer.timestamp = timestamp_of(gdk_event_get_time(event));
    pointer.device_kind = static_cast<std::uint8_t>(device_kind_of(event));
    pointer.position = {x, y};
    pointer.buttons = buttons_;
    return pointer;
}

void Canvas::pointer(ui::PointerEvent event) {
    auto desktop = desktop_.lock();
    if (!desktop) return;
    desktop->deliver([event](ui::Shell& shell) { shell.pointer_event(event); });
}

gboolean Canvas::on_button(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto& self = *static_cast<Canvas*>(data);
    // Double and triple clicks come as presses of their own before these.
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return TRUE;
    if (auto desktop = self.desktop_.lock()) desktop->user_acted(event->time);
    std::int64_t bit = button_bit(event->button);
    if (bit == 0) return TRUE;
    bool down = event->type == GDK_BUTTON_PRESS;
    if (down) {
        // A click in the window gives its view the keyboard.
        if (self.widget_ != nullptr && !gtk_widget_has_focus(self.widget_)) gtk_widget_grab_focus(self.widget_);
        self.buttons_ |= bit;
        self.press_ = Press{event->button, static_cast<int>(event->x_root), static_cast<int>(event->y_root), event->time};
    } else {
        self.buttons_ &= ~bit;
        if (self.buttons_ == 0) self.press_.reset();
    }
    auto* any = reinterpret_cast<GdkEvent*>(event);
    self.pointer(self.pointer_event(down ? ui::PointerEventKind::Down : ui::PointerEventKind::Up, any, event->x, event->y));
    // A drag that ended outside the canvas leaves it now.
    if (!down && self.buttons_ == 0 && !self.pointer_inside_) {
        self.pointer(self.pointer_event(ui::PointerEventKind::Exit, any, event->x, event->y));
    }
    return TRUE;
}

gboolean Canvas::on_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    auto& self = *static_cast<Canvas*>(data);
    auto* any = reinterpret_cast<GdkEvent*>(event);
    if (!self.pointer_inside_ && self.buttons_ == 0) {
        // The enter may have gone to a grab (a menu that just closed): the pointer is here now.
        self.pointer_inside_ = true;
        self.pointer(self.pointer_event(ui::PointerEventKind::Enter, any, event->x, event->y));
    }
    auto kind = self.buttons_ != 0 ? ui::PointerEventKind::Move : ui::PointerEventKind::Hover;
    self.pointer(self.pointer_event(kind, any, event->x, event->y));
    return TRUE;
}

gboolean Canvas::on_crossing(GtkWidget*, GdkEventCrossing* event, gpointer data) {
    auto& self = *static_cast<Canvas*>(data);
    auto* any = reinterpret_cast<GdkEvent*>(event);
    bool entering = event->type == GDK_ENTER_NOTIFY;
    if (entering == self.pointer_inside_) return TRUE;
    self.pointer_inside_ = entering;
    // While a button is down the canvas keeps the pointer; it leaves when the button comes up.
    if (!entering && self.buttons_ != 0) return TRUE;
    self.pointer(self.pointer_event(entering ? ui::PointerEventKind::Enter : ui::PointerEventKind::Exit, any, event->x,
                                    event->y));
    return TRUE;
}

gboolean Canvas::on_scroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
    auto& self = *static_cast<Canvas*>(data);
    auto* any = reinterpret_cast<GdkEvent*>(event);
    ui::Point delta;
    switch (event->direction) {
        case GDK_SCROLL_UP: delta.y = -scroll_step; break;
        case GDK_SCROLL_DOWN: delta.y = scroll_step; break;
        case GDK_SCROLL_LEFT: delta.x = -scroll_step; break;
        case GDK_SCROLL_RIGHT: delta.x = scroll_step; break;
        case GDK_SCROLL_SMOOTH: {
            // A touchpad's end of scrolling stops any motion that would carry on.
            if (gdk_event_is_scroll_stop_event(any)) {
                self.pointer(self.pointer_event(ui::PointerEventKind::ScrollInertiaCancel, any, event->x, event->y));
                return TRUE;
            }
            double dx = 0, dy = 0;
            gdk_event_get_scroll_deltas(any, &dx, &dy);
            delta = {dx * scroll_step, dy * scroll_step};
            break;
        }
    }
    if (delta.x == 0 && delta.y == 0) return TRUE;
    auto scroll = self.pointer_event(ui::PointerEventKind::Scroll, any, event->x, event->y);
    scroll.scroll_delta = delta;
    self.pointer(scroll);
    return TRUE;
}

gboolean Canvas::on_event(GtkWidget*, GdkEvent* event, gpointer data) {
    if (event->type != GDK_TOUCHPAD_PINCH) return FALSE;
    auto& self = *static_cast<Canvas*>(data);
    const auto& pinch = event->touchpad_pinch;
    ui::PointerEventKind kind;
    switch (pinch.phase) {
        case GDK_TOUCHPAD_GESTURE_PHASE_BEGIN:
            kind = ui::PointerEventKind::PanZoomStart;
            self.pan_ = {};
            self.rotation_ = 0;
            break;
        case GDK_TOUCHPAD_GESTURE_PHASE_UPDATE:
            kind = ui::PointerEventKind::PanZoomUpdate;
            self.pan_.x += pinch.dx;
            self.pan_.y += pinch.dy;
            self.rotation_ += pinch.angle_delta;
            break;
        default: kind = ui::PointerEventKind::PanZoomEnd; break;
    }
    auto zoom = self.pointer_event(kind, event, pinch.x, pinch.y);
    zoom.device_kind = static_cast<std::uint8_t>(ui::PointerDeviceKind::Trackpad);
    if (kind == ui::PointerEventKind::PanZoomUpdate) {
        zoom.pan = self.pan_;
        zoom.scale = pinch.scale;
        zoom.rotation = self.rotation_;
    }
    self.pointer(zoom);
    return TRUE;
}

// --- Keys ---

gboolean Canvas::on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    return static_cast<Canvas*>(data)->key(event) ? TRUE : FALSE;
}

bool Canvas::key(GdkEventKey* event) {
    auto desktop = desktop_.lock();
    if (!desktop) return false;
    bool down = event->type == GDK_KEY_PRESS;
    desktop->user_acted(event->time);
    std::uint64_t physical = physical_key_of(event->hardware_keycode);
    auto* text_input = desktop->text_input();
    bool editing = text_input != nullptr && text_input->editing_in(window_.view());

    auto& heard = desktop->heard_keys();
    ui::KeyData key;
    key.timestamp = timestamp_of(event->time);
    key.type = !down ? ui::KeyEventType::Up : heard.count(physical) != 0 ? ui::KeyEventType::Repeat : ui::KeyEventType::Down;
    key.device_type = static_cast<std::uint8_t>(ui::KeyDeviceType::Keyboard);
    key.physical = physical;
    key.logical = logical_key_of_keysym(event->keyval);
    if (down) key.character = character_of_keysym(event->keyval);
    key.modifiers = modifiers_of_state(event->state, physical, down);

    // The input method sees the key before the view: what it takes (a dead key, a composed
    // character, typed text) the view never hears, nor, later, that key's up. A press that a menu
    // item shows as its shortcut is never text: the input method does not see it.
    if (!down && input_method_keys_.erase(physical) != 0) {
        if (input_method_focused_) gtk_im_context_filter_keypress(input_method_, event);
        return true;
    }
    if (down && editing && input_method_focused_ && !desktop->is_menu_shortcut(key) &&
        gtk_im_context_filter_keypress(input_method_, event)) {
        input_method_keys_.insert(physical);
        return true;
    }

    // An up of a key the application never heard go down (it went down elsewhere) is not its.
    if (!down && heard.count(physical) == 0) return true;

    auto handled = std::make_shared<bool>(false);
    desktop->deliver([handled, view = window_.view(), key, weak = desktop_](ui::Shell& shell) {
        // The keyboard the application reads follows the keys it has heard, never ahead of them.
        if (auto desktop = weak.lock()) {
            if (key.type == ui::KeyEventType::Up) {
                desktop->heard_keys().erase(key.physical);
            } else {
                desktop->heard_keys().insert(key.physical);
            }
        }
        *handled = shell.key_event(view, key);
    });
    // A key that nobody took edits the text field as a field on this desktop does.
    if (!*handled && down && editing) text_input->standard_key(key.logical, key.modifiers.shift);
    // Never GTK's own handling: its focus moves would take the keyboard from the view.
    return true;
}

// --- The input method ---

void Canvas::window_focus_changed(bool focused) {
    window_focused_ = focused;
    text_input_changed();
}

void Canvas::hide_text_input() {
    if (!input_method_focused_) return;
    gtk_im_context_reset(input_method_);
    gtk_im_context_focus_out(input_method_);
    input_method_focused_ = false;
}

void Canvas::text_input_changed() {
    auto desktop = desktop_.lock();
    auto* text_input = desktop ? desktop->text_input() : nullptr;
    bool editing = widget_ != nullptr && window_focused_ && text_input != nullptr &&
                   text_input->editing_in(window_.view());
    if (editing && !input_method_focused_) {
        gtk_im_context_focus_in(input_method_);
        input_method_focused_ = true;
    } else if (!editing && input_method_focused_) {
        gtk_im_context_reset(input_method_);
        gtk_im_context_focus_out(input_method_);
        input_method_focused_ = false;
    }
    if (!editing) return;
    if (auto caret = text_input->caret_in_view()) {
        GdkRectangle area{static_cast<int>(std::lround(caret->origin.x)), static_cast<int>(std::lround(caret->origin.y)),
                          std::max(1, static_cast<int>(std::lround(caret->size.width))),
                          std::max(1, static_cast<int>(std::lround(caret->size.height)))};
        gtk_im_context_set_cursor_location(input_method_, &area);
    }
}

void Canvas::on_commit(GtkIMContext*, gchar* text, gpointer data) {
    auto desktop = static_cast<Canvas*>(data)->desktop_.lock();
    if (desktop && desktop->text_input() != nullptr && text != nullptr) desktop->text_input()->commit(text);
}

void Canvas::on_preedit(GtkIMContext* context, gpointer data) {
    auto desktop = static_cast<Canvas*>(data)->desktop_.lock();
    if (!desktop || desktop->text_input() == nullptr) return;
    gchar* text = nullptr;
    gint caret = 0;
    gtk_im_context_get_preedit_string(context, &text, nullptr, &caret);
    desktop->text_input()->compose(text != nullptr ? text : "", caret);
    g_free(text);
}

gboolean Canvas::on_retrieve_surrounding(GtkIMContext* context, gpointer data) {
    auto desktop = static_cast<Canvas*>(data)->desktop_.lock();
    if (!desktop || desktop->text_input() == nullptr) return FALSE;
    auto around = desktop->text_input()->surrounding();
    if (!around) return FALSE;
    gtk_im_context_set_surrounding(context, around->first.c_str(), static_cast<gint>(around->first.size()),
                                   around->second);
    return TRUE;
}

gboolean Canvas::on_delete_surrounding(GtkIMContext*, gint offset, gint count, gpointer data) {
    auto desktop = static_cast<Canvas*>(data)->desktop_.lock();
    if (!desktop || desktop->text_input() == nullptr) return FALSE;
    return desktop->text_input()->delete_surrounding(offset, count) ? TRUE : FALSE;
}

}  // namespace gtk_desktop
