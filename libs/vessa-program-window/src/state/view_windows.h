#pragma once

// ViewWindows: the bookkeeping of all the program's windows. Vessa's window request becomes a
// platform view request (asked for); once the platform accepts it, the request waits for its view
// (awaiting); when the view comes, the program is told through its link and the window is shown
// with a ShownView for its per-view state (shown). It carries out the program's window calls,
// reports what changes about each window, and closes every window when its program ends.
//
// One ViewWindows lives in the entity store per process; a `ViewReports` observer feeds it the
// framework's view events and holds it only weakly. A change of one window costs the same however
// many are open: windows are found by view, request and entity through maps, and a window shown
// or gone notifies only the part of its view (Context::notify_part with the view's id). Main
// thread only.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "link.h"
#include "logic/presence.h"
#include "shared_records.h"
#include "state/shown_view.h"
#include "to_window.h"
#include "ui/app.h"
#include "ui/events.h"
#include "ui/view.h"

namespace vessa_program_window::state {

// Vessa's request for a window, as the dispatcher hands it on.
struct WindowRequest {
    std::uint64_t window = 0;
    vessa_window_messages::WindowConfig config;
    ProgramFace face;
    std::shared_ptr<ProgramLink> program;
};

// A platform view request that the platform accepted and whose view is still to come.
struct AwaitingWindow {
    std::optional<ui::RequestId> request;
    std::shared_ptr<ProgramLink> program;
    std::uint64_t window = 0;
    bool visible = true;
    vessa_window_messages::WindowBackground background = vessa_window_messages::WindowBackground::Solid;

    // No window comes for it: the program hears why.
    void fail(vessa_window_messages::ViewError error) const;
};

// A window that is shown, with what was last reported about it.
struct ShownWindow {
    std::optional<std::uint64_t> window;
    std::shared_ptr<ProgramLink> program;
    std::shared_ptr<ViewLink> link;
    ui::Entity<ShownView> shown_view;
    std::shared_ptr<ui::View> view;
    std::shared_ptr<ui::WindowHandle> host_window;
    ui::Frame frame;
    ui::Subscription calls;
    logic::WindowStanding standing;
    bool maximized = false;
    bool fullscreen = false;
    std::optional<ui::TitleBarAction> double_click_action;

    // The window changed somehow: minimised and occluded read again, then the rest.
    void window_changed(ui::App& app);
    // Reports fullscreen, frame and (with a new frame) maximised where they changed.
    void read_window_again();
    // The ShownView learns the presence of the standing.
    void restand(ui::App& app);
};

class ViewWindows {
public:
    // The new, empty ViewWindows, with its observer of the framework's view events registered.
    static ui::Entity<ViewWindows> listen(ui::App& app);

    void ask_for_window(WindowRequest request, ui::Context<ViewWindows>& cx);
    void view_added(const std::shared_ptr<ui::View>& view, ui::Context<ViewWindows>& cx);
    void view_removed(ui::ViewId view, ui::Context<ViewWindows>& cx);
    void view_request_failed(ui::RequestId request, const ui::ViewError& error);
    void view_focus_changed(const ui::ViewFocusEvent& event, ui::Context<ViewWindows>& cx);
    void metrics_changed(ui::ViewId view, ui::Context<ViewWindows>& cx);
    void lifecycle_changed(ui::Context<ViewWindows>& cx);
    // A back navigation in the view; true when handled here.
    bool go_back(ui::ViewId view, ui::Context<ViewWindows>& cx);
    // The user asked to close the view's window; true when it is a program window (which stays
    // open until the program closes it).
    bool close_requested(ui::ViewId view, ui::Context<ViewWindows>& cx);
    // The platform's window of the view changed.
    void window_changed_for(ui::ViewId view, ui::Context<ViewWindows>& cx);
    // One of the program's window calls, from the ShownView `shown_view`.
    void carry_out_on_window(ui::EntityId shown_view, const vessa_window_messages::WindowCall& call,
                             ui::Context<ViewWindows>& cx);

    // By request number.
    [[nodiscard]] const std::map<ui::RequestId, AwaitingWindow>& awaiting() const { return awaiting_; }
    // In the order they were shown.
    [[nodiscard]] const std::list<ShownWindow>& shown() const { return shown_; }
    // The shown window of the view, if any.
    [[nodiscard]] const ShownWindow* shown_of_view(ui::ViewId view) const;
    // Whether a request with this number awaits its view.
    [[nodiscard]] bool awaits_request(ui::RequestId request) const;

private:
    ShownWindow* find_view(ui::ViewId view);
    void show(AwaitingWindow awaiting, const std::shared_ptr<ui::View>& view, ui::Context<ViewWindows>& cx);

    std::map<ui::RequestId, AwaitingWindow> awaiting_;
    std::list<ShownWindow> shown_;
    std::unordered_map<ui::ViewId, std::list<ShownWindow>::iterator> shown_by_view_;
    std::unordered_map<ui::EntityId, std::list<ShownWindow>::iterator> shown_by_entity_;
};

}  // namespace vessa_program_window::state
