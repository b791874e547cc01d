#pragma once

// The system services against Vessa played by the test: a welcomed connection over the real
// transport, the application on the headless desktop, and the program-window state.

#include <memory>

#include "connection.h"
#include "headless/desktop.h"
#include "program_link.h"
#include "state/view_windows.h"
#include "ui/shell.h"
#include "vessa_played_by_test.h"
#include "window_process_harness.h"

namespace vessa_window::testing {

class ServicesHarness : public WindowProcessHarness {
protected:
    explicit ServicesHarness(headless::Settings settings = {}) : WindowProcessHarness(std::move(settings)) {}

    void SetUp() override {
        WindowProcessHarness::SetUp();
        vessa_ = std::make_unique<VessaPlayedByTest>(embedder_, "");
        auto [port, right] = vessa_->new_port();
        port_ = port;
        connection_ = Connection::welcomed("Notes", std::move(right), waits_);
        app_ = ui::App::create(embedder_.platform());
        embedder_.set_shell(std::make_unique<ui::Shell>(app_));
        view_windows_ = vessa_program_window::state::ViewWindows::listen(*app_);
    }
    void TearDown() override {
        program_.reset();
        view_windows_.reset();
        connection_.reset();
        vessa_.reset();
        WindowProcessHarness::TearDown();
    }

    // The next message that reached Vessa.
    vessa_window_messages::FromWindow heard() {
        auto next = vessa_->next();
        EXPECT_EQ(next.port, port_);
        return next.message();
    }
    // Vessa's window `window`, opened and shown on the desktop; its view.
    ui::ViewId shown_window(std::uint64_t window) {
        if (!program_) program_ = std::make_shared<VessaProgram>(connection_, embedder_.platform());
        (void)app_->update(*view_windows_, [&](vessa_program_window::state::ViewWindows& windows,
                                               ui::Context<vessa_program_window::state::ViewWindows>& cx) {
            windows.ask_for_window(
                {.window = window, .config = {}, .face = {"Notes", std::nullopt, nullptr}, .program = program_}, cx);
        });
        auto opened = heard();
        EXPECT_TRUE(std::holds_alternative<vessa_window_messages::from_window::WindowOpened>(opened));
        for (const auto& shown : app_->read(*view_windows_).shown()) {
            if (shown.window == window) return shown.view->id();
        }
        ADD_FAILURE() << "window " << window << " is not shown";
        return 0;
    }

    // Runs the loop until nothing is ready now.
    void settle() { embedder_.run_until_idle(); }

    headless::Desktop& desktop() { return embedder_.desktop(); }

    std::shared_ptr<ResizeWaits> waits_ = std::make_shared<ResizeWaits>();
    std::unique_ptr<VessaPlayedByTest> vessa_;
    int port_ = 0;
    std::shared_ptr<Connection> connection_;
    std::shared_ptr<VessaProgram> program_;
    std::optional<ui::Entity<vessa_program_window::state::ViewWindows>> view_windows_;
};

}  // namespace vessa_window::testing
