#pragma once

// The GTK platform on a virtual desktop of its own, with an application that records what the
// platform tells it. GTK opens one display per process, so the desktop is started once, on the
// process's first test, and lives until the process ends; each test gets a fresh platform and
// application on it, and ends every window it made.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop.h"
#include "loop.h"
#include "platform.h"
#include "ui/app.h"
#include "ui/shell.h"
#include "virtual_desktop.h"
#include "windows.h"

namespace gtk_desktop::testing {

using namespace std::chrono_literals;

// What the application heard: view events by kind, keys and pointer events.
struct Heard {
    std::vector<std::shared_ptr<ui::View>> added;
    std::vector<ui::ViewId> removed;
    std::vector<ui::ViewId> window_changes;
    std::vector<ui::ViewId> metrics_changes;
    std::vector<ui::ViewFocusEvent> focus;
    std::vector<ui::AppLifecycleState> lifecycle;
    std::vector<ui::ViewId> close_requests;
    std::vector<std::pair<ui::ViewId, ui::KeyData>> keys;
    std::vector<ui::PointerEvent> pointers;
    // Whether the next close request is handled (the window then stays).
    bool keep_windows = false;
    // Whether keys are handled.
    bool take_keys = true;
};

class GtkTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static vessa_testing::VirtualDesktop& virtual_desktop();

    // Runs the loop until `done` holds; whether it did within `limit`.
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s);
    // Runs the loop for a while (for what must not happen).
    void run_for(std::chrono::milliseconds time);
    // Asks for a view and waits until it is added (and, when visible, mapped).
    std::shared_ptr<ui::View> open_view(ui::WindowConfig config);
    [[nodiscard]] DesktopWindow& window_of(const std::shared_ptr<ui::View>& view) const;
    // The X id of the view's GtkWindow.
    [[nodiscard]] std::uint64_t x_window_of(const std::shared_ptr<ui::View>& view) const;
    // The canvas's place on the screen, as the X server has it.
    [[nodiscard]] vessa_testing::ScreenRect canvas_rect(const std::shared_ptr<ui::View>& view) const;

    std::shared_ptr<ui::Executor> executor_;
    std::unique_ptr<Loop> loop_;
    std::shared_ptr<GtkPlatform> platform_;
    std::shared_ptr<Desktop> desktop_;
    std::shared_ptr<ui::App> app_;
    std::shared_ptr<Heard> heard_ = std::make_shared<Heard>();
};

}  // namespace gtk_desktop::testing
