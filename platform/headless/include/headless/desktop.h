#pragma once

// The desktop's side of the headless embedder: acting as the user and the desktop, and reading
// what the application did. Every call takes and returns plain values (ids, numbers, texts), so
// that a control channel from another process can drive it as well as a test can.
//
// What the user does changes the desktop at once; the application hears of it on a later turn of
// the loop, as it would from a real desktop.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ui/events.h"
#include "ui/file_dialogs.h"
#include "ui/keys.h"
#include "ui/menus.h"
#include "ui/notifications.h"
#include "ui/platform.h"
#include "ui/pointer.h"
#include "ui/text_input.h"
#include "ui/window_config.h"

namespace headless {

struct State;

struct ViewRequest {
    ui::RequestId request = 0;
    ui::WindowConfig config;
    std::string initial_data;
};

// A window as the desktop shows it.
struct WindowState {
    ui::ViewId view = 0;
    std::optional<ui::RequestId> request;
    ui::WindowConfig config;
    std::string initial_data;  // what the request gave the view
    std::string title;
    ui::Frame frame;
    bool visible = false;
    bool focused = false;
    bool minimized = false;
    bool maximized = false;
    bool fullscreen = false;
    std::optional<ui::ScreenId> fullscreen_screen;
    bool occluded = false;
    std::optional<ui::Size> min_size;
    std::optional<ui::Size> max_size;
    std::optional<std::chrono::nanoseconds> last_animation;  // of the last frame the application set
    int drags = 0;
    // The cursor the view asked for, per pointer device.
    std::map<std::int64_t, ui::SystemCursor> cursors;
    // Where each pointer device in the view is, from its last event there until it exits.
    std::map<std::int64_t, ui::Point> pointers;
    int text_input_hides = 0;
    std::optional<std::variant<ui::SystemBarsBehavior, bool>> system_bars;  // hidden with, or shown (true) / released (false)
};

struct TextInputState {
    bool attached = false;
    bool shown = false;
    ui::TextInputConfiguration configuration;
    std::optional<ui::EditingValue> editing_state;
    std::optional<ui::Rect> caret_rect;
    std::optional<ui::Rect> composing_rect;
    std::optional<ui::Size> editable_size;
    int closes_acknowledged = 0;
};

struct ContextMenuState {
    ui::ViewId view = 0;
    ui::Point at;
    std::vector<ui::MenuEntry> entries;
};

enum class FileDialogKind { OpenFile, OpenFiles, OpenFolder, SaveFile };

struct FileDialogState {
    std::uint64_t number = 0;
    FileDialogKind kind = FileDialogKind::OpenFile;
    std::optional<ui::ViewId> parent;
    std::variant<ui::OpenOptions, ui::FolderOptions, ui::SaveOptions> options;
};

struct ScheduledNotification {
    ui::Notification notification;
    std::chrono::system_clock::time_point at;
};

struct HostedLayerState {
    std::uint32_t context_id = 0;
    ui::Point anchor_point;
};

struct CompositionLayerState {
    bool opaque = false;
    std::vector<HostedLayerState> hosted;
    // Where the application's layout put the layer, as it told the compositor; nothing while no
    // view shows it.
    std::optional<ui::LayerPlace> place;
};

struct AttentionRequest {
    std::int64_t id = 0;
    ui::AttentionKind kind = ui::AttentionKind::Informational;
};

// An answer the application gave to a question of the desktop.
struct Answer {
    std::string question;  // "back", "back gesture", "close", "exit"
    ui::ViewId view = 0;
    bool handled = false;  // for "exit": whether the application agreed to exit
};

class Desktop {
public:
    explicit Desktop(std::shared_ptr<State> state) : state_(std::move(state)) {}

    // --- Views and windows ---
    [[nodiscard]] std::vector<ViewRequest> view_requests() const;  // requested, not yet added or failed
    // Adds the requested view; its view id, or 0 when no such request waits.
    ui::ViewId add_requested_view(ui::RequestId request);
    bool fail_view_request(ui::RequestId request, std::string message);
    // A view the desktop makes on its own (a restored window): it has no request id.
    ui::ViewId add_view(ui::WindowConfig config);
    [[nodiscard]] std::vector<ui::ViewId> views() const;
    [[nodiscard]] std::optional<WindowState> window(ui::ViewId view) const;
    // The view's metrics as the application reads them.
    [[nodiscard]] std::optional<ui::ViewMetrics> metrics(ui::ViewId view) const;
    // One step of the user's resize (a live resize is many of them).
    bool resize(ui::ViewId view, double width, double height);
    bool move(ui::ViewId view, double x, double y);
    bool minimize(ui::ViewId view, bool minimized);
    // The user maximises (zooms) the window or restores it.
    bool maximize(ui::ViewId view, bool maximized);
    // The user takes the window to full screen on its screen, or back.
    bool fullscreen(ui::ViewId view, bool fullscreen);
    // The user double-clicks the title bar: the desktop does its title-bar action.
    bool double_click_title_bar(ui::ViewId view);
    bool occlude(ui::ViewId view, bool occluded);
    // Gives the view's window the keyboard focus (and the application the front).
    bool focus(ui::ViewId view);
    bool set_device_pixel_ratio(ui::ViewId view, double ratio);
    // The user clicks the close button: a close request, then the window closes unless handled.
    bool close(ui::ViewId view);
    // The window goes without asking (its process of drawing is gone, say).
    bool remove_view(ui::ViewId view);
    bool go_back(ui::ViewId view);
    bool back_gesture(ui::ViewId view, bool commit);
    void set_title_bar_double_click_action(std::optional<ui::TitleBarAction> action);
    void set_screens(std::vector<ui::Screen> screens);

    // --- The application as a whole ---
    // Switching to or away from the application: lifecycle resumed or inactive.
    void set_active(bool active);
    void hide_application();
    // The hidden application is shown again: its windows come back and it is at the front.
    void show_application();
    void change_locales(std::vector<std::string> locales);
    void change_brightness(ui::Brightness brightness);
    void drag(ui::ViewId view, ui::DragPhase phase, ui::Point at, std::vector<ui::Pick> items);
    void open(ui::OpenRequest request);
    // The user quits (the menu's Quit or the dock): the application is asked, then exits or stays.
    void quit();
    [[nodiscard]] bool active() const;
    // The lifecycle state the desktop last gave the application.
    [[nodiscard]] ui::AppLifecycleState lifecycle() const;
    [[nodiscard]] int activations() const;
    [[nodiscard]] std::vector<AttentionRequest> attention_requests() const;
    [[nodiscard]] std::vector<Answer> answers() const;

    // --- Input ---
    // A key event in the view; the keyboard's pressed keys follow downs and ups. The key carries
    // the modifiers held as it happens, beside those it names itself.
    void key(ui::ViewId view, ui::KeyData key);
    // The physical keys down as the key events the application has heard left them.
    [[nodiscard]] std::vector<std::uint64_t> pressed_keys() const;
    // A pointer event in a view, at a position in it.
    void pointer(ui::PointerEvent event);
    // A key that the input method takes (a dead key, or a key of a script that is composed):
    // with a text input attached, the key reaches the input method before the view, and the input
    // method keeps it: `text` becomes the composing text, or with `commit` it takes the place of
    // what was composed and is committed. The view hears neither the key nor, later, its up.
    // Without a text input it is an ordinary key. The keyboard's pressed keys follow it either way.
    void input_method_key(ui::ViewId view, ui::KeyData key, std::string text, bool commit);
    // Typing into the attached text input: replaces the selection (or the composing text) with
    // `text`.
    bool type(std::string text);
    // An input method composes: `text` replaces the composing text (or the selection), stays
    // marked as composing, and the caret goes to its end.
    bool compose(std::string text);
    // The input method commits the composing text: it stays, no longer marked.
    bool commit_composition();
    // The user moves the selection (UTF-16 offsets, base and extent).
    bool select(std::int32_t base, std::int32_t extent);
    bool perform_text_action(ui::TextInputAction action);
    // The desktop ends the text input (the user switched fields elsewhere, say).
    bool end_text_input();
    [[nodiscard]] TextInputState text_input() const;

    // --- Menus ---
    [[nodiscard]] std::optional<std::vector<ui::MenuEntry>> menu_bar() const;  // nothing until one is set
    // Chooses an enabled item (or a provided item, which does its standard action).
    bool choose_menu_item(std::uint32_t id);
    [[nodiscard]] std::vector<std::string> provided_actions() const;  // standard actions done, by name
    [[nodiscard]] std::optional<ContextMenuState> context_menu() const;
    bool choose_context_menu_item(std::uint32_t id);
    bool dismiss_context_menu();

    // --- File dialogs ---
    [[nodiscard]] std::vector<FileDialogState> file_dialogs() const;  // those still showing
    // Picks (none: the user cancelled); an open-one or save dialog takes the first.
    bool answer_file_dialog(std::uint64_t number, std::vector<ui::Pick> picks);
    bool fail_file_dialog(std::uint64_t number, std::string message);

    // --- Notifications ---
    [[nodiscard]] std::vector<ui::Notification> notifications() const;  // delivered and still shown
    [[nodiscard]] std::vector<ScheduledNotification> scheduled_notifications() const;
    [[nodiscard]] int permission_prompts() const;  // how often the user was asked
    // Answers the permission prompt that shows; false when none shows.
    bool answer_permission(bool grant);
    [[nodiscard]] ui::PermissionState permission() const;
    void fail_next_post(std::string message);
    void click_notification(ui::Activation activation);

    // --- Layers ---
    [[nodiscard]] std::vector<CompositionLayerState> composition_layers() const;

    // --- The end ---
    [[nodiscard]] bool quit_called() const;

private:
    std::shared_ptr<State> state_;
};

}  // namespace headless
