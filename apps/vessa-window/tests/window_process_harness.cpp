/*
 * Runs the window process inside the test process, with its bootstrap directory, data folder path
 * and log under one temporary folder. SetUp makes that folder and turns standard error into a log
 * file, which log() reads afresh at each call, so a test can wait for a line to appear. TearDown
 * undoes this.
 */
#include "window_process_harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "bootstrap_name.h"
#include "log.h"
#include "start.h"
#include "ui/shell.h"

namespace vessa_window::testing {

void WindowProcessHarness::SetUp() {
    char folder[] = "/tmp/vessa-window-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    setenv("VESSA_BOOTSTRAP_DIR", (folder_ + "/bootstrap").c_str(), 1);
    std::filesystem::create_directory(folder_ + "/bootstrap");
    std::filesystem::permissions(folder_ + "/bootstrap", std::filesystem::perms::owner_all);

    vessa::log::install(*vessa::log::Filter::parse("warn,vessa_window=debug"));
    log_file_ = folder_ + "/log";
    int file = open(log_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Kept for TearDown to restore. After `file` is closed, descriptor 2 still holds the log open.
    saved_stderr_ = dup(STDERR_FILENO);
    dup2(file, STDERR_FILENO);
    close(file);
}

void WindowProcessHarness::TearDown() {
    // Restored first, so that a failed test's log reaches the real standard error; the folder goes
    // last, since log() reads from it.
    dup2(saved_stderr_, STDERR_FILENO);
    close(saved_stderr_);
    if (HasFailure()) fprintf(stderr, "the window process's log:\n%s", log().c_str());
    unsetenv("VESSA_BOOTSTRAP_DIR");
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void WindowProcessHarness::start(Launcher launcher, std::string app) {
    app_ = ui::App::create(embedder_.platform());
    embedder_.set_shell(std::make_unique<ui::Shell>(app_));
    auto program = vessa_window_messages::ProgramId::parse("a.b");
    vessa_window::start(*app_, BundleInfo{*program, folder_ + "/data", std::move(app)}, launcher);
}

std::string WindowProcessHarness::log() const {
    std::ifstream in(log_file_);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string WindowProcessHarness::end_line(const std::string& reason) const {
    // The closing newline keeps a longer reason with the same beginning from matching.
    return "vessa_window::window_process: the program's app ends reason=" + vessa::log::quote_if_needed(reason) + "\n";
}

std::string WindowProcessHarness::bootstrap_name() const {
    // The same folder that start() passes on, so both sides use one name.
    return vessa_window_messages::bootstrap_name(folder_ + "/data");
}

}  // namespace vessa_window::testing
