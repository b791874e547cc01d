// What the user and the desktop do, and what they see of the application.

#include "headless/desktop.h"

#include <algorithm>

#include "platform.h"
#include "state.h"

namespace headless {

namespace {
// Searches depth first and returns the first enabled item with this id. A disabled submenu closes
// off everything beneath it, even items that are enabled themselves. A disabled item with the id
// does not end the search, so an enabled one further on is still found. The pointer leads into
// entries and lasts only as long as that menu stays unchanged.
const ui::MenuItem* enabled_item(const std::vector<ui::MenuEntry>& entries, std::uint32_t id) {
    for (const auto& entry : entries) {
        if (const auto* submenu = std::get_if<ui::MenuSubmenu>(&entry.kind)) {
            if (!submenu->enabled) continue;
            if (const auto* item = enabled_item(submenu->children, id)) return item;
        } else if (const auto* item = std::get_if<ui::MenuItem>(&entry.kind)) {
            if (item->id == id && item->enabled) return item;
        }
    }
    return nullptr;
}

// The same walk as enabled_item, for the standard items the desktop performs itself.
const ui::MenuProvided* enabled_provided(const std::vector<ui::MenuEntry>& entries, std::uint32_t id) {
    for (const auto& entry : entries) {
        if (const auto* submenu = std::get_if<ui::MenuSubmenu>(&entry.kind)) {
            if (!submenu->enabled) continue;
            if (const auto* provided = enabled_provided(submenu->children, id)) return provided;
        } else if (const auto* provided = std::get_if<ui::MenuProvided>(&entry.kind)) {
            if (provided->id == id && provided->enabled) return provided;
        }
    }
    return nullptr;
}
}  // namespace

// --- Views and windows ---

std::vector<ViewRequest> Desktop::view_requests() const { return state_->requests; }

// Grants a waiting request. Returns 0 when the request is not in the queue, which is also what a
// second grant, or a grant after fail_view_request, gets.
ui::ViewId Desktop::add_requested_view(ui::RequestId request) {
    auto& requests = state_->requests;
    auto found = std::find_if(requests.begin(), requests.end(), [&](const ViewRequest& r) { return r.request == request; });
    if (found == requests.end()) return 0;
    // The config and data are moved out before the erase, because the erase destroys the entry
    // they live in. The request has left the queue by the time the view is made.
    ui::WindowConfig config = std::move(found->config);
    std::string initial_data = std::move(found->initial_data);
    requests.erase(found);
    return state_->make_view(request, std::move(config), std::move(initial_data));
}

// Takes the request off the queue before the application hears of the failure, so that one request
// cannot both fail and be granted later.
bool Desktop::fail_view_request(ui::RequestId request, std::string message) {
    auto& requests = state_->requests;
    auto found = std::find_if(requests.begin(), requests.end(), [&](const ViewRequest& r) { return r.request == request; });
    if (found == requests.end()) return false;
    requests.erase(found);
    state_->deliver_view_event(ui::ViewRequestFailed{request, ui::ViewError::failed(std::move(message))});
    return true;
}

// The empty request id marks a view that the application did not ask for.
ui::ViewId Desktop::add_view(ui::WindowConfig config) { return state_->make_view(std::nullopt, std::move(config)); }

std::vector<ui::ViewId> Desktop::views() const {
    std::vector<ui::ViewId> ids;
    for (const auto& [id, view] : state_->views) ids.push_back(id);
    return ids;
}

// An empty result means there is no such view; a hidden or minimized window still gives its state.
std::optional<WindowState> Desktop::window(ui::ViewId view) const {
    auto shown = state_->view(view);
    if (!shown) return std::nullopt;
    return shown->headless_window().shown();
}

// The top left corner stays where it is. Frames are kept as edges, so with left at 100 a width of
// 800 puts the right edge at 900.
bool Desktop::resize(ui::ViewId view, double width, double height) {
    auto shown = state_->view(view);
    if (!shown) return false;
    auto frame = shown->headless_window().frame();
    shown->headless_window().place({frame.left, frame.top, frame.left + width, frame.top + height});
    return true;
}

// Keeps the size and shifts all four edges: a frame of 800 by 600 moved to 200, 80 ends at 1000,
// 680.
bool Desktop::move(ui::ViewId view, double x, double y) {
    auto shown = state_->view(view);
    if (!shown) return false;
    auto frame = shown->headless_window().frame();
    shown->headless_window().place({x, y, x + frame.width(), y + frame.height()});
    return true;
}

// Goes through set_minimized_by_user, unlike the Minimize menu item in State::perform, which calls
// set_minimized.
bool Desktop::minimize(ui::ViewId view, bool minimized) {
    auto shown = state_->view(view);
    if (!shown) return false;
    shown->headless_window().set_minimized_by_user(minimized);
    return true;
}

std::optional<ui::ViewMetrics> Desktop::metrics(ui::ViewId view) const {
    auto shown = state_->view(view);
    if (!shown) return std::nullopt;
    return shown->metrics();
}

bool Desktop::maximize(ui::ViewId view, bool maximized) {
    auto shown = state_->view(view);
    if (!shown) return false;
    shown->headless_window().set_maximized(maximized);
    return true;
}

bool Desktop::fullscreen(ui::ViewId view, bool fullscreen) {
    auto shown = state_->view(view);
    if (!shown) return false;
    shown->headless_window().set_fullscreen(fullscreen, std::nullopt);
    return true;
}

// The result tells only whether the view exists, so it is true even when the setting makes the
// double click do nothing. A setting that was never made counts as Nothing.
bool Desktop::double_click_title_bar(ui::ViewId view) {
    auto shown = state_->view(view);
    if (!shown) return false;
    auto& window = shown->headless_window();
    switch (state_->settings.title_bar_double_click_action.value_or(ui::TitleBarAction::Nothing)) {
        // Maximize flips the current state, so a second double click undoes the first; Minimize
        // only goes one way.
        case ui::TitleBarAction::Maximize: window.set_maximized(!window.is_maximized()); break;
        case ui::TitleBarAction::Minimize: window.set_minimized_by_user(true); break;
        case ui::TitleBarAction::Nothing: break;
    }
    return true;
}

bool Desktop::occlude(ui::ViewId view, bool occluded) {
    auto shown = state_->view(view);
    if (!shown) return false;
    shown->headless_window().set_occluded(occluded);
    return true;
}

// Activates the window first and then the application. The lifecycle is left alone when the
// application is already active, since set_lifecycle sends an event each time it is called.
bool Desktop::focus(ui::ViewId view) {
    auto shown = state_->view(view);
    if (!shown) return false;
    shown->headless_window().activate();
    if (!state_->active) state_->set_lifecycle(true, ui::AppLifecycleState::Resumed);
    return true;
}

bool Desktop::set_device_pixel_ratio(ui::ViewId view, double ratio) {
    auto shown = state_->view(view);
    // Two cases leave here: an unknown view gives false, and a ratio that is already set gives
    // true without an event.
    if (!shown || shown->headless_window().device_pixel_ratio == ratio) return shown != nullptr;
    shown->headless_window().device_pixel_ratio = ratio;
    state_->deliver_view_event(ui::MetricsChanged{view});
    return true;
}

// Asks the application instead of closing at once. True means only that the question was put;
// whether the view goes depends on the answer, which is recorded in answers.
bool Desktop::close(ui::ViewId view) {
    if (!state_->view(view)) return false;
    // The job and its callback hold the state weakly. The state itself owns the shell and the
    // events waiting for one, so a strong pointer in here could keep the state alive through
    // itself.
    state_->deliver([weak = std::weak_ptr<State>(state_), view](ui::Shell& shell) {
        shell.view_event(ui::CloseRequested{view}, [weak, view](bool handled) {
            auto state = weak.lock();
            if (!state) return;
            state->answers.push_back({"close", view, handled});
            if (!handled) state->remove_view(view);  // nobody kept it: the window closes
        });
    });
    return true;
}

// Removes the view without asking, where close lets the application refuse.
bool Desktop::remove_view(ui::ViewId view) {
    if (!state_->view(view)) return false;
    state_->remove_view(view);
    return true;
}

// The answer is only recorded. An unhandled back navigation changes nothing on the desktop,
// whereas an unhandled close removes the view.
bool Desktop::go_back(ui::ViewId view) {
    if (!state_->view(view)) return false;
    state_->deliver([weak = std::weak_ptr<State>(state_), view](ui::Shell& shell) {
        shell.view_event(ui::BackNavigation{view}, [weak, view](bool handled) {
            if (auto state = weak.lock()) state->answers.push_back({"back", view, handled});
        });
    });
    return true;
}

// Plays a whole gesture from one call: the start, then, if the application takes it, one update at
// progress 0.5 and either the commit or the cancel. A gesture that is not taken ends after the
// start.
bool Desktop::back_gesture(ui::ViewId view, bool commit) {
    if (!state_->view(view)) return false;
    state_->deliver([weak = std::weak_ptr<State>(state_), view, commit](ui::Shell& shell) {
        ui::BackGesture gesture{view, {0, 0}, 0, true};
        // The callback is mutable because it advances its own copy of the gesture before sending
        // the update.
        shell.view_event(ui::BackGestureStarted{gesture}, [weak, view, commit, gesture, &shell](bool taken) mutable {
            if (auto state = weak.lock()) state->answers.push_back({"back gesture", view, taken});
            if (!taken) return;
            gesture.progress = 0.5;
            shell.view_event(ui::BackGestureUpdated{gesture});
            if (commit) {
                shell.view_event(ui::BackGestureCommitted{});
            } else {
                shell.view_event(ui::BackGestureCancelled{});
            }
        });
    });
    return true;
}

// Read afresh at each double click, so a change counts from the next one on. An empty action
// behaves like Nothing.
void Desktop::set_title_bar_double_click_action(std::optional<ui::TitleBarAction> action) {
    state_->settings.title_bar_double_click_action = action;
}

void Desktop::set_screens(std::vector<ui::Screen> screens) {
    // The new list is in place before the events go out, so an application that reads the screens
    // in response gets the new ones. Each view gets its own event.
    state_->settings.screens = std::move(screens);
    for (const auto& [id, view] : state_->views) state_->deliver_view_event(ui::MetricsChanged{id});
}

// --- The application ---

void Desktop::set_active(bool active) {
    // Without this check a repeated call would send the application another lifecycle event.
    if (active == state_->active) return;
    state_->set_lifecycle(active, active ? ui::AppLifecycleState::Resumed : ui::AppLifecycleState::Inactive);
    // Only losing activity clears the focus; becoming active does not give it back to a window
    // here.
    if (!active) state_->focus(std::nullopt);
}

// Hides all windows and remembers which of them were visible, so that show_application can bring
// back exactly those.
void Desktop::hide_application() {
    state_->focus(std::nullopt);
    for (auto& [id, view] : state_->views) {
        // Visibility has to be read before the hide, or no window would ever be remembered. Hiding
        // twice in a row keeps the ids from the first time, since the second pass only adds.
        if (view->headless_window().shown().visible) state_->hidden_with_app.insert(id);
        view->headless_window().hide();
    }
    state_->set_lifecycle(false, ui::AppLifecycleState::Hidden);
}

void Desktop::show_application() {
    // The windows that went with the application come back; those it hid itself stay hidden.
    for (auto id : std::exchange(state_->hidden_with_app, {})) {
        // The set was emptied as the loop began, so a second call shows nothing more. A view that
        // was removed while the application was hidden is no longer found and is skipped.
        if (auto view = state_->view(id)) view->headless_window().show();
    }
    // An application that is already active and resumed gets no further event.
    if (!state_->active || state_->lifecycle != ui::AppLifecycleState::Resumed) {
        state_->set_lifecycle(true, ui::AppLifecycleState::Resumed);
    }
}

void Desktop::change_locales(std::vector<std::string> locales) {
    state_->deliver_view_event(ui::LocalesChanged{std::move(locales)});
}

void Desktop::change_brightness(ui::Brightness brightness) {
    state_->deliver_view_event(ui::BrightnessChanged{brightness});
}

// The view id is passed on as given, without a check that the view exists.
void Desktop::drag(ui::ViewId view, ui::DragPhase phase, ui::Point at, std::vector<ui::Pick> items) {
    state_->deliver_view_event(ui::DragChanged{view, phase, at, std::move(items)});
}

void Desktop::open(ui::OpenRequest request) {
    state_->deliver([request = std::move(request)](ui::Shell& shell) { shell.open_requested(request); });
}

// Puts the question to the application, which may decline. HeadlessPlatform::quit, the
// application's own call, skips the question.
void Desktop::quit() { state_->ask_to_exit(); }

bool Desktop::active() const { return state_->active; }
ui::AppLifecycleState Desktop::lifecycle() const { return state_->lifecycle; }
int Desktop::activations() const { return state_->activations; }
std::vector<AttentionRequest> Desktop::attention_requests() const { return state_->attention; }
std::vector<Answer> Desktop::answers() const { return state_->answers; }

// --- Input ---

void Desktop::key(ui::ViewId view, ui::KeyData key) {
    // The erase both tests and forgets the key, so only one up is swallowed for each down the
    // input method took. The application hears nothing of that up.
    if (key.type == ui::KeyEventType::Up && state_->input_method_keys.erase(key.physical) != 0) {
        // The input method took the key's down: its up is the input method's as well.
        state_->pressed_keys.erase(key.physical);
        return;
    }
    // Everything but an up counts as held. Inserting a key that is already in the set changes
    // nothing, so a key that repeats still needs only one up.
    auto press = [&](std::set<std::uint64_t>& keys) {
        if (key.type == ui::KeyEventType::Up) {
            keys.erase(key.physical);
        } else {
            keys.insert(key.physical);
        }
    };
    // The set is updated before the modifiers are read from it. The down of a shift key therefore
    // carries shift already, and its up no longer does unless the caller set it or another shift
    // is held.
    press(state_->pressed_keys);
    // The key carries the modifiers held now; the application hears it later, when they may be up.
    auto held = ui::modifiers_of(state_->pressed_keys);
    // Modifiers are only added. A caller that sets shift without pressing a shift key keeps it.
    key.modifiers.shift |= held.shift;
    key.modifiers.control |= held.control;
    key.modifiers.alt |= held.alt;
    key.modifiers.meta |= held.meta;
    // Two sets are kept: pressed_keys follows the user at once, heard_keys follows the
    // application. If A goes down and up before the application hears of either, pressed_keys is
    // already empty while it handles the down, but heard_keys still holds A.
    state_->deliver([weak = std::weak_ptr<State>(state_), view, key = std::move(key)](ui::Shell& shell) {
        // The keyboard the application reads follows the keys it has heard, never ahead of them.
        if (auto state = weak.lock()) {
            if (key.type == ui::KeyEventType::Up) {
                state->heard_keys.erase(key.physical);
            } else {
                state->heard_keys.insert(key.physical);
            }
        }
        // Sent after heard_keys has changed, so a handler that reads the keyboard finds this key
        // already counted.
        shell.key_event(view, key);
    });
}

// Gives the keys the application has heard, which can trail what the user holds.
std::vector<std::uint64_t> Desktop::pressed_keys() const {
    return {state_->heard_keys.begin(), state_->heard_keys.end()};
}

// The window's record of pointers changes at once, while the application gets the event through
// the delivery. An event for an unknown view is still delivered, but leaves no record.
void Desktop::pointer(ui::PointerEvent event) {
    if (auto shown = state_->view(event.view)) {
        auto& pointers = shown->headless_window().shown().pointers;
        using Kind = ui::PointerEventKind;
        // These three end the pointer's stay over the window, so its device is dropped; any other
        // kind stores the latest position for the device.
        if (event.kind == Kind::Exit || event.kind == Kind::Removed || event.kind == Kind::Cancel) {
            pointers.erase(event.device);
        } else {
            pointers[event.device] = event.position;
        }
    }
    state_->deliver([event](ui::Shell& shell) { shell.pointer_event(event); });
}

// --- Menus ---

std::optional<std::vector<ui::MenuEntry>> Desktop::menu_bar() const { return state_->menu_bar; }

// An ordinary item goes to the application as its id, and a provided one is performed by the
// desktop. If both kinds share an id, the ordinary item wins. False means no menu bar, or no
// enabled item with that id.
bool Desktop::choose_menu_item(std::uint32_t id) {
    if (!state_->menu_bar) return false;
    if (enabled_item(*state_->menu_bar, id) != nullptr) {
        state_->deliver([id](ui::Shell& shell) { shell.menu_chosen(id); });
        return true;
    }
    if (const auto* provided = enabled_provided(*state_->menu_bar, id)) {
        state_->perform(provided->item);
        return true;
    }
    return false;
}

std::vector<std::string> Desktop::provided_actions() const { return state_->provided_actions; }

// A menu whose answer nobody awaits any longer counts as gone, though its record stays until
// another call clears it.
std::optional<ContextMenuState> Desktop::context_menu() const {
    if (!state_->context_menu || state_->context_menu->answer.is_closed()) return std::nullopt;
    return state_->context_menu->shown;
}

// An unknown or disabled id leaves the menu open. Only ordinary items are searched, so a provided
// item cannot be chosen this way.
bool Desktop::choose_context_menu_item(std::uint32_t id) {
    auto& menu = state_->context_menu;
    if (!menu || enabled_item(menu->shown.entries, id) == nullptr) return false;
    // Sending uses up the sender, so the record is dropped right after it and a second choice
    // gives false.
    std::move(menu->answer).send(id);
    menu.reset();
    return true;
}

bool Desktop::dismiss_context_menu() {
    auto& menu = state_->context_menu;
    if (!menu) return false;
    // The empty answer means that the menu closed without a choice. HeadlessPlatform::open sends
    // the same to a menu it replaces.
    std::move(menu->answer).send(std::nullopt);
    menu.reset();
    return true;
}

// --- File dialogs ---

std::vector<FileDialogState> Desktop::file_dialogs() const {
    // A dialog whose answer nobody awaits any more was withdrawn: it is gone from the screen.
    std::erase_if(state_->file_dialogs, [](const OpenFileDialog& dialog) {
        // The sender's type depends on the kind of dialog, so the question goes through the
        // variant to whichever is held.
        return std::visit([](const auto& answer) { return answer.is_closed(); }, dialog.answer);
    });
    std::vector<FileDialogState> showing;
    for (const auto& dialog : state_->file_dialogs) showing.push_back(dialog.shown);
    return showing;
}

namespace {
// Finds a dialog by its number, takes it off the screen and lets settle send its answer. settle is
// called with whichever sender type the dialog holds. A number that was settled before is no
// longer found and gives false.
template <typename Settle>
bool settle_dialog(State& state, std::uint64_t number, Settle settle) {
    auto& dialogs = state.file_dialogs;
    auto found = std::find_if(dialogs.begin(), dialogs.end(),
                              [&](const OpenFileDialog& dialog) { return dialog.shown.number == number; });
    if (found == dialogs.end()) return false;
    // The sender is moved out first because the erase destroys the dialog that holds it. The
    // dialog is thus off the list before anyone receives the answer.
    auto answer = std::move(found->answer);
    dialogs.erase(found);
    std::visit(settle, answer);
    return true;
}
}  // namespace

// Serves every kind of dialog. One that takes several files gets the whole list; the others get
// the first pick and the rest are dropped, so picks a and b give a. No picks means an empty list
// for the former and an empty pick for the latter.
bool Desktop::answer_file_dialog(std::uint64_t number, std::vector<ui::Pick> picks) {
    return settle_dialog(*state_, number, [&](auto& answer) {
        using Answer = std::decay_t<decltype(answer)>;
        // The choice has to be made at compile time: the lambda is built for both sender types,
        // and a list cannot be sent where a single pick is expected.
        if constexpr (std::is_same_v<Answer, ui::OneShotSender<tl::expected<std::vector<ui::Pick>, ui::FileDialogError>>>) {
            std::move(answer).send(std::move(picks));
        } else {
            std::optional<ui::Pick> first;
            if (!picks.empty()) first = std::move(picks.front());
            std::move(answer).send(std::move(first));
        }
    });
}

bool Desktop::fail_file_dialog(std::uint64_t number, std::string message) {
    // Both sender types carry the same error type, so no branch on the kind is needed here.
    return settle_dialog(*state_, number,
                         [&](auto& answer) { std::move(answer).send(tl::unexpected(ui::FileDialogError{message})); });
}

// --- Notifications ---

std::vector<ui::Notification> Desktop::notifications() const { return state_->notifications; }
std::vector<ScheduledNotification> Desktop::scheduled_notifications() const { return state_->scheduled; }
int Desktop::permission_prompts() const { return state_->permission_prompts; }
ui::PermissionState Desktop::permission() const { return state_->permission; }

// Answers the prompt for everyone waiting on it. With nobody waiting there is no prompt, and the
// permission stays as it is.
bool Desktop::answer_permission(bool grant) {
    if (state_->permission_waiters.empty()) return false;
    state_->permission = grant ? ui::PermissionState::Granted : ui::PermissionState::Denied;
    // The permission is stored and the list emptied before the first answer goes out, so a request
    // made in response is answered from the stored permission and does not join the old list. The
    // clear is there because a moved-from container is not promised to be empty.
    auto waiters = std::move(state_->permission_waiters);
    state_->permission_waiters.clear();
    for (auto& waiter : waiters) std::move(waiter).send(state_->permission);
    return true;
}

// Holds one message: a second call before the next post replaces the first. HeadlessPlatform::post
// uses it up; schedule does not look at it.
void Desktop::fail_next_post(std::string message) { state_->failing_post = std::move(message); }

// The activation is not matched against the notifications shown, and none is taken off the list.
void Desktop::click_notification(ui::Activation activation) {
    state_->deliver([activation = std::move(activation)](ui::Shell& shell) { shell.notification_activated(activation); });
}

// --- Layers ---

std::vector<CompositionLayerState> Desktop::composition_layers() const {
    // The layers are held weakly, and this is where the ones that are gone get dropped. The loop
    // below relies on it, as it uses each locked layer without a check.
    std::erase_if(state_->layers, [&](const auto& layer) { return layer.expired(); });
    // Places of layers that are gone go with them (their addresses may be taken again).
    std::erase_if(state_->layer_places, [&](const auto& entry) {
        return std::none_of(state_->layers.begin(), state_->layers.end(),
                            [&](const auto& layer) { return layer.lock().get() == entry.first; });
    });
    std::vector<CompositionLayerState> layers;
    for (const auto& weak : state_->layers) {
        auto layer = weak.lock();
        // The place stays empty for a layer that was never placed or whose place was taken back
        // through layer_placed.
        CompositionLayerState shown{layer->opaque(), {}, std::nullopt};
        if (auto place = state_->layer_places.find(layer.get()); place != state_->layer_places.end()) {
            shown.place = place->second;
        }
        for (const auto& host : layer->system_layers()) shown.hosted.push_back({host->context_id(), host->anchor_point()});
        layers.push_back(std::move(shown));
    }
    return layers;
}

bool Desktop::quit_called() const { return state_->quit_called; }

}  // namespace headless
