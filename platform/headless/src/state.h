#pragma once

// The headless desktop's state, shared by the platform's services (what the application calls)
// and the `Desktop` (what the user and the desktop do). Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "headless/desktop.h"
#include "headless/embedder.h"
#include "ui/one_shot.h"

namespace headless {

class HeadlessPlatform;
class HeadlessView;
class TextInputService;

struct OpenFileDialog {
    FileDialogState shown;
    std::variant<ui::OneShotSender<tl::expected<std::optional<ui::Pick>, ui::FileDialogError>>,
                 ui::OneShotSender<tl::expected<std::vector<ui::Pick>, ui::FileDialogError>>>
        answer;
};

struct OpenContextMenu {
    ContextMenuState shown;
    ui::OneShotSender<std::optional<std::uint32_t>> answer;
};

struct State : std::enable_shared_from_this<State> {
    explicit State(Settings settings);

    Settings settings;
    std::shared_ptr<ui::Executor> executor;
    std::shared_ptr<HeadlessPlatform> platform;
    std::unique_ptr<ui::Shell> shell;
    // What was told before the shell was set (the start may run tasks before it hands the shell
    // over), which waits for it; once the shell has gone with the application, nothing waits.
    std::optional<std::vector<std::function<void(ui::Shell&)>>> before_shell{std::in_place};
    bool quitting = false;
    bool quit_called = false;

    // Views and windows.
    ui::RequestId next_request = 1;
    ui::ViewId next_view = 1;
    std::vector<ViewRequest> requests;
    std::map<ui::ViewId, std::shared_ptr<HeadlessView>> views;
    std::optional<ui::ViewId> focused;
    std::set<ui::ViewId> hidden_with_app;  // shown until the application was hidden

    // The application.
    bool active = true;
    ui::AppLifecycleState lifecycle = ui::AppLifecycleState::Resumed;
    int activations = 0;
    std::int64_t next_attention = 1;
    std::vector<AttentionRequest> attention;
    std::vector<Answer> answers;
    std::set<std::uint64_t> pressed_keys;  // as the user holds them now
    std::set<std::uint64_t> heard_keys;    // as the key events delivered so far left them
    std::set<std::uint64_t> input_method_keys;  // down, and taken by the input method

    // Services' records.
    std::optional<std::vector<ui::MenuEntry>> menu_bar;
    std::vector<std::string> provided_actions;
    std::optional<OpenContextMenu> context_menu;
    std::uint64_t next_dialog = 1;
    std::vector<OpenFileDialog> file_dialogs;
    std::vector<ui::Notification> notifications;
    std::vector<ScheduledNotification> scheduled;
    std::map<std::string, ui::Task<void>> schedule_timers;
    ui::PermissionState permission;
    int permission_prompts = 0;
    std::vector<ui::OneShotSender<ui::PermissionState>> permission_waiters;
    std::optional<std::string> failing_post;
    std::vector<std::weak_ptr<ui::CompositionLayer>> layers;
    std::map<const ui::CompositionLayer*, ui::LayerPlace> layer_places;  // as the compositor was told

    // Tells the shell on a later turn; one told before the shell is set waits for it.
    void deliver(std::function<void(ui::Shell&)> event);
    void deliver_view_event(ui::ViewEvent event);

    std::shared_ptr<HeadlessView> view(ui::ViewId id) const;
    ui::ViewId make_view(std::optional<ui::RequestId> request, ui::WindowConfig config, std::string initial_data = {});
    // Moves the keyboard focus to the view's window (or to none), telling both views.
    void focus(std::optional<ui::ViewId> view);
    void remove_view(ui::ViewId view);
    void set_lifecycle(bool active, ui::AppLifecycleState state);
    // The standard action of a provided menu item.
    void perform(ui::ProvidedMenuItem item);
    void quit();
    void ask_to_exit();
    std::optional<ui::ViewId> focused_view() const { return focused; }
};

class HeadlessWindow;

class HeadlessViewHost final : public ui::ViewHost, public ui::TextInputHost, public ui::SystemBars {
public:
    HeadlessViewHost(std::weak_ptr<State> state, ui::ViewId view) : state_(std::move(state)), view_(view) {}
    void activate_system_cursor(std::int64_t device, ui::SystemCursor cursor) override;
    void request_focus_change(ui::ViewFocusState state, ui::ViewFocusDirection direction) override;
    ui::TextInputHost* text_input() override;
    ui::SystemBars* system_bars() override;
    void hide() override;
    void show() override;
    void hide(ui::SystemBarsBehavior behavior) override;
    void release() override;

private:
    WindowState* window() const;
    std::weak_ptr<State> state_;
    ui::ViewId view_;
};

class HeadlessWindow final : public ui::WindowHandle, public ui::SizeLimits {
public:
    HeadlessWindow(std::weak_ptr<State> state, WindowState shown)
        : state_(std::move(state)), shown_(std::move(shown)), restored_(shown_.frame) {}

    WindowState& shown() { return shown_; }
    const WindowState& shown() const { return shown_; }

    [[nodiscard]] ui::Frame frame() const override { return shown_.frame; }
    void set_frame(ui::Frame frame, std::optional<std::chrono::nanoseconds> duration) override;
    void set_title(std::string title) override;
    void show() override;
    void hide() override;
    void activate() override;
    void close() override;
    void start_drag() override;
    [[nodiscard]] bool is_minimized() const override { return shown_.minimized; }
    [[nodiscard]] bool is_occluded() const override { return shown_.occluded; }
    [[nodiscard]] bool is_maximized() const override { return shown_.maximized; }
    void set_maximized(bool maximized) override;
    void set_minimized(bool minimized) override;
    [[nodiscard]] bool is_fullscreen() const override { return shown_.fullscreen; }
    void set_fullscreen(bool fullscreen, std::optional<ui::ScreenId> screen) override;
    ui::SizeLimits* size_limits() override;
    [[nodiscard]] std::optional<ui::TitleBarAction> title_bar_double_click_action() const override;
    void set_minimum_size(std::optional<ui::Size> size) override;
    void set_maximum_size(std::optional<ui::Size> size) override;

    // The desktop's own changes; each tells the application what changed.
    void place(ui::Frame frame);
    void set_minimized_by_user(bool minimized);
    void set_occluded(bool occluded);

    [[nodiscard]] std::optional<ui::Screen> screen() const;
    [[nodiscard]] ui::ViewMetrics metrics() const;
    double device_pixel_ratio = 1;

private:
    // Applies a new frame within the size limits; tells of the change if there was one.
    void reframe(ui::Frame frame);
    void changed(bool metrics);
    std::weak_ptr<State> state_;
    WindowState shown_;
    ui::Frame restored_;  // the frame to come back to from maximised or full screen
};

class HeadlessView final : public ui::View {
public:
    HeadlessView(std::weak_ptr<State> state, std::shared_ptr<HeadlessWindow> window)
        : window_(std::move(window)), host_(std::move(state), window_->shown().view) {}

    [[nodiscard]] ui::ViewId id() const override { return window_->shown().view; }
    [[nodiscard]] std::optional<ui::RequestId> request_id() const override { return window_->shown().request; }
    [[nodiscard]] ui::ViewMetrics metrics() const override { return window_->metrics(); }
    [[nodiscard]] std::shared_ptr<ui::WindowHandle> window() const override { return window_; }
    ui::ViewHost& host() override { return host_; }

    HeadlessWindow& headless_window() { return *window_; }

private:
    std::shared_ptr<HeadlessWindow> window_;
    HeadlessViewHost host_;
};

}  // namespace headless
