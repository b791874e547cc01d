/*
 * Holds the state of one shown view and moves data two ways between the program and the UI
 * framework. Calls from the program arrive through a queue, and a task applies them one after
 * another with carry_out, which updates the state here, drives the system bars or emits an event
 * for others to handle. In the other direction, metrics and presence are compared with the stored
 * copy and sent over the view link when they differ. The conversions to and from message types are
 * plain functions beside the class.
 */
#include "state/shown_view.h"

#include <cmath>
#include <limits>
#include <variant>

#include "log.h"

namespace vessa_program_window::state {
namespace {

namespace messages = vessa_window_messages;

constexpr const char* target = "vessa_program_window::state::shown_view";

// One physical extent as the program counts pixels: never 0, never beyond 32 bits.
std::uint32_t pixels(double extent) {
    // For example 0.4 rounds to 0 and is reported as 1, while 2.5 becomes 3. The upper bound is
    // tested before the cast, because casting a double that does not fit the integer type is
    // undefined.
    double rounded = std::round(extent);
    if (!(rounded >= 1)) return 1;  // also what a NaN becomes
    constexpr double most = std::numeric_limits<std::uint32_t>::max();
    if (rounded >= most) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(rounded);
}

messages::Insets insets_of(const ui::Insets& insets) {
    return {insets.left, insets.top, insets.right, insets.bottom};
}

ui::Brightness brightness_of(messages::Brightness brightness) {
    return brightness == messages::Brightness::Light ? ui::Brightness::Light : ui::Brightness::Dark;
}

// Gives the brightness of a bar behind icons of the given brightness: light icons belong on a dark
// bar.
ui::Brightness opposite(messages::Brightness brightness) {
    return brightness == messages::Brightness::Light ? ui::Brightness::Dark : ui::Brightness::Light;
}

ui::SystemBarsBehavior behavior_of(messages::SystemBarsBehavior behavior) {
    return behavior == messages::SystemBarsBehavior::ShowBarsBySwipe ? ui::SystemBarsBehavior::ShowBarsBySwipe
                                                                      : ui::SystemBarsBehavior::ShowTransientBarsBySwipe;
}

// Takes its arguments by value, since they must live in the coroutine across each wait. The weak
// handle keeps this task from holding the view alive.
ui::Future<void> carry_out_calls(ui::AsyncApp app, ui::WeakEntity<ShownView> shown, logic::ViewCallReceiver calls) {
    while (true) {
        auto call = co_await calls.next();
        // An empty result means the queue has ended, which is the normal way out.
        if (!call) co_return;
        // A call for a view that is gone is dropped, and so is every later one.
        auto applied = app.update(shown, [&](ShownView& view, ui::Context<ShownView>& cx) { view.carry_out(*call, cx); });
        if (!applied) co_return;
    }
}

}  // namespace

messages::Metrics metrics_of(const ui::ViewMetrics& metrics) {
    return {
        .width = pixels(metrics.physical_size.width),
        .height = pixels(metrics.physical_size.height),
        .device_pixel_ratio = metrics.device_pixel_ratio,
        .padding = insets_of(metrics.padding),
        .view_padding = insets_of(metrics.view_padding),
        .view_insets = insets_of(metrics.view_insets),
    };
}

ui::SystemOverlayStyle system_overlay_style_of(const messages::OverlayStyle& style) {
    ui::SystemOverlayStyle out;
    // Light icons give a dark status bar and light icons on it. Without a value both fields stay
    // unset, so the platform's own choice stands. For the navigation bar just the icons'
    // brightness is passed on.
    if (style.status_bar_icons) {
        out.status_bar_brightness = opposite(*style.status_bar_icons);
        out.status_bar_icon_brightness = brightness_of(*style.status_bar_icons);
    }
    if (style.navigation_bar_icons) out.system_navigation_bar_icon_brightness = brightness_of(*style.navigation_bar_icons);
    out.system_status_bar_contrast_enforced = style.status_bar_contrast_enforced;
    out.system_navigation_bar_contrast_enforced = style.navigation_bar_contrast_enforced;
    return out;
}

// The starting metrics and presence are stored without being reported: ViewWindows has already
// sent them to the program in the OpenedWindow record.
ShownView::ShownView(std::shared_ptr<ViewLink> link, std::shared_ptr<logic::CanvasLayer> canvas,
                     std::shared_ptr<ui::View> view, ui::ViewMetrics metrics, messages::Presence presence)
    : metrics_(std::move(metrics)),
      link_(std::move(link)),
      canvas_(std::move(canvas)),
      view_(std::move(view)),
      presence_(presence) {}

ui::Entity<ShownView> ShownView::open(ui::App& app, std::shared_ptr<ViewLink> link,
                                      std::shared_ptr<logic::CanvasLayer> canvas, std::shared_ptr<ui::View> view,
                                      ui::ViewMetrics metrics, messages::Presence presence,
                                      logic::ViewCallReceiver calls) {
    // The builder moves out of the arguments it captures by reference, so it may run just once and
    // before open returns.
    auto entity = app.new_entity<ShownView>([&](ui::Context<ShownView>&) {
        return ShownView(std::move(link), std::move(canvas), std::move(view), std::move(metrics), presence);
    });
    // Detached, as nobody keeps the task: it ends by itself when the queue ends or the view is
    // gone.
    app.spawn(carry_out_calls(app.to_async(), entity.downgrade(), std::move(calls))).detach();
    return entity;
}

void ShownView::set_metrics(const ui::ViewMetrics& metrics) {
    if (metrics == metrics_) return;
    // Stored before reporting, so that both reports are made from the new metrics.
    metrics_ = metrics;
    link_->screen_changed(metrics_.screen);
    link_->metrics_changed(metrics_of(metrics_));
}

// The comparison goes field by field; a field added to Presence must be added here too, or a
// change in it alone would go unreported.
void ShownView::set_presence(const messages::Presence& presence) {
    if (presence.on_screen == presence_.on_screen && presence.occluded == presence_.occluded &&
        presence.focused == presence_.focused) {
        return;
    }
    presence_ = presence;
    link_->presence_changed(presence_);
}

// Leaves out the comparison that set_metrics makes, and does not send the screen again.
void ShownView::answer_frame_request() { link_->metrics_changed(metrics_of(metrics_)); }

void ShownView::gone() {
    // The bars are given back just when a hide is in force; after show_bars there is nothing to
    // release.
    if (!bars_applied_) return;
    if (auto* bars = view_->host().system_bars()) bars->release();
}

void ShownView::pop_route() { link_->pop_route(); }

// Picks the branch by the call's type at compile time. Cursor, back handling and system bars are
// dealt with here, while focus, text-input and window calls leave as events. The final branch
// takes what the others did not name, so a new kind of call needs its own branch before it.
void ShownView::carry_out(const messages::ViewCall& call, ui::Context<ShownView>& cx) {
    LOG_TRACE(target, "a call on a view", vessa::log::debug("call", messages::debug_form(call)));
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, messages::view_call::SetCursor>) {
                // A redraw is asked for just when the cursor differs. The stored one starts as
                // Default, so a first call for Default does nothing.
                if (c.cursor != cursor_) {
                    cursor_ = c.cursor;
                    cx.notify();
                }
            } else if constexpr (std::is_same_v<C, messages::view_call::RequestFocusChange>) {
                cx.emit(FocusChangeRequested{c.state});
            } else if constexpr (std::is_same_v<C, messages::view_call::SetHandlesBack>) {
                handles_back_ = c.handles;
            } else if constexpr (std::is_same_v<C, messages::view_call::TextInput>) {
                cx.emit(TextInputCallEvent{c.call});
            } else if constexpr (std::is_same_v<C, messages::view_call::SystemBars>) {
                std::visit(
                    [&](const auto& bars) {
                        using B = std::decay_t<decltype(bars)>;
                        if constexpr (std::is_same_v<B, messages::system_bars_call::SetOverlayStyle>) {
                            set_overlay_style(bars.style, cx);
                        } else if constexpr (std::is_same_v<B, messages::system_bars_call::Hide>) {
                            hide_bars(bars.behavior);
                        } else {
                            show_bars();
                        }
                    },
                    c.call);
            } else {
                cx.emit(WindowCallEvent{c.call});
            }
        },
        call);
}

void ShownView::set_overlay_style(const messages::OverlayStyle& style, ui::Context<ShownView>& cx) {
    messages::OverlayStyle merged = style;
    // Fields the new style leaves out keep their earlier values. If light status icons were set
    // before and the call names just dark navigation icons, both hold afterwards. A field once set
    // can therefore be changed but not cleared by leaving it out.
    if (overlay_style_) {
        const auto& before = *overlay_style_;
        if (!merged.status_bar_icons) merged.status_bar_icons = before.status_bar_icons;
        if (!merged.navigation_bar_icons) merged.navigation_bar_icons = before.navigation_bar_icons;
        if (!merged.status_bar_contrast_enforced) merged.status_bar_contrast_enforced = before.status_bar_contrast_enforced;
        if (!merged.navigation_bar_contrast_enforced) {
            merged.navigation_bar_contrast_enforced = before.navigation_bar_contrast_enforced;
        }
    }
    // Compares the converted styles, before the stored one is overwritten, so a call that changes
    // nothing on screen causes no redraw. The first call notifies in any case.
    bool changed = !overlay_style_ || system_overlay_style_of(*overlay_style_) != system_overlay_style_of(merged);
    overlay_style_ = merged;
    if (changed) cx.notify();
}

void ShownView::hide_bars(messages::SystemBarsBehavior behavior) {
    bars_requested_ = behavior;
    // An empty optional equals no behavior, so the first hide goes through. Repeating the same
    // behavior stops here, while a different one reaches the platform again.
    if (bars_applied_ == behavior) return;
    bars_applied_ = behavior;
    if (auto* bars = view_->host().system_bars()) bars->hide(behavior_of(behavior));
}

void ShownView::show_bars() {
    // The request is cleared even when no hide is in force; the platform is called just when there
    // is one to undo.
    bars_requested_.reset();
    if (!bars_applied_) return;
    bars_applied_.reset();
    if (auto* bars = view_->host().system_bars()) bars->show();
}

}  // namespace vessa_program_window::state
