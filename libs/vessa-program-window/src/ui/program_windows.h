#pragma once

// The widgets of program windows. The multi-view root asks `ProgramWindows` which views are the
// program's and builds a `ProgramWindow` for each: the program's canvas over the window's whole
// size with the overlay above it, wrapped in `WindowChanges`, which tells ViewWindows whenever the
// platform's window of the view changes (moved, resized, minimised, made full screen and so on).
// A view that is still awaited shows an empty box that takes all the room. Main thread only.

#include <functional>
#include <memory>

#include "link.h"
#include "state/view_windows.h"
#include "ui/app.h"
#include "ui/widget.h"

namespace vessa_program_window::ui_windows {

// Lays a widget over a program's content; given the application and the window's view link.
using OverlayBuilder = std::function<ui::AnyWidget(ui::App& app, const std::shared_ptr<ViewLink>& link)>;

// What the multi-view root uses to build program windows.
class ProgramWindows {
public:
    ProgramWindows(ui::Entity<state::ViewWindows> view_windows, OverlayBuilder overlay)
        : view_windows_(std::move(view_windows)), overlay_(std::move(overlay)) {}

    // Whether `view` is a program window: shown, or awaited by a request (a view may be built
    // before ViewWindows has shown it). Reading the view's part of ViewWindows, the caller is
    // built again when that view is shown or gone.
    [[nodiscard]] bool builds(ui::BuildContext& cx, const ui::View& view) const;
    // The widget of a program window's view.
    [[nodiscard]] ui::AnyWidget build(const ui::View& view) const;

private:
    ui::Entity<state::ViewWindows> view_windows_;
    OverlayBuilder overlay_;
};

// The overlay that draws nothing: a box of 0 × 0.
ui::AnyWidget no_overlay(ui::App& app, const std::shared_ptr<ViewLink>& link);

class ProgramWindow final : public ui::StatelessWidget {
public:
    ProgramWindow(ui::Entity<state::ViewWindows> view_windows, OverlayBuilder overlay, ui::ViewId view)
        : view_windows_(std::move(view_windows)), overlay_(std::move(overlay)), view_(view) {}
    [[nodiscard]] ui::AnyWidget build(ui::BuildContext& cx) const override;
    [[nodiscard]] ui::ViewId view() const { return view_; }

private:
    ui::Entity<state::ViewWindows> view_windows_;
    OverlayBuilder overlay_;
    ui::ViewId view_;
};

// Calls `changed` when first in a window's tree and whenever that window changes; outside every
// window it never calls.
class WindowChanges final : public ui::StatefulWidget {
public:
    using Changed = std::shared_ptr<std::function<void(ui::App&)>>;
    WindowChanges(Changed changed, ui::AnyWidget child) : changed_(std::move(changed)), child_(std::move(child)) {}
    [[nodiscard]] std::unique_ptr<ui::StateBase> create_state() const override;
    [[nodiscard]] const Changed& changed() const { return changed_; }
    [[nodiscard]] const ui::AnyWidget& child() const { return child_; }

private:
    Changed changed_;
    ui::AnyWidget child_;
};

}  // namespace vessa_program_window::ui_windows
