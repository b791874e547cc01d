/*
 * Decides which views are program windows and builds their widgets. `builds` and
 * `ProgramWindow::build` both read the view's part of ViewWindows, so an awaited view starts as an
 * empty box and is built again with the canvas once it is shown. WindowChanges wraps either form
 * and reports changes of the platform's window back to ViewWindows.
 */
#include "ui/program_windows.h"

#include "ui/basic_widgets.h"
#include "ui/multi_view.h"
#include "ui/program_canvas.h"

namespace vessa_program_window::ui_windows {
namespace {

class WindowChangesState final : public ui::State<WindowChanges> {
public:
    void did_change_dependencies() override {
        // The lookup is both the test for being inside a window and what ties this state to that
        // window's later changes.
        if (ui::WindowScope::of(context()) != nullptr) (*widget().changed())(context().app());
    }
    ui::AnyWidget build(ui::BuildContext&) override { return widget().child(); }
};

}  // namespace

bool ProgramWindows::builds(ui::BuildContext& cx, const ui::View& view) const {
    const auto& windows = cx.read_part(view_windows_, view.id());
    if (windows.shown_of_view(view.id()) != nullptr) return true;
    // A view that is not shown counts only through a request id that ViewWindows still awaits; one
    // without an id gives false.
    auto request = view.request_id();
    return request && windows.awaits_request(*request);
}

ui::AnyWidget ProgramWindows::build(const ui::View& view) const {
    return std::make_shared<ProgramWindow>(view_windows_, overlay_, view.id());
}

ui::AnyWidget no_overlay(ui::App&, const std::shared_ptr<ViewLink>&) { return ui::SizedBox::make({.width = 0, .height = 0}); }

ui::AnyWidget ProgramWindow::build(ui::BuildContext& cx) const {
    ui::AnyWidget child;
    const auto& windows = cx.read_part(view_windows_, view_);
    if (const auto* shown = windows.shown_of_view(view_)) {
        // An empty builder and a builder that returns null both leave the canvas alone in the
        // stack.
        auto overlay = overlay_ ? overlay_(cx.app(), shown->link) : nullptr;
        std::vector<ui::AnyWidget> children{std::make_shared<ProgramCanvas>(shown->shown_view)};
        if (overlay) children.push_back(std::move(overlay));
        child = ui::Stack::make({.children = std::move(children),
                                 .alignment = ui::Alignment::top_left(),
                                 .fit = ui::StackFit::Expand,
                                 .clip = ui::Clip::HardEdge});
    } else {
        child = ui::SizedBox::expand();
    }
    // Captures copies of the entity and the view id, not `this`, so the callback may outlive this
    // widget.
    auto changed = std::make_shared<std::function<void(ui::App&)>>(
        [windows = view_windows_, view = view_](ui::App& app) {
            (void)app.update(windows, [view](state::ViewWindows& w, ui::Context<state::ViewWindows>& cx) {
                w.window_changed_for(view, cx);
            });
        });
    return std::make_shared<WindowChanges>(std::move(changed), std::move(child));
}

std::unique_ptr<ui::StateBase> WindowChanges::create_state() const { return std::make_unique<WindowChangesState>(); }

}  // namespace vessa_program_window::ui_windows
