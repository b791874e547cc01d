#pragma once

// ShownView: what this process keeps about a program's view while its window is shown. It works
// off the program's view calls for the window, in order, reports the view's metrics, screen and
// presence through the window's view link (only what changed), and remembers what the program
// asked of the view: cursor, overlay style, system bars and whether it handles back navigation.
// Window calls and text-input calls go on to their owners as events; a focus request goes to the
// window's canvas. Lives in the entity store; main thread only.

#include <cstdint>
#include <memory>
#include <optional>

#include "link.h"
#include "logic/canvas_layer.h"
#include "logic/view_calls.h"
#include "shared_records.h"
#include "to_window.h"
#include "ui/app.h"
#include "ui/basic_widgets.h"
#include "ui/view.h"

namespace vessa_program_window::state {

// Events a ShownView emits.
struct WindowCallEvent {
    vessa_window_messages::WindowCall call;
};
struct TextInputCallEvent {
    vessa_window_messages::TextInputCall call;
};
struct FocusChangeRequested {
    vessa_window_messages::ViewFocusState state = vessa_window_messages::ViewFocusState::Unfocused;
};

// The program's metrics of a view: the physical size rounded (halves away from zero), at least 1
// and at most what 32 bits hold, the ratio and the three insets.
vessa_window_messages::Metrics metrics_of(const ui::ViewMetrics& metrics);

// The UI framework's overlay style for the program's: bars opposite to their icons' brightness.
ui::SystemOverlayStyle system_overlay_style_of(const vessa_window_messages::OverlayStyle& style);

class ShownView {
public:
    // A new ShownView whose call task (working off `calls`) runs on the main-thread executor.
    static ui::Entity<ShownView> open(ui::App& app, std::shared_ptr<ViewLink> link,
                                      std::shared_ptr<logic::CanvasLayer> canvas, std::shared_ptr<ui::View> view,
                                      ui::ViewMetrics metrics, vessa_window_messages::Presence presence,
                                      logic::ViewCallReceiver calls);

    // The view's metrics were read again: reported when anything of them changed.
    void set_metrics(const ui::ViewMetrics& metrics);
    // Reported when it differs from the last presence reported.
    void set_presence(const vessa_window_messages::Presence& presence);
    // Reports the current metrics again, changed or not: a frame request is answered.
    void answer_frame_request();
    // The view was removed.
    void gone();
    // Applies one of the program's view calls.
    void carry_out(const vessa_window_messages::ViewCall& call, ui::Context<ShownView>& cx);
    // The program is told to go back.
    void pop_route();

    [[nodiscard]] ui::ViewId view_id() const { return view_->id(); }
    [[nodiscard]] const ui::ViewMetrics& metrics() const { return metrics_; }
    [[nodiscard]] const std::shared_ptr<ViewLink>& link() const { return link_; }
    [[nodiscard]] const std::shared_ptr<logic::CanvasLayer>& canvas() const { return canvas_; }
    [[nodiscard]] const std::shared_ptr<ui::View>& view() const { return view_; }
    [[nodiscard]] const std::optional<vessa_window_messages::OverlayStyle>& overlay_style() const { return overlay_style_; }
    [[nodiscard]] bool handles_back() const { return handles_back_; }
    [[nodiscard]] const vessa_window_messages::Presence& presence() const { return presence_; }
    [[nodiscard]] std::optional<vessa_window_messages::SystemBarsBehavior> bars_requested() const { return bars_requested_; }
    [[nodiscard]] std::optional<vessa_window_messages::SystemBarsBehavior> bars_applied() const { return bars_applied_; }
    [[nodiscard]] vessa_window_messages::Cursor cursor() const { return cursor_; }

    ShownView(std::shared_ptr<ViewLink> link, std::shared_ptr<logic::CanvasLayer> canvas, std::shared_ptr<ui::View> view,
              ui::ViewMetrics metrics, vessa_window_messages::Presence presence);

private:
    void set_overlay_style(const vessa_window_messages::OverlayStyle& style, ui::Context<ShownView>& cx);
    void hide_bars(vessa_window_messages::SystemBarsBehavior behavior);
    void show_bars();

    ui::ViewMetrics metrics_;
    std::shared_ptr<ViewLink> link_;
    std::shared_ptr<logic::CanvasLayer> canvas_;
    std::shared_ptr<ui::View> view_;
    std::optional<vessa_window_messages::OverlayStyle> overlay_style_;
    bool handles_back_ = false;
    vessa_window_messages::Presence presence_;
    std::optional<vessa_window_messages::SystemBarsBehavior> bars_requested_;
    std::optional<vessa_window_messages::SystemBarsBehavior> bars_applied_;
    vessa_window_messages::Cursor cursor_ = vessa_window_messages::Cursor::Default;
};

}  // namespace vessa_program_window::state
