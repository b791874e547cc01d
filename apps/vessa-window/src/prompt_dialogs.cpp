/*
 * Turns Vessa's prompt requests into platform windows in two steps, because a window is asked for
 * first and its view arrives later. `show` records a Dialog under the platform's request id, and
 * `view_added` finds it by that id, places the window and reports the first metrics. After that,
 * view events find the dialog by view id and Vessa's calls find it by prompt number. Reports go
 * back through the dialog's link, which the canvas shares. PromptWindows builds from the same
 * dialogs, so gaining or losing one with a view has to be followed by `notify_part` for that view.
 */
#include "prompt_dialogs.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "hosted_layers.h"
#include "log.h"
#include "logic/window_sizes.h"
#include "ui/basic_widgets.h"
#include "ui/program_windows.h"

namespace vessa_window {
namespace {

namespace messages = vessa_window_messages;
namespace report = messages::prompt_report;
namespace prompt_call = messages::prompt_call;

constexpr const char* target = "vessa_window::prompt_dialogs";

// Feeds the dialogs the view events; does nothing once they are gone.
class DialogViewReports final : public ui::AppObserver {
public:
    explicit DialogViewReports(ui::WeakEntity<PromptDialogs> dialogs) : dialogs_(std::move(dialogs)) {}

    void view_added(ui::App& app, const std::shared_ptr<ui::View>& view) override {
        (void)app.update(dialogs_, [&](PromptDialogs& d, ui::Context<PromptDialogs>& cx) { d.view_added(view, cx); });
    }
    void view_removed(ui::App& app, ui::ViewId view) override {
        (void)app.update(dialogs_, [&](PromptDialogs& d, ui::Context<PromptDialogs>& cx) { d.view_removed(view, cx); });
    }
    void view_request_failed(ui::App& app, ui::RequestId request, const ui::ViewError& error) override {
        (void)app.update(dialogs_,
                         [&](PromptDialogs& d, ui::Context<PromptDialogs>& cx) { d.view_request_failed(request, error, cx); });
    }
    void view_focus_changed(ui::App& app, const ui::ViewFocusEvent& event) override {
        (void)app.update(dialogs_, [&](PromptDialogs& d, ui::Context<PromptDialogs>&) { d.focus_changed(event); });
    }
    // The view id is dropped because `PromptDialogs::metrics_changed` goes through its dialogs
    // itself and reports the ones whose metrics differ from the last report.
    void metrics_changed(ui::App& app, ui::ViewId) override {
        (void)app.update(dialogs_, [&](PromptDialogs& d, ui::Context<PromptDialogs>&) { d.metrics_changed(); });
    }

private:
    ui::WeakEntity<PromptDialogs> dialogs_;
};

// Filled by position, so the message type's fields have to stay in the order left, top, right,
// bottom.
messages::Insets insets_of(const ui::Insets& insets) { return {insets.left, insets.top, insets.right, insets.bottom}; }

// The number is carried across unchanged, so a cursor added to one enum has to be added at the
// same place in the other.
ui::SystemCursor system_cursor_of(messages::PromptCursor cursor) {
    // The prompt's cursors are the system's own, in the same order.
    return static_cast<ui::SystemCursor>(static_cast<int>(cursor));
}

ui::ViewFocusState focus_state_of(messages::ViewFocusState state) {
    return state == messages::ViewFocusState::Focused ? ui::ViewFocusState::Focused : ui::ViewFocusState::Unfocused;
}

ui::ViewFocusDirection focus_direction_of(messages::ViewFocusDirection direction) {
    switch (direction) {
        case messages::ViewFocusDirection::Undefined: return ui::ViewFocusDirection::Undefined;
        case messages::ViewFocusDirection::Forward: return ui::ViewFocusDirection::Forward;
        case messages::ViewFocusDirection::Backward: break;
    }
    // Backward leaves the switch to return here, as would a number that matches no enumerator, so
    // each path has a result.
    return ui::ViewFocusDirection::Backward;
}

// What Vessa sends is not trusted: the size of a prompt's window as every window's is checked
// (logic/window_sizes.h); nothing when no window can have it.
std::optional<ui::Size> prompt_window_size(const ui::Platform& platform, std::uint64_t prompt, std::array<double, 2> size) {
    // Both `show` and `call` come through here, so an opening size and a later auto-resize meet
    // the same check at the platform's device pixel ratio. The text only names the window by its
    // prompt.
    return vessa_program_window::logic::window_size({size[0], size[1]},
                                                    vessa_program_window::logic::device_pixel_ratio_of(platform),
                                                    fmt::format("the window of prompt {}", prompt));
}

// The way back from the two focus conversions above. Undefined takes whatever direction is neither
// Forward nor Backward.
messages::PromptFocus prompt_focus_of(const ui::ViewFocusEvent& event) {
    return {
        .view = event.view,
        .state = event.state == ui::ViewFocusState::Focused ? messages::ViewFocusState::Focused
                                                            : messages::ViewFocusState::Unfocused,
        .direction = event.direction == ui::ViewFocusDirection::Forward    ? messages::ViewFocusDirection::Forward
                     : event.direction == ui::ViewFocusDirection::Backward ? messages::ViewFocusDirection::Backward
                                                                           : messages::ViewFocusDirection::Undefined,
    };
}

}  // namespace

// `show` passes a size that has already been checked; nothing is checked again here.
ui::WindowConfig prompt_window_config(const std::string& title, std::array<double, 2> size) {
    ui::WindowConfig config;
    config.title = title;
    config.size = {size[0], size[1]};
    // The place is left open because the right screen is looked up only when the view arrives, in
    // `view_added`.
    config.position = std::nullopt;
    config.decorations = true;
    // This does not stop Vessa from resizing the prompt: `call` sets the window's frame directly.
    config.resizable = false;
    config.level = ui::WindowLevel::Normal;
    config.all_desktops = false;
    config.background = ui::WindowBackground::Solid;
    config.shadow = true;
    // Shown once it is centred where it belongs.
    config.visible = false;
    config.icon = std::nullopt;
    // A question has buttons of its own, never the program's menus.
    config.menu_bar = false;
    return config;
}

// Half of the spare room goes on each side. A 400 by 300 window in an area at (0, 25) of 1440 by
// 860 gets left 520 and top 25 + 280 = 305, so the frame is 520, 305, 920, 605. A window larger
// than the area gets a negative share and sticks out equally on both sides.
ui::Frame centred_in(const ui::Frame& window, const ui::Rect& area) {
    double left = area.origin.x + (area.size.width - window.width()) / 2;
    double top = area.origin.y + (area.size.height - window.height()) / 2;
    return {left, top, left + window.width(), top + window.height()};
}

// The centre is taken from the old frame before the new edges are laid around it. A frame of 100,
// 100, 500, 400 has its centre at (300, 250); resized to 200 by 100 it becomes 200, 200, 400, 300.
// The result is not kept within a screen.
ui::Frame resized_about_centre(const ui::Frame& window, ui::Size size) {
    double centre_x = (window.left + window.right) / 2;
    double centre_y = (window.top + window.bottom) / 2;
    double left = centre_x - size.width / 2;
    double top = centre_y - size.height / 2;
    return {left, top, left + size.width, top + size.height};
}

messages::PromptMetrics prompt_metrics_of(const ui::ViewMetrics& metrics) {
    messages::PromptMetrics out;
    out.physical_size = {metrics.physical_size.width, metrics.physical_size.height};
    const auto& c = metrics.physical_constraints;
    // The order is minimum then maximum, width before height.
    out.physical_constraints = {c.min_width, c.max_width, c.min_height, c.max_height};
    out.device_pixel_ratio = metrics.device_pixel_ratio;
    out.padding = insets_of(metrics.padding);
    out.view_padding = insets_of(metrics.view_padding);
    out.view_insets = insets_of(metrics.view_insets);
    out.system_gesture_insets = insets_of(metrics.system_gesture_insets);
    out.screen = metrics.screen;
    // Without a title bar area the field stays as the message type leaves it, rather than being
    // sent as an area of zeros.
    if (const auto& area = metrics.title_bar_area) {
        out.title_bar_area = messages::TitleBarArea{area->height, area->left_inset, area->right_inset};
    }
    return out;
}

ui::Entity<PromptDialogs> PromptDialogs::create(ui::App& app, ui::Entity<ViewWindows> view_windows) {
    auto dialogs = app.new_entity<PromptDialogs>([&](ui::Context<PromptDialogs>&) {
        return PromptDialogs(std::move(view_windows), app.platform());
    });
    // Registered only after the entity exists, since the observer needs a weak handle to it.
    app.add_observer(std::make_shared<DialogViewReports>(dialogs.downgrade()));
    return dialogs;
}

// Once the repeat is ruled out, each refusal answers with `Closed`, so Vessa hears the end of a
// prompt that got no window. A Dialog is recorded only when the platform has accepted the view
// request. Success is not reported here: `Shown` follows from `view_added`.
void PromptDialogs::show(std::uint64_t prompt, std::array<double, 2> size, messages::HostedLayers layers,
                         std::shared_ptr<Connection> connection, ui::Context<PromptDialogs>&) {
    // Made before the checks because the refusals below report through it. It starts with no layer
    // and a scale of 1.0, which holds until `view_added` puts in the view's device pixel ratio.
    auto link = std::make_shared<DialogLink>(DialogLink{connection, nullptr, prompt, 1.0});
    // One dialog per number: a second one could be told from the first by nothing Vessa says or
    // hears. The repeat is dropped unanswered: a Closed would tell Vessa that the first is gone
    // while it still shows.
    if (std::any_of(dialogs_.begin(), dialogs_.end(), [&](const Dialog& d) { return d.prompt() == prompt; })) {
        LOG_WARN(target, "Vessa asked for a prompt that shows already", vessa::log::display("prompt", prompt));
        return;
    }
    auto fit = prompt_window_size(*platform_, prompt, size);
    if (!fit) {
        link->report(report::Closed{});
        return;
    }
    // From here on the checked size is used instead of the numbers Vessa sent.
    size = {fit->width, fit->height};
    auto* compositor = platform_->compositor();
    if (compositor == nullptr) {
        LOG_WARN(target, "the platform shows no composition layers, so a prompt's dialog cannot be shown",
                 vessa::log::display("prompt", prompt));
        link->report(report::Closed{});
        return;
    }
    // The layer travels in the link because the link is all that `PromptWindows::build` hands to
    // the canvas.
    link->layer = compositor->make_layer(true);
    auto layer_host = show_hosted_layers(*platform_, link->layer, layers.context_id, connection->vessa_pid());
    // The view comes later through `view_added`, or the request ends in `view_request_failed`;
    // both carry the id returned here.
    auto request = platform_->request_view(prompt_window_config(connection->name(), size), {});
    if (!request) {
        LOG_WARN(target, "no window for a prompt's dialog", vessa::log::display("prompt", prompt),
                 vessa::log::display("error", request.error().display()));
        link->report(report::Closed{});
        return;  // the layer host goes with this frame
    }
    // `view` stays null until the platform delivers it, and until then `call`, `window_changed`
    // and `metrics_changed` pass this dialog by. `in_sight` starts true, so the first visibility
    // report is sent only if the window turns out to be hidden.
    dialogs_.push_back(Dialog{
        .attention = std::nullopt,
        .metrics = std::nullopt,
        .link = std::move(link),
        .layer_host = std::move(layer_host),
        .request = *request,
        .view = nullptr,
        .shown = false,
        .in_sight = true,
    });
    // Nothing is built for a dialog before its view comes: its view's part is told then.
}

// Settles what an arriving view belongs to: a prompt hidden in the meantime, a waiting dialog, or
// neither, in which case it is left alone. A view without a request id cannot be a dialog's.
void PromptDialogs::view_added(const std::shared_ptr<ui::View>& view, ui::Context<PromptDialogs>& cx) {
    auto request = view->request_id();
    if (!request) return;
    if (auto closing = std::find(views_to_close_.begin(), views_to_close_.end(), *request); closing != views_to_close_.end()) {
        // Vessa hid the prompt before its window came: it goes at once, without a word.
        views_to_close_.erase(closing);
        if (auto window = view->window()) window->close();
        return;
    }
    auto found = std::find_if(dialogs_.begin(), dialogs_.end(), [&](const Dialog& d) { return d.request == *request; });
    if (found == dialogs_.end()) return;
    Dialog& dialog = *found;
    // Set before the window is checked: `close` below would otherwise take the view as still to
    // come and put its request in `views_to_close_`.
    dialog.view = view;
    auto window = view->window();
    if (!window) {
        LOG_WARN(target, "the platform gave a prompt's dialog no window", vessa::log::display("prompt", dialog.prompt()));
        // `close` erases the dialog from the vector, so neither `dialog` nor `found` may be used
        // after it.
        close(static_cast<std::size_t>(found - dialogs_.begin()), cx);
        return;
    }
    // Centred while still hidden, then activated, so that it does not appear in one place and jump
    // to another. With no screen known it stays where the platform put it.
    if (auto screen = screen_for_dialog(cx.app())) window->set_frame(centred_in(window->frame(), screen->visible_area), std::nullopt);
    window->activate();
    dialog.shown = true;
    // Asked for only while the application is not active; an earlier request goes once this is made.
    auto attention = Attention::request(platform_);
    dialog.attention.reset();
    dialog.attention = std::move(attention);

    auto metrics = view->metrics();
    // The scale and the stored metrics are set before `Shown` goes out. The stored copy is what
    // `metrics_changed` compares with, so the same metrics are not reported a second time.
    dialog.link->scale = metrics.device_pixel_ratio;
    dialog.metrics = metrics;
    LOG_INFO(target, "a prompt's dialog is shown in the program's app", vessa::log::display("prompt", dialog.prompt()),
             vessa::log::display("width", metrics.physical_size.width),
             vessa::log::display("height", metrics.physical_size.height));
    dialog.link->report(report::Shown{prompt_metrics_of(metrics)});
    // The view may already have been built with the empty box from `PromptWindows::build`; this
    // has it built again with the canvas.
    cx.notify_part(view->id());
}

// Falls back step by step: the current window's screen, then the platform's first screen, then
// nothing when there is no screen service or its list is empty.
std::optional<ui::Screen> PromptDialogs::screen_for_dialog(ui::App& app) const {
    auto* screens_service = platform_->screens();
    if (screens_service == nullptr) return std::nullopt;
    auto screens = screens_service->screens();
    if (screens.empty()) return std::nullopt;
    // The program's current window: the focused one, else the last shown.
    const auto& shown = app.read(view_windows_).shown();
    auto current = std::find_if(shown.begin(), shown.end(), [](const auto& w) { return w.standing.focused; });
    // With no focused window, the last entry of `shown` is taken. The emptiness test matters
    // because `std::prev` on the end of an empty list is undefined.
    if (current == shown.end() && !shown.empty()) current = std::prev(shown.end());
    if (current != shown.end() && current->view) {
        if (auto id = current->view->metrics().screen) {
            // The window's metrics give only a screen id, which may no longer be in the list; the
            // search then ends without a match and the first screen is used.
            for (const auto& screen : screens) {
                if (screen.id == *id) return screen;
            }
        }
    }
    return screens.front();
}

void PromptDialogs::metrics_changed() {
    for (auto& dialog : dialogs_) {
        // A dialog that is not shown yet is skipped, so `MetricsChanged` cannot go out ahead of
        // its `Shown`.
        if (!dialog.view || !dialog.shown) continue;
        auto metrics = dialog.view->metrics();
        if (dialog.metrics && *dialog.metrics == metrics) continue;
        dialog.metrics = metrics;
        dialog.link->scale = metrics.device_pixel_ratio;
        dialog.link->report(report::MetricsChanged{prompt_metrics_of(metrics)});
    }
}

// Views of the program's other windows match no dialog, so their focus changes are not reported as
// a prompt's.
void PromptDialogs::focus_changed(const ui::ViewFocusEvent& event) {
    for (const auto& dialog : dialogs_) {
        if (dialog.view && dialog.view->id() == event.view) dialog.link->report(report::Focus{prompt_focus_of(event)});
    }
}

void PromptDialogs::view_request_failed(ui::RequestId request, const ui::ViewError& error, ui::Context<PromptDialogs>& cx) {
    auto found = std::find_if(dialogs_.begin(), dialogs_.end(), [&](const Dialog& d) { return d.request == request; });
    if (found == dialogs_.end()) return;
    LOG_WARN(target, "no window for a prompt's dialog", vessa::log::display("prompt", found->prompt()),
             vessa::log::display("error", error.display()));
    close(static_cast<std::size_t>(found - dialogs_.begin()), cx);
}

// Reached when a window goes without `close` or `hide` having run first. Those two erase the
// dialog beforehand, so the removal that follows them finds nothing here and sends no second
// `Closed`.
void PromptDialogs::view_removed(ui::ViewId view, ui::Context<PromptDialogs>& cx) {
    auto found = std::find_if(dialogs_.begin(), dialogs_.end(),
                              [&](const Dialog& d) { return d.view && d.view->id() == view; });
    if (found == dialogs_.end()) return;
    // The link is copied out because erasing destroys the Dialog, and the report still has to be
    // sent through it.
    auto link = found->link;
    dialogs_.erase(found);
    link->report(report::Closed{});
    cx.notify_part(view);
}

void PromptDialogs::window_changed(std::uint64_t prompt) {
    for (auto& dialog : dialogs_) {
        if (dialog.prompt() != prompt || !dialog.view) continue;
        auto window = dialog.view->window();
        if (!window) continue;
        // Minimised and covered count as one state. A window that is minimised reports false once;
        // if it is then covered too, the value is still false and nothing is sent until it is
        // visible again.
        bool in_sight = !window->is_minimized() && !window->is_occluded();
        if (in_sight == dialog.in_sight) continue;
        dialog.in_sight = in_sight;
        dialog.link->report(report::InSight{in_sight});
    }
}

void PromptDialogs::close(std::size_t index, ui::Context<PromptDialogs>& cx) {
    if (index >= dialogs_.size()) return;
    // The dialog is moved out and erased before anything is reported or closed, so events caused
    // by closing the window no longer find it. The local copy keeps the link, layer host and view
    // alive to the end of the function.
    Dialog dialog = std::move(dialogs_[index]);
    dialogs_.erase(dialogs_.begin() + static_cast<std::ptrdiff_t>(index));
    dialog.link->report(report::Closed{});
    close_window_of(dialog);
    // A dialog whose view has not come has no part to notify.
    if (dialog.view) cx.notify_part(dialog.view->id());
}

bool PromptDialogs::close_requested(ui::ViewId view, ui::Context<PromptDialogs>& cx) {
    auto found = std::find_if(dialogs_.begin(), dialogs_.end(),
                              [&](const Dialog& d) { return d.view && d.view->id() == view; });
    if (found == dialogs_.end()) return false;
    close(static_cast<std::size_t>(found - dialogs_.begin()), cx);
    return true;
}

// The same steps as `close` but without the report, since Vessa already knows. A prompt that is
// unknown or already ended is ignored.
void PromptDialogs::hide(std::uint64_t prompt, ui::Context<PromptDialogs>& cx) {
    auto found = std::find_if(dialogs_.begin(), dialogs_.end(), [&](const Dialog& d) { return d.prompt() == prompt; });
    if (found == dialogs_.end()) return;
    Dialog dialog = std::move(*found);
    dialogs_.erase(found);
    close_window_of(dialog);
    if (dialog.view) cx.notify_part(dialog.view->id());
}

void PromptDialogs::close_window_of(const Dialog& dialog) {
    if (!dialog.view) {
        // There is no window to close yet, so the request id is kept and `view_added` closes the
        // window when it is delivered.
        views_to_close_.push_back(dialog.request);
        return;
    }
    if (auto window = dialog.view->window()) window->close();
}

// A call needs a dialog whose view has arrived. One that comes earlier, or after the end, is
// logged and dropped, not kept for later.
void PromptDialogs::call(std::uint64_t prompt, const messages::PromptCall& call) {
    auto found = std::find_if(dialogs_.begin(), dialogs_.end(),
                              [&](const Dialog& d) { return d.prompt() == prompt && d.view; });
    if (found == dialogs_.end()) {
        LOG_DEBUG(target, "a call on a dialog not shown", vessa::log::display("prompt", prompt),
                  vessa::log::debug("call", messages::debug_form(call)));
        return;
    }
    auto& view = *found->view;
    if (const auto* cursor = std::get_if<prompt_call::SetCursor>(&call)) {
        view.host().activate_system_cursor(0, system_cursor_of(cursor->cursor));
    } else if (const auto* focus = std::get_if<prompt_call::ChangeFocus>(&call)) {
        view.host().request_focus_change(focus_state_of(focus->state), focus_direction_of(focus->direction));
    } else if (const auto* resize = std::get_if<prompt_call::ResizeDueToAutoResize>(&call)) {
        auto fit = prompt_window_size(*platform_, prompt, resize->size);
        // Both are needed: a size that fails the check leaves the window as it is.
        if (auto window = view.window(); fit && window) {
            window->set_frame(resized_about_centre(window->frame(), *fit), std::nullopt);
        }
    }
}

// The pointer refers into `dialogs_` and is valid only until a dialog is added or removed.
const Dialog* PromptDialogs::dialog_of_view(ui::ViewId view) const {
    for (const auto& dialog : dialogs_) {
        if (dialog.view && dialog.view->id() == view) return &dialog;
    }
    return nullptr;
}

bool PromptDialogs::owns(const ui::View& view) const {
    if (dialog_of_view(view.id()) != nullptr) return true;
    auto request = view.request_id();
    return request && std::any_of(dialogs_.begin(), dialogs_.end(), [&](const Dialog& d) { return d.request == *request; });
}

bool PromptWindows::builds(ui::BuildContext& cx, const ui::View& view) const {
    return cx.read_part(dialogs_, view.id()).owns(view);
}

ui::AnyWidget PromptWindows::build(ui::BuildContext& cx, const ui::View& view) const {
    const auto* dialog = cx.read_part(dialogs_, view.id()).dialog_of_view(view.id());
    // `builds` already accepts a view by its request id, before `view_added` has stored it in the
    // dialog. The box fills the window until the notification brings the next build.
    if (dialog == nullptr) return ui::SizedBox::expand();
    // Holds the prompt's number and a weak handle, not the Dialog, whose address changes when the
    // vector grows or erases. The link given to the canvas is shared, so it outlives the Dialog if
    // need be.
    auto changed = std::make_shared<std::function<void(ui::App&)>>(
        [dialogs = dialogs_.downgrade(), prompt = dialog->prompt()](ui::App& app) {
            (void)app.update(dialogs, [&](PromptDialogs& d, ui::Context<PromptDialogs>&) { d.window_changed(prompt); });
        });
    return std::make_shared<vessa_program_window::ui_windows::WindowChanges>(std::move(changed),
                                                                             std::make_shared<PromptCanvas>(dialog->link));
}

bool PromptWindows::close_requested(ui::App& app, ui::ViewId view) const {
    // When the update yields no result, the request counts as not handled.
    return app.update(dialogs_, [&](PromptDialogs& d, ui::Context<PromptDialogs>& cx) { return d.close_requested(view, cx); })
        .value_or(false);
}

}  // namespace vessa_window
