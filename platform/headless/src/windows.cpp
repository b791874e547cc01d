// Views and their windows: the desktop's state of each window, what the application may do with
// it, and what the application is told when it changes.

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform.h"
#include "state.h"
#include "ui/standard_edit_items.h"

namespace headless {

namespace {
constexpr double cascade_start = 100;
constexpr double cascade_step = 20;
constexpr double hidden_title_bar_left_inset = 78;  // room for the window's three buttons

// The left and top edges count as inside, the right and bottom edges do not, so a point on the
// border between two screens side by side belongs to only one of them.
bool contains(const ui::Rect& rect, ui::Point point) {
    return point.x >= rect.origin.x && point.x < rect.origin.x + rect.size.width && point.y >= rect.origin.y &&
           point.y < rect.origin.y + rect.size.height;
}

ui::Frame frame_of(const ui::Rect& rect) {
    return {rect.origin.x, rect.origin.y, rect.origin.x + rect.size.width, rect.origin.y + rect.size.height};
}
}  // namespace

// `weak_from_this()` is still empty while the constructor runs, so nothing here may call
// `deliver`: its task would find no state and drop the event.
State::State(Settings given) : settings(std::move(given)), executor(ui::Executor::create()) {
    permission = settings.notification_permission;
    if (settings.standard_menu_bar) {
        ui::MenuSubmenu edit;
        edit.id = 9000;
        edit.label = "Edit";
        // The submenu itself has 9000 and its items count up from 9001 in the order of the
        // standard list.
        std::uint32_t id = 9001;
        for (const auto& standard : ui::standard_edit_items) {
            edit.children.emplace_back();
            edit.children.back().kind = ui::MenuProvided{id++, standard.item, true};
        }
        // The 1 is a length: the menu bar starts as one blank entry, which the next line turns
        // into the submenu.
        menu_bar.emplace(1);
        menu_bar->front().kind = std::move(edit);
    }
}

// Events reach the shell in the order they were posted, never inside the caller's own call. The
// task holds the state weakly, so a pending event does not keep the desktop alive. Whether the
// shell is there is checked when the task runs, not when it is posted; with neither shell nor
// waiting list, the event is dropped.
void State::deliver(std::function<void(ui::Shell&)> event) {
    executor->post([weak = weak_from_this(), event = std::move(event)]() mutable {
        auto state = weak.lock();
        if (!state) return;
        if (state->shell) {
            event(*state->shell);
        } else if (state->before_shell) {
            state->before_shell->push_back(std::move(event));
        }
    });
}

void State::deliver_view_event(ui::ViewEvent event) {
    deliver([event = std::move(event)](ui::Shell& shell) { shell.view_event(event); });
}

std::shared_ptr<HeadlessView> State::view(ui::ViewId id) const {
    auto found = views.find(id);
    return found == views.end() ? nullptr : found->second;
}

ui::ViewId State::make_view(std::optional<ui::RequestId> request, ui::WindowConfig config, std::string initial_data) {
    WindowState shown;
    shown.view = next_view++;
    shown.request = request;
    shown.initial_data = std::move(initial_data);
    shown.title = config.title;
    shown.visible = config.visible;
    double offset = cascade_start + cascade_step * static_cast<double>(views.size());
    // With no position asked for, the place depends on how many views are open: the first window
    // goes to 100, 100 and one opened beside two others to 140, 140.
    ui::Point origin = config.position.value_or(ui::Point{offset, offset});
    shown.frame = {origin.x, origin.y, origin.x + config.size.width, origin.y + config.size.height};
    // This empties `config`, so it has to come after the title, visibility, position and size have
    // been read from it.
    shown.config = std::move(config);

    // The window takes a copy of `shown`. From here on, changes must go through the window; the
    // local one serves only for its id and visibility below.
    auto window = std::make_shared<HeadlessWindow>(weak_from_this(), shown);
    window->device_pixel_ratio = settings.device_pixel_ratio;
    auto view = std::make_shared<HeadlessView>(weak_from_this(), window);
    views.emplace(shown.view, view);
    // The view is already in `views` and its arrival is posted first, so the application hears of
    // the view before it hears that the view has focus.
    deliver_view_event(ui::ViewAdded{view});
    // A new window that shows takes the keyboard focus, as on a desktop.
    if (shown.visible && active) focus(shown.view);
    return shown.view;
}

// A target must be in `views`, since it is looked up below without a check; callers make sure of
// that first. Asking for the focus as it already stands sends nothing. Otherwise the loss is
// posted before the gain.
void State::focus(std::optional<ui::ViewId> target) {
    if (target == focused) return;
    if (focused) {
        if (auto previous = view(*focused)) {
            previous->headless_window().shown().focused = false;
            deliver_view_event(ui::FocusChanged{{*focused, ui::ViewFocusState::Unfocused}});
        }
    }
    focused = target;
    if (target) {
        view(*target)->headless_window().shown().focused = true;
        deliver_view_event(ui::FocusChanged{{*target, ui::ViewFocusState::Focused}});
    }
}

// Removing an unknown id does nothing, so closing a window twice is harmless. The focus is given
// up while the view can still be found, so that its loss is told before the removal.
void State::remove_view(ui::ViewId id) {
    if (!view(id)) return;
    if (focused == id) focus(std::nullopt);
    if (context_menu && context_menu->shown.view == id) {
        // Whoever opened the menu is still waiting for an answer; none chosen is sent before the
        // menu is forgotten.
        std::move(context_menu->answer).send(std::nullopt);
        context_menu.reset();
    }
    views.erase(id);
    deliver_view_event(ui::ViewRemoved{id});
}

// --- The window ---

void HeadlessWindow::changed(bool metrics) {
    auto state = state_.lock();
    // A window can outlive its view, as others may hold its handle; once the view is removed, its
    // changes are no longer told.
    if (!state || !state->view(shown_.view)) return;
    if (metrics) state->deliver_view_event(ui::MetricsChanged{shown_.view});
    state->deliver_view_event(ui::WindowChanged{shown_.view});
}

// The left and top edges stay put and the size gives way. The maximum is applied last, so it wins
// over a larger minimum: with a minimum width of 500 and a maximum of 400, the width becomes 400.
void HeadlessWindow::reframe(ui::Frame frame) {
    double width = frame.width();
    double height = frame.height();
    if (shown_.min_size) {
        width = std::max(width, shown_.min_size->width);
        height = std::max(height, shown_.min_size->height);
    }
    if (shown_.max_size) {
        width = std::min(width, shown_.max_size->width);
        height = std::min(height, shown_.max_size->height);
    }
    frame.right = frame.left + width;
    frame.bottom = frame.top + height;
    if (frame == shown_.frame) return;
    bool resized = frame.width() != shown_.frame.width() || frame.height() != shown_.frame.height();
    // `screen()` works from the current frame, so the old screen must be read before the new frame
    // is stored. A plain move changes the metrics only if it leads to another screen.
    auto screen_before = screen();
    shown_.frame = frame;
    changed(resized || screen() != screen_before);
}

void HeadlessWindow::set_frame(ui::Frame frame, std::optional<std::chrono::nanoseconds> duration) {
    // The duration is only recorded; the frame changes at once, with no steps between.
    shown_.last_animation = duration;
    place(frame);
}

void HeadlessWindow::place(ui::Frame frame) {
    bool was_maximized = std::exchange(shown_.maximized, false);
    auto before = shown_.frame;
    reframe(frame);
    // Placed where it was, the window is no longer maximised all the same: that is a change too.
    if (was_maximized && shown_.frame == before) changed(false);
}

void HeadlessWindow::set_title(std::string title) { shown_.title = std::move(title); }

// Showing a window does not give it the focus; `activate` does both.
void HeadlessWindow::show() {
    if (shown_.visible) return;
    shown_.visible = true;
    changed(false);
}

void HeadlessWindow::hide() {
    if (!shown_.visible) return;
    shown_.visible = false;
    if (auto state = state_.lock(); state && state->focused == shown_.view) state->focus(std::nullopt);
    changed(false);
}

void HeadlessWindow::activate() {
    auto state = state_.lock();
    if (!state || !state->view(shown_.view)) return;
    // Read before the two flags are overwritten. `focus` tells only of the focus, so a window that
    // was hidden or minimised needs its own change event.
    bool was_hidden = !shown_.visible || shown_.minimized;
    shown_.visible = true;
    shown_.minimized = false;
    state->focus(shown_.view);
    if (was_hidden) changed(false);
}

void HeadlessWindow::close() {
    auto state = state_.lock();
    if (!state) return;
    // The window goes on a later turn, as it does when a desktop closes it.
    state->executor->post([weak = state_, view = shown_.view] {
        // The task holds the id and a weak state rather than the window, which may be gone by the
        // time it runs.
        if (auto state = weak.lock()) state->remove_view(view);
    });
}

void HeadlessWindow::start_drag() { ++shown_.drags; }

void HeadlessWindow::set_maximized(bool maximized) {
    if (maximized == shown_.maximized) return;
    auto area = screen();
    if (maximized) {
        if (!area) return;  // off every screen: nowhere to fill
        // Saved before the frame is replaced, as this is what leaving the maximised state returns
        // to.
        restored_ = shown_.frame;
        // The size limits still hold here: a window with a maximum width of 800 on a wider screen
        // gets 800, from the left edge of the visible area.
        reframe(frame_of(area->visible_area));
        shown_.maximized = true;
    } else {
        shown_.maximized = false;
        reframe(restored_);
    }
}

void HeadlessWindow::set_minimized(bool minimized) { set_minimized_by_user(minimized); }

void HeadlessWindow::set_minimized_by_user(bool minimized) {
    if (minimized == shown_.minimized) return;
    shown_.minimized = minimized;
    auto state = state_.lock();
    // Minimising gives up the focus, but restoring does not take it back; that needs `activate` or
    // a focus request.
    if (minimized && state && state->focused == shown_.view) state->focus(std::nullopt);
    changed(false);
}

void HeadlessWindow::set_occluded(bool occluded) {
    if (occluded == shown_.occluded) return;
    shown_.occluded = occluded;
    changed(false);
}

void HeadlessWindow::set_fullscreen(bool fullscreen, std::optional<ui::ScreenId> screen_id) {
    if (fullscreen == shown_.fullscreen) return;
    if (fullscreen) {
        // The window's own screen is the default. An id that matches no screen leaves that choice
        // standing, while a matching id works even for a window that is off every screen.
        std::optional<ui::Screen> target = screen();
        if (auto state = state_.lock(); state && screen_id) {
            for (const auto& candidate : state->settings.screens) {
                if (candidate.id == *screen_id) target = candidate;
            }
        }
        if (!target) return;
        restored_ = shown_.frame;
        shown_.fullscreen = true;
        shown_.fullscreen_screen = target->id;
        // Full screen covers the screen's whole frame, where maximising keeps to its visible area.
        reframe(frame_of(target->frame));
        changed(false);  // even when the frame stays, the window is now full screen
    } else {
        shown_.fullscreen = false;
        shown_.fullscreen_screen.reset();
        reframe(restored_);
        changed(false);
    }
}

// Null tells the application that this desktop, by its settings, offers no size limits. Otherwise
// the window itself is the service, so the pointer lasts only as long as the window.
ui::SizeLimits* HeadlessWindow::size_limits() {
    auto state = state_.lock();
    return state && state->settings.services.size_limits ? this : nullptr;
}

std::optional<ui::TitleBarAction> HeadlessWindow::title_bar_double_click_action() const {
    auto state = state_.lock();
    return state ? state->settings.title_bar_double_click_action : std::nullopt;
}

void HeadlessWindow::set_minimum_size(std::optional<ui::Size> size) {
    shown_.min_size = size;
    // Reapplying the present frame makes a new limit take effect at once. Lifting a limit leaves
    // the size as it is.
    reframe(shown_.frame);
}

void HeadlessWindow::set_maximum_size(std::optional<ui::Size> size) {
    shown_.max_size = size;
    reframe(shown_.frame);
}

// The screen is the one that holds the window's centre: a frame from 100 to 500 across is judged
// at 300, even if its edge reaches onto another screen. Where screens overlap, the first in the
// settings wins.
std::optional<ui::Screen> HeadlessWindow::screen() const {
    auto state = state_.lock();
    if (!state) return std::nullopt;
    ui::Point centre{(shown_.frame.left + shown_.frame.right) / 2, (shown_.frame.top + shown_.frame.bottom) / 2};
    for (const auto& screen : state->settings.screens) {
        if (contains(screen.frame, centre)) return screen;
    }
    return std::nullopt;
}

ui::ViewMetrics HeadlessWindow::metrics() const {
    ui::ViewMetrics metrics;
    if (auto on = screen()) metrics.screen = on->id;
    if (const auto* hidden = std::get_if<ui::MacosTitleBar::Hidden>(&shown_.config.macos_title_bar.style)) {
        metrics.title_bar_area = ui::TitleBarArea{hidden->height, hidden_title_bar_left_inset, 0};
    }
    double ratio = device_pixel_ratio;
    metrics.device_pixel_ratio = ratio;
    // Frames are in logical units: 800 by 600 at a ratio of 2 gives 1600 by 1200 physical pixels.
    metrics.physical_size = {shown_.frame.width() * ratio, shown_.frame.height() * ratio};
    // A window dictates its view's size: the constraints are tight.
    metrics.physical_constraints = {metrics.physical_size.width, metrics.physical_size.width,
                                    metrics.physical_size.height, metrics.physical_size.height};
    return metrics;
}

// --- The view's host ---

WindowState* HeadlessViewHost::window() const {
    // The pointer returned leads into the window's own record, so callers use it at once and do
    // not keep it.
    auto state = state_.lock();
    if (!state) return nullptr;
    auto view = state->view(view_);
    return view ? &view->headless_window().shown() : nullptr;
}

void HeadlessViewHost::activate_system_cursor(std::int64_t device, ui::SystemCursor cursor) {
    if (auto* shown = window()) shown->cursors[device] = cursor;
}

void HeadlessViewHost::request_focus_change(ui::ViewFocusState focus_state, ui::ViewFocusDirection) {
    auto state = state_.lock();
    if (!state || !state->view(view_)) return;
    if (focus_state == ui::ViewFocusState::Focused) {
        state->focus(view_);
    } else if (state->focused == view_) {
        state->focus(std::nullopt);
    }
}

ui::TextInputHost* HeadlessViewHost::text_input() {
    auto state = state_.lock();
    return state && state->settings.services.text_input ? this : nullptr;
}

ui::SystemBars* HeadlessViewHost::system_bars() {
    auto state = state_.lock();
    return state && state->settings.services.system_bars ? this : nullptr;
}

void HeadlessViewHost::hide() {
    auto* shown = window();
    if (!shown) return;
    // The count belongs to this view's window, but the flag below belongs to the one text input
    // that all views share. The client stays attached.
    ++shown->text_input_hides;
    if (auto state = state_.lock()) state->platform->text_input_service().shown.shown = false;
}

void HeadlessViewHost::show() {
    // One field records the last request for the system bars: true for shown, a behaviour for
    // hidden, false once released.
    if (auto* shown = window()) shown->system_bars = true;
}

void HeadlessViewHost::hide(ui::SystemBarsBehavior behavior) {
    if (auto* shown = window()) shown->system_bars = behavior;
}

void HeadlessViewHost::release() {
    if (auto* shown = window()) shown->system_bars = false;
}

}  // namespace headless
