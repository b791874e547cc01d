#pragma once

// A window process in this test process: the headless desktop, the application and the real
// start-up wiring with its connection thread, in a private bootstrap namespace, with the log
// captured.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "headless/embedder.h"
#include "launcher.h"
#include "os/bundle_info.h"
#include "ui/app.h"

namespace vessa_window::testing {

class WindowProcessHarness : public ::testing::Test {
protected:
    explicit WindowProcessHarness(headless::Settings settings = {}) : embedder_(std::move(settings)) {}

    void SetUp() override;
    void TearDown() override;

    // Starts the window process of program "a.b" whose Vessa app is `app`.
    void start(Launcher launcher, std::string app = "/nonexistent/Vessa.app");

    // What the log said so far.
    [[nodiscard]] std::string log() const;
    // The reason of "the program's app ends", as its log line shows it.
    [[nodiscard]] std::string end_line(const std::string& reason) const;

    [[nodiscard]] std::string bootstrap_name() const;

    headless::Embedder embedder_;
    std::shared_ptr<ui::App> app_;
    std::string folder_;

private:
    int saved_stderr_ = -1;
    std::string log_file_;
};

}  // namespace vessa_window::testing
