#pragma once

// A program played by the test: a ProgramLink and ViewLinks that keep everything they are told,
// in order, and the headless desktop with an application whose root builds program windows.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "headless/desktop.h"
#include "headless/embedder.h"
#include "link.h"
#include "state/view_windows.h"
#include "ui/app.h"
#include "ui/one_shot.h"

namespace vessa_program_window::testing {

// Everything a program heard, in order: each view report with its window.
struct Heard {
    std::vector<std::pair<std::uint64_t, vessa_window_messages::ViewReport>> reports;
    int keys = 0;
    // Each key event the program was sent, and the slot of its answer, which the test settles.
    std::vector<vessa_window_messages::KeyEvent> key_events;
    std::vector<ui::OneShotSender<bool>> key_answers;
};

class FakeView final : public ViewLink {
public:
    FakeView(std::uint64_t window, std::shared_ptr<Heard> heard) : window_(window), heard_(std::move(heard)) {}

    void pointer(vessa_window_messages::PointerEvent event, const HeldModifiers& held) override;
    ui::Future<bool> key(vessa_window_messages::KeyEvent event) override;
    void focus(vessa_window_messages::ViewFocusEvent event) override;
    void text_input_editing_value(vessa_window_messages::TextEditingValue value) override;
    void text_input_action(vessa_window_messages::TextInputAction action) override;
    void text_input_closed() override;
    void copy() override;
    void cut() override;
    void paste() override;
    void edit(vessa_window_messages::EditCommand command) override;
    void close_requested() override;
    void pop_route() override;
    void metrics_changed(vessa_window_messages::Metrics metrics) override;
    void screen_changed(std::optional<std::uint64_t> screen) override;
    void presence_changed(vessa_window_messages::Presence presence) override;
    void window_frame_changed(vessa_window_messages::Rect frame) override;
    void window_maximized_changed(bool maximized) override;
    void window_fullscreen_changed(bool fullscreen) override;
    void title_bar_double_click_action_changed(std::optional<vessa_window_messages::TitleBarAction> action) override;

private:
    void report(vessa_window_messages::ViewReport report) { heard_->reports.emplace_back(window_, std::move(report)); }
    std::uint64_t window_;
    std::shared_ptr<Heard> heard_;
};

class FakeProgram final : public ProgramLink {
public:
    struct Added {
        std::uint64_t window = 0;
        std::shared_ptr<ui::CompositionLayer> layer;
        ui::Sender<vessa_window_messages::ViewCall> calls;
        vessa_window_messages::OpenedWindow opened;
    };

    explicit FakeProgram(std::string name = "dev.vessa.notes") : name_(std::move(name)) {}

    [[nodiscard]] std::string name() const override { return name_; }
    [[nodiscard]] ui::CompletionSignal ended() const override { return ended_.signal(); }
    std::shared_ptr<ViewLink> add_view(std::uint64_t window, std::shared_ptr<ui::CompositionLayer> layer,
                                       ui::Sender<vessa_window_messages::ViewCall> calls,
                                       vessa_window_messages::OpenedWindow opened) override;
    void window_refused(std::uint64_t window, vessa_window_messages::ViewError error) override;
    void window_closed(std::uint64_t window) override;

    void end() { ended_.fire(); }

    std::vector<Added> added;
    std::vector<std::pair<std::uint64_t, vessa_window_messages::ViewError>> refused;
    std::vector<std::uint64_t> closed;
    std::shared_ptr<Heard> heard = std::make_shared<Heard>();

private:
    std::string name_;
    ui::Completion ended_;
};

// The headless desktop (views added by the test unless `settings` says otherwise) and an
// application whose ViewWindows listens and whose root builds program windows.
class ProgramWindowsTest : public ::testing::Test {
public:
    // The desktop's settings, with views added by the test.
    static headless::Settings manual_views();

protected:
    explicit ProgramWindowsTest(headless::Settings settings = manual_views());

    // Asks for window `window` of `program` with `config`.
    void ask(std::uint64_t window, vessa_window_messages::WindowConfig config = {},
             std::shared_ptr<FakeProgram> program = nullptr);
    // The one view request waiting at the desktop.
    headless::ViewRequest only_request();
    // Asks for window `window` and adds its view; the view's id.
    ui::ViewId open(std::uint64_t window, vessa_window_messages::WindowConfig config = {},
                    std::shared_ptr<FakeProgram> program = nullptr);
    // Sends a view call to the window, as the link routes it.
    void call(std::uint64_t window, vessa_window_messages::ViewCall call);
    // The reports heard since the last look.
    std::vector<vessa_window_messages::ViewReport> take_reports();
    // Runs every turn that is ready now.
    void settle() { embedder_.run_until_idle(); }

    const state::ViewWindows& windows() const { return app_->read(windows_); }

    headless::Embedder embedder_;
    std::shared_ptr<ui::App> app_;
    headless::Desktop& desktop_;
    ui::Entity<state::ViewWindows> windows_;
    std::shared_ptr<FakeProgram> program_ = std::make_shared<FakeProgram>();
};

}  // namespace vessa_program_window::testing
