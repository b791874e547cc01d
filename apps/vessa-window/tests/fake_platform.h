/*
 * Plays the ui platform in memory, with one object serving also as its screens, app control and
 * compositor. The code under test asks for a view and gets a number; the view exists once the test
 * calls add_view with it. Windows and hosts write down what is asked of them in public fields,
 * which the test reads or sets directly. Changing such a field sends no event, so the test must
 * deliver the one that would go with it. A service returned as null is one that this platform does
 * not have.
 */
#pragma once

// A platform whose windows are plain records, for tests where the geometry is the point: the test
// places windows and screens as it likes and delivers the view events itself, straight to the
// application's observers.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/app.h"
#include "ui/platform.h"

namespace vessa_window::testing {

class FakeWindow final : public ui::WindowHandle {
public:
    explicit FakeWindow(ui::Frame frame) : frame_(frame) {}

    [[nodiscard]] ui::Frame frame() const override { return frame_; }
    // The new frame holds at once, whatever duration is given, so no position in between can be
    // seen.
    void set_frame(ui::Frame frame, std::optional<std::chrono::nanoseconds>) override { frame_ = frame; }
    void set_title(std::string title) override { title_ = std::move(title); }
    void show() override { visible_ = true; }
    void hide() override { visible_ = false; }
    // Shows a hidden window and counts the call, but leaves a minimized window minimized.
    void activate() override {
        visible_ = true;
        ++activations_;
    }
    // Only counted: the window stays visible if it was, and the platform still lists its view.
    // What follows a close is for the test to play.
    void close() override { ++closes_; }
    void start_drag() override {}
    [[nodiscard]] bool is_minimized() const override { return minimized_; }
    [[nodiscard]] bool is_occluded() const override { return occluded_; }
    [[nodiscard]] bool is_maximized() const override { return false; }
    // Dropped, as are requests for fullscreen, which agrees with the getters that answer false
    // throughout.
    void set_maximized(bool) override {}
    void set_minimized(bool minimized) override { minimized_ = minimized; }
    [[nodiscard]] bool is_fullscreen() const override { return false; }
    void set_fullscreen(bool, std::optional<ui::ScreenId>) override {}
    ui::SizeLimits* size_limits() override { return nullptr; }
    [[nodiscard]] std::optional<ui::TitleBarAction> title_bar_double_click_action() const override { return std::nullopt; }

    ui::Frame frame_;
    std::string title_;
    bool visible_ = false;
    bool minimized_ = false;
    // No method sets this; the test writes it to play a covered window.
    bool occluded_ = false;
    int activations_ = 0;
    int closes_ = 0;
};

class FakeHost final : public ui::ViewHost {
public:
    void activate_system_cursor(std::int64_t device, ui::SystemCursor cursor) override { cursors[device] = cursor; }
    void request_focus_change(ui::ViewFocusState state, ui::ViewFocusDirection direction) override {
        focus_requests.emplace_back(state, direction);
    }
    ui::TextInputHost* text_input() override { return nullptr; }
    ui::SystemBars* system_bars() override { return nullptr; }

    // Holds the last cursor for each device, while the focus requests below are kept in full and
    // in order.
    std::map<std::int64_t, ui::SystemCursor> cursors;
    std::vector<std::pair<ui::ViewFocusState, ui::ViewFocusDirection>> focus_requests;
};

class FakeView final : public ui::View {
public:
    FakeView(ui::ViewId id, std::optional<ui::RequestId> request, std::shared_ptr<FakeWindow> window)
        : id_(id), request_(request), window_(std::move(window)) {}

    [[nodiscard]] ui::ViewId id() const override { return id_; }
    [[nodiscard]] std::optional<ui::RequestId> request_id() const override { return request_; }
    // The window's size at the view's ratio, on the screen the test says.
    [[nodiscard]] ui::ViewMetrics metrics() const override;
    [[nodiscard]] std::shared_ptr<ui::WindowHandle> window() const override { return window_; }
    ui::ViewHost& host() override { return host_; }

    ui::ViewId id_;
    std::optional<ui::RequestId> request_;
    // Null for a view added without a window; metrics then falls back to size_without_window.
    // Otherwise shared, so a frame set through any holder changes what metrics reports.
    std::shared_ptr<FakeWindow> window_;
    FakeHost host_;
    // Because the default is not 1, logical and physical sizes differ, and code that mixes them up
    // gives wrong numbers in a test.
    double ratio = 2;
    // Empty until the test names a screen, even if the platform has some in its list.
    std::optional<ui::ScreenId> screen;
    ui::Size size_without_window{100, 100};
};

class FakePlatform final : public ui::Platform, public ui::Screens, public ui::AppControl, public ui::Compositor {
public:
    FakePlatform() : executor_(ui::Executor::create()) {}

    [[nodiscard]] std::string_view name() const override { return "fake"; }
    [[nodiscard]] const std::shared_ptr<ui::Executor>& executor() const override { return executor_; }
    tl::expected<ui::RequestId, ui::ViewError> request_view(const ui::WindowConfig& config, std::string) override;
    [[nodiscard]] std::shared_ptr<ui::View> view(ui::ViewId id) const override;
    [[nodiscard]] std::vector<std::shared_ptr<ui::View>> views() const override;
    ui::Keyboard& keyboard() override { return keyboard_; }

    ui::Compositor* compositor() override { return this; }
    ui::TextInput* text_input() override { return nullptr; }
    ui::MenuBar* menu_bar() override { return nullptr; }
    ui::ContextMenus* context_menus() override { return nullptr; }
    ui::FileDialogs* file_dialogs() override { return nullptr; }
    ui::Notifications* notifications() override { return nullptr; }
    // With has_screens off the service itself is missing, which differs from a service whose list
    // of screens is empty.
    ui::Screens* screens() override { return has_screens ? this : nullptr; }
    ui::AppExit* app_exit() override { return nullptr; }
    ui::AppControl* app_control() override { return this; }
    ui::LayerHosting* layer_hosting() override { return nullptr; }

    [[nodiscard]] std::vector<ui::Screen> screens() const override { return screen_list; }
    void activate() override { active = true; }
    [[nodiscard]] bool is_active() const override { return active; }
    std::int64_t request_user_attention(ui::AttentionKind) override;
    // Cancelling a number that is not in the list, such as the 0 given while active, changes
    // nothing.
    void cancel_user_attention_request(std::int64_t request) override { std::erase(attention, request); }
    std::shared_ptr<ui::CompositionLayer> make_layer(bool opaque) override {
        return std::make_shared<ui::CompositionLayer>(opaque, nullptr);
    }

    // The view for `request`, added now (with a window of the config's size at `origin`, unless
    // without one) and told to the application.
    std::shared_ptr<FakeView> add_view(ui::App& app, ui::RequestId request, bool with_window = true,
                                       ui::Point origin = {0, 0});

    bool has_screens = true;
    std::vector<ui::Screen> screen_list;
    // Starts active, so a test must clear this before request_user_attention records anything.
    bool active = true;
    // The requests still outstanding, oldest first; a cancelled one leaves the list.
    std::vector<std::int64_t> attention;
    // Public so that a test can find the number to hand to add_view. Entries stay after their view
    // is added, so a count here is of requests made, not of requests waiting.
    std::map<ui::RequestId, ui::WindowConfig> requests;

private:
    class NoKeys final : public ui::Keyboard {
    public:
        [[nodiscard]] std::vector<std::uint64_t> pressed_physical_keys() const override { return {}; }
        [[nodiscard]] std::optional<std::uint64_t> logical_key_of(std::uint64_t) const override { return std::nullopt; }
    };

    std::shared_ptr<ui::Executor> executor_;
    NoKeys keyboard_;
    // Requests and views are counted apart: if request 2 is answered before request 1, it gets
    // view 1. Tests must not take one number for the other.
    ui::RequestId next_request_ = 1;
    ui::ViewId next_view_ = 1;
    std::int64_t next_attention_ = 1;
    // Ordered by id, and ids only grow, so views() lists the views in the order they were added.
    std::map<ui::ViewId, std::shared_ptr<FakeView>> views_;
};

}  // namespace vessa_window::testing
