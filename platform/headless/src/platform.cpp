// The headless platform's services: views on request, composition layers and layer hosting,
// menus, file dialogs, notifications, screens, application control and exit.

#include "platform.h"

#include <algorithm>
#include <array>

#include "ui/standard_edit_items.h"

namespace headless {

namespace {

// Answers a one-shot slot from a posted job (jobs must be copyable; the slot is not).
template <typename T>
std::function<void()> answering(ui::OneShotSender<T> sender, T value) {
    // Copies of the job share this slot. The first run sends and empties it, and a later run finds
    // nothing to send.
    auto slot = std::make_shared<std::optional<ui::OneShotSender<T>>>(std::move(sender));
    auto held = std::make_shared<T>(std::move(value));
    return [slot, held] {
        if (*slot) std::move(**slot).send(std::move(*held));
        slot->reset();
    };
}

// Waits until the time has come and then moves the notification from scheduled to shown. It looks
// the entry up by id only after the sleep, since it may have been removed meanwhile. The state is
// held weakly, so a distant timer does not keep it alive, and the arguments are taken by value
// because the coroutine outlives the call that started it.
ui::Future<void> deliver_when_due(std::weak_ptr<State> weak, std::string id, ui::Clock::time_point due) {
    co_await ui::sleep_until(due);
    auto state = weak.lock();
    if (!state) co_return;
    auto& scheduled = state->scheduled;
    auto found = std::find_if(scheduled.begin(), scheduled.end(),
                              [&](const ScheduledNotification& s) { return s.notification.id == id; });
    if (found == scheduled.end()) co_return;
    // One still shown with the same id is replaced, as in post(). This touches the other list, so
    // found stays valid.
    std::erase_if(state->notifications, [&](const ui::Notification& n) { return n.id == id; });
    state->notifications.push_back(std::move(found->notification));
    scheduled.erase(found);
}

}  // namespace

HeadlessPlatform::HeadlessPlatform(std::weak_ptr<State> state, const Settings& settings,
                                   std::shared_ptr<ui::Executor> executor)
    : state_(state),
      services_(settings.services),
      executor_(std::move(executor)),
      keyboard_(state),
      text_input_(state),
      screens_(state),
      context_(std::make_shared<LayerContextOfWindows>(settings.fence_ports)) {}

// Posts the answer instead of sending it at once, so the caller has its receiver before the answer
// comes, as with a real desktop.
template <typename T>
ui::OneShotReceiver<T> HeadlessPlatform::answer_later(T value) {
    auto [sender, receiver] = ui::one_shot<T>();
    executor_->post(answering(std::move(sender), std::move(value)));
    // A structured binding is not moved implicitly on return, so the move is spelled out.
    return std::move(receiver);
}

// --- Views ---

tl::expected<ui::RequestId, ui::ViewError> HeadlessPlatform::request_view(const ui::WindowConfig& config,
                                                                          std::string initial_data) {
    auto state = state_.lock();
    // A missing state and a switched-off service look the same to the application: unsupported.
    // These refusals come back directly, while fail_view_requests first accepts the request and
    // fails it later through an event.
    if (!state || !services_.views) return tl::unexpected(ui::ViewError::unsupported());
    if (state->settings.refuse_view_requests) {
        return tl::unexpected(ui::ViewError::failed(*state->settings.refuse_view_requests));
    }
    ui::RequestId request = state->next_request++;
    // The request is queued before any job is posted, because the job finds it again by its id.
    state->requests.push_back({request, config, std::move(initial_data)});
    // Failing takes precedence when both settings are made. With neither, the request waits until
    // add_requested_view or fail_view_request is called on the desktop. The job is posted so that
    // the caller knows the request's id before the outcome arrives.
    if (auto failing = state->settings.fail_view_requests) {
        executor_->post([weak = state_, request, message = *failing] {
            if (auto state = weak.lock()) Desktop(state).fail_view_request(request, message);
        });
    } else if (state->settings.add_requested_views) {
        // If the request was settled before this job runs, add_requested_view finds nothing and
        // makes no view.
        executor_->post([weak = state_, request] {
            if (auto state = weak.lock()) Desktop(state).add_requested_view(request);
        });
    }
    return request;
}

std::shared_ptr<ui::View> HeadlessPlatform::view(ui::ViewId id) const {
    auto state = state_.lock();
    return state ? state->view(id) : nullptr;
}

std::vector<std::shared_ptr<ui::View>> HeadlessPlatform::views() const {
    std::vector<std::shared_ptr<ui::View>> all;
    if (auto state = state_.lock()) {
        for (const auto& [id, view] : state->views) all.push_back(view);
    }
    return all;
}

// --- Keyboard ---

std::vector<std::uint64_t> HeadlessKeyboard::pressed_physical_keys() const {
    auto state = state_.lock();
    if (!state) return {};
    // These are the keys the application has heard, not those held at this moment, so it never
    // finds a key here before that key's event reached it.
    return {state->heard_keys.begin(), state->heard_keys.end()};
}

std::optional<std::uint64_t> HeadlessKeyboard::logical_key_of(std::uint64_t physical) const {
    // A US layout: letters, digits, the common control keys and the eight modifiers.
    constexpr std::uint64_t letter_a = 0x70004, letter_z = 0x7001D, digit_1 = 0x7001E, digit_0 = 0x70027;
    // The codes follow the alphabet, so the distance from A is the distance from 'a': 0x70006 is
    // two further and gives 'c'. The result is lower case whatever modifiers are held.
    if (physical >= letter_a && physical <= letter_z) return 'a' + (physical - letter_a);
    // The keys run from 1 to 9 with 0 last, so 0x70020 gives '3', and 0 needs a line of its own.
    if (physical >= digit_1 && physical < digit_0) return '1' + (physical - digit_1);
    if (physical == digit_0) return '0';
    if (physical >= ui::first_modifier_physical && physical <= ui::last_modifier_physical) {
        // Control, shift, alt, meta on the left (0xE0 to 0xE3), then on the right (0xE4 to 0xE7).
        static constexpr std::array<std::uint64_t, 8> logical = {0x200000100, 0x200000102, 0x200000104, 0x200000106,
                                                                 0x200000101, 0x200000103, 0x200000105, 0x200000107};
        // The table is in the order of the physical codes: the right shift is the sixth modifier,
        // index 5, and gives 0x200000103.
        return logical[physical - ui::first_modifier_physical];
    }
    switch (physical) {
        case 0x70028: return 0x10000000d;  // enter
        case 0x70029: return 0x10000001b;  // escape
        case 0x7002A: return 0x100000008;  // backspace
        case 0x7002B: return 0x100000009;  // tab
        case 0x7002C: return 0x20;         // space
        default: return std::nullopt;
    }
}

// --- Composition layers ---

std::shared_ptr<ui::CompositionLayer> HeadlessPlatform::make_layer(bool opaque) {
    // The caller gets the layer to own; the state lists it only weakly, so the list does not keep
    // a layer alive. Without a state the layer is still made, just not listed.
    auto layer = std::make_shared<ui::CompositionLayer>(opaque, context_);
    if (auto state = state_.lock()) {
        state->layers.push_back(layer);
        state->layer_places.erase(layer.get());  // a place of a layer that was here before
    }
    return layer;
}

void HeadlessPlatform::layer_placed(const std::shared_ptr<ui::CompositionLayer>& layer,
                                    const std::optional<ui::LayerPlace>& place) {
    auto state = state_.lock();
    if (!state) return;
    // Places are kept by the layer's address. An empty place removes the entry, so that
    // composition_layers reports the layer as not placed.
    if (place) {
        state->layer_places[layer.get()] = *place;
    } else {
        state->layer_places.erase(layer.get());
    }
}

void HeadlessPlatform::show_system_layer(const std::shared_ptr<ui::CompositionLayer>& layer,
                                         const std::shared_ptr<ui::HostLayer>& host) {
    // Needs no state: the layer keeps its system layers itself, and composition_layers reads them
    // back from there.
    layer->add_system_layer(host);
}

// --- Menus ---

void HeadlessPlatform::set_menu_bar(const std::vector<ui::MenuEntry>& entries) {
    // Replaces the whole menu bar with a copy, so pointers found in the one before must not be
    // kept.
    if (auto state = state_.lock()) state->menu_bar = entries;
}

namespace {
// Returns the first enabled item in menu order whose shortcut matches. The shortcut is compared as
// a whole, so one with meta alone does not answer to meta and shift together. As in enabled_item,
// a disabled submenu closes off everything beneath it.
const ui::MenuItem* item_for_shortcut(const std::vector<ui::MenuEntry>& entries, std::uint64_t logical, bool meta,
                                      bool control, bool alt, bool shift) {
    for (const auto& entry : entries) {
        if (const auto* submenu = std::get_if<ui::MenuSubmenu>(&entry.kind)) {
            if (!submenu->enabled) continue;
            if (auto* item = item_for_shortcut(submenu->children, logical, meta, control, alt, shift)) return item;
        } else if (const auto* item = std::get_if<ui::MenuItem>(&entry.kind)) {
            if (item->enabled && item->shortcut &&
                *item->shortcut == ui::MenuShortcut{logical, meta, control, alt, shift}) {
                return item;
            }
        }
    }
    return nullptr;
}

// The standard shortcut of a provided item, if it has one: the command key is meta here.
std::optional<ui::MenuShortcut> standard_shortcut(ui::ProvidedMenuItem item) {
    return ui::standard_edit_shortcut(item, true);
}

// The same walk for provided items, whose shortcuts come from the standard table and not from the
// entry. An item without a standard shortcut has an empty one, which equals no shortcut, so it is
// never found here.
const ui::MenuProvided* provided_for_shortcut(const std::vector<ui::MenuEntry>& entries, const ui::MenuShortcut& shortcut) {
    for (const auto& entry : entries) {
        if (const auto* submenu = std::get_if<ui::MenuSubmenu>(&entry.kind)) {
            if (!submenu->enabled) continue;
            if (const auto* provided = provided_for_shortcut(submenu->children, shortcut)) return provided;
        } else if (const auto* provided = std::get_if<ui::MenuProvided>(&entry.kind)) {
            if (provided->enabled && standard_shortcut(provided->item) == shortcut) return provided;
        }
    }
    return nullptr;
}
}  // namespace

// Ordinary items are tried before provided ones, so the application's own item wins when both have
// the shortcut. An up never triggers anything. The result tells whether the menu bar took the key.
bool HeadlessPlatform::perform_key_equivalent(const ui::KeyData& key) {
    auto state = state_.lock();
    if (!state || !state->menu_bar || key.type == ui::KeyEventType::Up) return false;
    // The modifiers held when the key happened: by now they may be up again.
    const auto& held = key.modifiers;
    if (const auto* item = item_for_shortcut(*state->menu_bar, key.logical, held.meta, held.control, held.alt, held.shift)) {
        // The job takes the id and not the item, because the menu bar may be replaced before the
        // job runs.
        state->deliver([id = item->id](ui::Shell& shell) { shell.menu_chosen(id); });
        return true;
    }
    // A standard item does its standard action.
    ui::MenuShortcut pressed{key.logical, held.meta, held.control, held.alt, held.shift};
    if (const auto* provided = provided_for_shortcut(*state->menu_bar, pressed)) {
        state->perform(provided->item);
        return true;
    }
    return false;
}

std::optional<ui::OneShotReceiver<std::optional<std::uint32_t>>> HeadlessPlatform::open(
    ui::ViewId view, ui::Point at, const std::vector<ui::MenuEntry>& entries) {
    auto state = state_.lock();
    // For an unknown view no menu opens, and one that is already open stays.
    if (!state || !state->view(view)) return std::nullopt;
    if (state->context_menu) {  // one menu at a time: the one before closes unchosen
        // The answer goes out before the record is dropped, so whoever awaits the earlier menu
        // learns that nothing was chosen.
        std::move(state->context_menu->answer).send(std::nullopt);
        state->context_menu.reset();
    }
    auto [sender, receiver] = ui::one_shot<std::optional<std::uint32_t>>();
    // The sender stays with the menu until a choice, a dismissal or the next menu uses it; the
    // caller awaits the other end.
    state->context_menu.emplace(OpenContextMenu{{view, at, entries}, std::move(sender)});
    return std::move(receiver);
}

// --- File dialogs ---

template <typename T>
ui::DialogAnswer<T> HeadlessPlatform::open_dialog(FileDialogKind kind, bool has_parent, ui::ViewId parent,
                                                  std::variant<ui::OpenOptions, ui::FolderOptions, ui::SaveOptions> options) {
    // The pair is made first so that there is a receiver to return even without a state; its
    // sender then goes away unused.
    auto [sender, receiver] = ui::one_shot<tl::expected<T, ui::FileDialogError>>();
    auto state = state_.lock();
    if (!state) return std::move(receiver);
    // The number identifies the dialog to answer_file_dialog and fail_file_dialog. It is taken
    // from a counter, so each dialog gets a new one.
    FileDialogState shown{state->next_dialog++, kind, std::nullopt, std::move(options)};
    if (has_parent && state->view(parent)) shown.parent = parent;  // otherwise it stands on its own
    // The type T decides which sender the dialog holds, and answer_file_dialog goes by that type,
    // not by the kind, when it chooses between a list and a single pick.
    state->file_dialogs.push_back({std::move(shown), std::move(sender)});
    return std::move(receiver);
}

ui::DialogAnswer<std::optional<ui::Pick>> HeadlessPlatform::open_file(bool has_parent, ui::ViewId parent,
                                                                      ui::OpenOptions options) {
    return open_dialog<std::optional<ui::Pick>>(FileDialogKind::OpenFile, has_parent, parent, std::move(options));
}

// Alone among the four dialogs this one is answered with a list, and having picked nothing shows
// as an empty list.
ui::DialogAnswer<std::vector<ui::Pick>> HeadlessPlatform::open_files(bool has_parent, ui::ViewId parent,
                                                                     ui::OpenOptions options) {
    return open_dialog<std::vector<ui::Pick>>(FileDialogKind::OpenFiles, has_parent, parent, std::move(options));
}

ui::DialogAnswer<std::optional<ui::Pick>> HeadlessPlatform::open_folder(bool has_parent, ui::ViewId parent,
                                                                        ui::FolderOptions options) {
    return open_dialog<std::optional<ui::Pick>>(FileDialogKind::OpenFolder, has_parent, parent, std::move(options));
}

ui::DialogAnswer<std::optional<ui::Pick>> HeadlessPlatform::save_file(bool has_parent, ui::ViewId parent,
                                                                      ui::SaveOptions options) {
    return open_dialog<std::optional<ui::Pick>>(FileDialogKind::SaveFile, has_parent, parent, std::move(options));
}

// --- Notifications ---

ui::OneShotReceiver<ui::PostResult> HeadlessPlatform::post(ui::Notification notification) {
    auto state = state_.lock();
    if (!state) return ui::OneShotReceiver<ui::PostResult>(ui::one_shot<ui::PostResult>().second);
    // Permission is checked before the prepared failure, so a denied post does not use that
    // failure up.
    if (state->permission != ui::PermissionState::Granted) {
        return answer_later<ui::PostResult>(tl::unexpected(ui::NotificationError{ui::NotificationError::Denied{}}));
    }
    // The exchange clears the message, so it fails one post and the next goes through.
    if (auto message = std::exchange(state->failing_post, std::nullopt)) {
        return answer_later<ui::PostResult>(
            tl::unexpected(ui::NotificationError{ui::NotificationError::Failed{std::move(*message)}}));
    }
    // A notification with the id of one still shown replaces it.
    std::erase_if(state->notifications, [&](const ui::Notification& n) { return n.id == notification.id; });
    state->notifications.push_back(std::move(notification));
    // The notification is already listed when the success arrives.
    return answer_later<ui::PostResult>({});
}

// Clears the id everywhere: shown, scheduled and its timer. Even a timer that still ran would find
// no scheduled entry in deliver_when_due and change nothing.
void HeadlessPlatform::remove(const std::string& id) {
    auto state = state_.lock();
    if (!state) return;
    std::erase_if(state->notifications, [&](const ui::Notification& n) { return n.id == id; });
    std::erase_if(state->scheduled, [&](const ScheduledNotification& s) { return s.notification.id == id; });
    state->schedule_timers.erase(id);
}

// Only reports the permission and never prompts. Without a state it counts as not asked.
ui::OneShotReceiver<ui::PermissionState> HeadlessPlatform::read() {
    auto state = state_.lock();
    return answer_later(state ? state->permission : ui::PermissionState::NotAsked);
}

ui::OneShotReceiver<ui::PermissionState> HeadlessPlatform::request() {
    auto state = state_.lock();
    if (!state) return ui::one_shot<ui::PermissionState>().second;
    // Once the user has decided, the stored permission is the answer and no prompt is counted.
    if (state->permission != ui::PermissionState::NotAsked) return answer_later(state->permission);
    // The user is asked once; requests made while the prompt shows share its answer.
    if (state->permission_waiters.empty()) ++state->permission_prompts;
    auto [sender, receiver] = ui::one_shot<ui::PermissionState>();
    // The sender waits here until Desktop::answer_permission settles all waiters with one answer.
    state->permission_waiters.push_back(std::move(sender));
    return std::move(receiver);
}

ui::NotificationAction HeadlessPlatform::reply_action(std::string id, std::string label, std::string placeholder) {
    return {std::move(id), std::move(label), std::move(placeholder)};
}

// Accepts a notification for later. The result says that it was scheduled, not that it was shown;
// deliver_when_due shows it when its time comes.
ui::OneShotReceiver<ui::PostResult> HeadlessPlatform::schedule(ui::Notification notification,
                                                               std::chrono::system_clock::time_point at) {
    auto state = state_.lock();
    if (!state) return ui::one_shot<ui::PostResult>().second;
    if (state->permission != ui::PermissionState::Granted) {
        return answer_later<ui::PostResult>(tl::unexpected(ui::NotificationError{ui::NotificationError::Denied{}}));
    }
    // The id is copied because the notification is moved into the list below, while the timer
    // still needs it.
    std::string id = notification.id;
    // There is one scheduled notification for each id, so scheduling again replaces the earlier
    // one. One already shown with the id stays until the new one is due.
    std::erase_if(state->scheduled, [&](const ScheduledNotification& s) { return s.notification.id == id; });
    state->scheduled.push_back({std::move(notification), at});
    // Converts the wall clock time to the loop's clock through the time left: 10 seconds from now
    // there is 10 seconds from now here. A time already past gives a due time in the past. A later
    // change of the wall clock does not move the timer.
    auto due = ui::Clock::now() + std::chrono::duration_cast<ui::Clock::duration>(at - std::chrono::system_clock::now());
    // Assigning over the id replaces the timer of an earlier schedule, so each id has one timer.
    state->schedule_timers.insert_or_assign(id, executor_->spawn(deliver_when_due(state_, id, due)));
    return answer_later<ui::PostResult>({});
}

// --- Screens ---

std::vector<ui::Screen> HeadlessScreens::screens() const {
    auto state = state_.lock();
    return state ? state->settings.screens : std::vector<ui::Screen>{};
}

// --- The application ---

void HeadlessPlatform::quit() {
    // Ends the application without asking it, unlike ask_to_exit.
    if (auto state = state_.lock()) state->quit();
}

void HeadlessPlatform::activate() {
    auto state = state_.lock();
    if (!state) return;
    // Every call is counted, even when the application is active already; the lifecycle event is
    // sent only on a change.
    ++state->activations;
    if (!state->active) state->set_lifecycle(true, ui::AppLifecycleState::Resumed);
}

bool HeadlessPlatform::is_active() const {
    auto state = state_.lock();
    return state && state->active;
}

std::int64_t HeadlessPlatform::request_user_attention(ui::AttentionKind kind) {
    auto state = state_.lock();
    // The 0 stands for no request made: nothing is recorded for it.
    if (!state || state->active) return 0;  // an active application needs no attention
    std::int64_t id = state->next_attention++;
    state->attention.push_back({id, kind});
    return id;
}

void HeadlessPlatform::cancel_user_attention_request(std::int64_t request) {
    if (auto state = state_.lock()) {
        std::erase_if(state->attention, [&](const AttentionRequest& a) { return a.id == request; });
    }
}

// --- The desktop's state ---

void State::set_lifecycle(bool now_active, ui::AppLifecycleState state) {
    // Both fields change before the event goes out, so an application that asks is_active in
    // response gets the new answer.
    active = now_active;
    lifecycle = state;
    if (active) attention.clear();  // the user came: every request is settled
    deliver_view_event(ui::LifecycleChanged{state});
}

// Only sets flags. Embedder::run sees quitting after the current turn, and then cancels the tasks
// and destroys the shell.
void State::quit() {
    quit_called = true;
    quitting = true;
}

namespace {
// Waits for the application's answer and quits only on Exit. Either answer is recorded, with view
// 0 because it concerns no single view. The state is locked after the wait, since it may be gone
// by then.
ui::Future<void> exit_if_agreed(std::weak_ptr<State> weak, ui::Task<ui::AppExitResponse> answer) {
    auto response = co_await std::move(answer);
    auto state = weak.lock();
    if (!state) co_return;
    state->answers.push_back({"exit", 0, response == ui::AppExitResponse::Exit});
    if (response == ui::AppExitResponse::Exit) state->quit();
}
}  // namespace

void State::ask_to_exit() {
    deliver([weak = weak_from_this()](ui::Shell& shell) {
        auto state = weak.lock();
        if (!state) return;
        // Nobody keeps the task, so it is detached to let it run on until the application has
        // answered.
        state->executor->spawn(exit_if_agreed(weak, shell.app_exit_requested())).detach();
    });
}

void State::perform(ui::ProvidedMenuItem item) {
    // Indexed by the item's enum value, so the order and number of names must follow
    // ProvidedMenuItem. An item added there needs its name at the same position here.
    static constexpr std::array<const char*, 17> names = {
        "About", "Services", "Hide", "HideOthers", "ShowAll", "Quit", "Minimize", "Zoom", "ToggleFullScreen",
        "BringAllToFront", "Undo", "Redo", "Cut", "Copy", "Paste", "SelectAll", "Delete"};
    // Recorded before anything is done, so provided_actions also lists items that had no effect,
    // such as Minimize without a key window.
    provided_actions.emplace_back(names[static_cast<std::size_t>(item)]);
    // Editing items go to the application with the focused view. Without a focused view they are
    // recorded and nothing else happens.
    if (ui::standard_edit_item(item) != nullptr) {
        // They act on what the key window's focused widget edits.
        if (focused) deliver([view = *focused, item](ui::Shell& shell) { shell.edit_action(view, item); });
        return;
    }
    // The key window is the focused view's. It is null without a focus or when that view is gone,
    // and the window items below then do nothing.
    auto key_window = focused ? view(*focused) : nullptr;
    switch (item) {
        case ui::ProvidedMenuItem::Quit: ask_to_exit(); break;
        // A Desktop is only a handle on this state, so a temporary one is enough to share its way
        // of hiding.
        case ui::ProvidedMenuItem::Hide: Desktop(shared_from_this()).hide_application(); break;
        case ui::ProvidedMenuItem::Minimize:
            if (key_window) key_window->headless_window().set_minimized(true);
            break;
        case ui::ProvidedMenuItem::Zoom:
            // Zoom flips between maximized and not, like the title bar's double click.
            if (key_window) key_window->headless_window().set_maximized(!key_window->headless_window().is_maximized());
            break;
        case ui::ProvidedMenuItem::ToggleFullScreen:
            if (key_window) {
                key_window->headless_window().set_fullscreen(!key_window->headless_window().is_fullscreen(), std::nullopt);
            }
            break;
        case ui::ProvidedMenuItem::BringAllToFront:
            // Shows every window, including those the application hid itself, which
            // show_application leaves hidden.
            for (auto& [id, shown] : views) shown->headless_window().show();
            if (!active) set_lifecycle(true, ui::AppLifecycleState::Resumed);
            break;
        // Items without a case, such as About and Services, leave only their name in
        // provided_actions.
        default: break;
    }
}

}  // namespace headless
