#pragma once

// The prompts' dialogs: Vessa draws a prompt itself and this process gives it a window of its
// own, titled with the program's name and centred on the screen of the program's current window.
// The window shows the layers that Vessa renders for the prompt; what happens to it (shown,
// metrics, visibility, focus, closing) goes back to Vessa, and Vessa's few calls on it (cursor,
// focus, a resize that keeps it centred) are carried out here. Every dialog ends with exactly one
// `Closed`, except one that Vessa hid itself, which ends without a word.
//
// One PromptDialogs lives in the entity store; a `DialogViewReports` observer feeds it the view
// events and holds it only weakly. A dialog shown or gone notifies only its view's part (the
// view's id), so that the other dialogs' windows are not built again. Main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "connection.h"
#include "handshake.h"
#include "os/attention.h"
#include "os/layer_host.h"
#include "prompt_canvas.h"
#include "state/view_windows.h"
#include "to_window.h"
#include "ui/app.h"
#include "ui/platform.h"
#include "ui/widget.h"

namespace vessa_window {

// One prompt's dialog, from Vessa's request until its window is gone.
struct Dialog {
    // The user's attention, asked for when the window appeared behind another application.
    std::optional<Attention> attention;
    // The metrics last reported for the view.
    std::optional<ui::ViewMetrics> metrics;
    std::shared_ptr<DialogLink> link;
    std::shared_ptr<LayerHost> layer_host;
    ui::RequestId request = 0;
    std::shared_ptr<ui::View> view;  // once the platform has added it
    bool shown = false;
    bool in_sight = true;  // as last reported

    [[nodiscard]] std::uint64_t prompt() const { return link->prompt; }
};

// The platform's window configuration of a prompt's dialog.
ui::WindowConfig prompt_window_config(const std::string& title, std::array<double, 2> size);

// `window` moved so that it is centred in `area`, keeping its size.
ui::Frame centred_in(const ui::Frame& window, const ui::Rect& area);
// `window` resized to `size` about its centre.
ui::Frame resized_about_centre(const ui::Frame& window, ui::Size size);

// The prompt's metrics as Vessa hears them.
vessa_window_messages::PromptMetrics prompt_metrics_of(const ui::ViewMetrics& metrics);

class PromptDialogs {
public:
    using ViewWindows = vessa_program_window::state::ViewWindows;

    // The new, empty PromptDialogs, with its observer of the view events registered; the program's
    // windows decide where a prompt shows.
    static ui::Entity<PromptDialogs> create(ui::App& app, ui::Entity<ViewWindows> view_windows);

    // Vessa's requests.
    void show(std::uint64_t prompt, std::array<double, 2> size, vessa_window_messages::HostedLayers layers,
              std::shared_ptr<Connection> connection, ui::Context<PromptDialogs>& cx);
    void call(std::uint64_t prompt, const vessa_window_messages::PromptCall& call);
    void hide(std::uint64_t prompt, ui::Context<PromptDialogs>& cx);

    // The view events, each about the dialog it matches, if any.
    void view_added(const std::shared_ptr<ui::View>& view, ui::Context<PromptDialogs>& cx);
    void view_removed(ui::ViewId view, ui::Context<PromptDialogs>& cx);
    void view_request_failed(ui::RequestId request, const ui::ViewError& error, ui::Context<PromptDialogs>& cx);
    void focus_changed(const ui::ViewFocusEvent& event);
    void metrics_changed();

    // The window of the prompt's dialog changed (its content's window scope says so).
    void window_changed(std::uint64_t prompt);
    // Ends the dialog at `index` with `Closed` and closes its window.
    void close(std::size_t index, ui::Context<PromptDialogs>& cx);
    // The user asked to close the view's window: true when it is a dialog's, which then closes.
    bool close_requested(ui::ViewId view, ui::Context<PromptDialogs>& cx);

    // Whether the view is a dialog's: its view, or the view of its request (a view may be built
    // before the dialog has it).
    [[nodiscard]] bool owns(const ui::View& view) const;
    [[nodiscard]] const Dialog* dialog_of_view(ui::ViewId view) const;
    [[nodiscard]] const std::vector<Dialog>& dialogs() const { return dialogs_; }
    [[nodiscard]] const std::vector<ui::RequestId>& views_to_close() const { return views_to_close_; }

private:
    PromptDialogs(ui::Entity<ViewWindows> view_windows, std::shared_ptr<ui::Platform> platform)
        : view_windows_(std::move(view_windows)), platform_(std::move(platform)) {}

    // The screen that a new dialog shows on, if any.
    [[nodiscard]] std::optional<ui::Screen> screen_for_dialog(ui::App& app) const;
    // Closes the dialog's window now, or as soon as the platform delivers it.
    void close_window_of(const Dialog& dialog);

    std::vector<Dialog> dialogs_;
    std::vector<ui::RequestId> views_to_close_;
    ui::Entity<ViewWindows> view_windows_;
    std::shared_ptr<ui::Platform> platform_;
};

// What the multi-window root builds for the dialogs' views: the dialog's canvas inside the
// widget that tells of its window's changes.
class PromptWindows {
public:
    explicit PromptWindows(ui::Entity<PromptDialogs> dialogs) : dialogs_(std::move(dialogs)) {}

    // Whether `view` is a dialog's; reading the view's part of the dialogs, the caller is built
    // again when its dialog is shown or gone.
    [[nodiscard]] bool builds(ui::BuildContext& cx, const ui::View& view) const;
    [[nodiscard]] ui::AnyWidget build(ui::BuildContext& cx, const ui::View& view) const;
    // The root's close handler, once the program's windows have passed on the request.
    bool close_requested(ui::App& app, ui::ViewId view) const;

private:
    ui::Entity<PromptDialogs> dialogs_;
};

}  // namespace vessa_window
