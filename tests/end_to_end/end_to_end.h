#pragma once

// A private world for one test: a bootstrap namespace, a data folder, the program app Notes.app
// (the real loader naming the real window library), the system's app (vessa-peer, as a bundle or
// a plain executable), and the window process's control channel. Every process it starts runs
// beside the test and is waited for with a generous limit.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_bundles.h"
#include "headless/control.h"
#include "processes.h"
#include "virtual_desktop.h"

namespace end_to_end {

// Long enough for a loaded CI machine; only a hang reaches it.
inline constexpr std::chrono::seconds limit{30};

// A log written into a FIFO by a process that the test did not start (Vessa started hidden): it
// is read until the last writer closes it, that is until that process has ended.
class FifoLog {
public:
    explicit FifoLog(std::filesystem::path path);
    ~FifoLog();
    FifoLog(const FifoLog&) = delete;
    FifoLog& operator=(const FifoLog&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    // Everything written until the writers closed it; what came by then when `limit` passes first.
    std::string read_until_closed();
    // Whether any process opened it for writing so far.
    [[nodiscard]] bool written();

private:
    std::filesystem::path path_;
    int fd_ = -1;
    std::string text_;
};

class EndToEnd : public ::testing::Test {
protected:
    EndToEnd();

    // Notes.app, whose system app is `vessa_app`.
    std::filesystem::path program_app(const std::string& vessa_app);
    // Vessa.app: vessa-peer with the data folder and `scenario` in its Info.plist.
    std::filesystem::path vessa_app(const std::string& scenario);

    // What every process of the test runs with; `more` adds to it or overrides it.
    std::map<std::string, std::string> environment(const std::map<std::string, std::string>& more = {}) const;

    // Starts Notes.app's executable as a user or a service would.
    std::unique_ptr<vessa_testing::Running> start_app(const std::vector<std::string>& arguments = {},
                                                     const std::map<std::string, std::string>& more = {});
    // Starts vessa-peer for the data folder with `arguments`; when it is to open at once, waits
    // until it serves.
    std::unique_ptr<vessa_testing::Running> start_vessa(const std::vector<std::string>& arguments,
                                                       bool wait_until_serving = true);
    // What a user launch of Notes.app left: the window process's end, and the log of the Vessa
    // that it started hidden, read until that Vessa ended.
    struct UserLaunch {
        vessa_testing::Finished app;
        std::string vessa_log;
    };
    // Launches Notes.app as a user would, its system app being `vessa` (started hidden by the
    // window process, its log going to a FIFO), and waits for both to end.
    UserLaunch launch_as_user(const std::string& vessa, const std::map<std::string, std::string>& more = {});

    // Waits for the end of a process that must end by itself.
    static vessa_testing::Finished finish(vessa_testing::Running& process);

    vessa_testing::TemporaryFolder folder_;
    std::string bootstrap_;
    std::string data_folder_;
    std::string control_;
    std::filesystem::path notes_;
};

// Notes.app as Vessa launched it, vessa-peer playing a scenario, and the test acting as the user
// through the control channel.
class Served : public EndToEnd {
protected:
    // Starts vessa-peer playing `scenario` and Notes.app with `more` in its environment; waits
    // until Vessa says `ready`, then connects as the user.
    void start_served(const std::string& scenario, const std::string& ready,
                      const std::map<std::string, std::string>& more = {});
    // The desktop's answer; a request it did not take fails the test.
    std::vector<std::string> ask(const std::vector<std::string>& words);
    // Both processes end by themselves, with status 0.
    void both_end();

    std::unique_ptr<vessa_testing::Running> vessa_;
    std::unique_ptr<vessa_testing::Running> app_;
    std::optional<headless::control::Client> user_;
    vessa_testing::Finished app_end_;
    vessa_testing::Finished vessa_end_;
};

// Notes.app on the GTK desktop of a virtual display that the test starts (1024 × 768, with a
// window manager, a session bus and a notification server), vessa-peer playing a scenario there,
// and the test acting as a person at the desktop (on_desktop.cpp; tests that use it link the
// virtual desktop).
class OnDesktop : public EndToEnd {
protected:
    OnDesktop();
    ~OnDesktop() override;
    void SetUp() override;
    // Gives both processes a moment to end before their display goes.
    void TearDown() override;

    // Starts vessa-peer playing `scenario` and Notes.app as Vessa launches it, both on the
    // desktop with the GTK embedder (and the variables `more`, then vessa-peer's own
    // `vessa_more`); waits until Vessa says `ready`.
    void start(const std::string& scenario, const std::string& ready, const std::map<std::string, std::string>& more = {},
               const std::map<std::string, std::string>& vessa_more = {});
    // Both processes end by themselves, with status 0.
    void both_end();

    // The desktop that SetUp starts; a test's constructor may change it.
    vessa_testing::DesktopOptions desktop_options_{.width = 1024, .height = 768};
    std::unique_ptr<vessa_testing::VirtualDesktop> desktop_;
    std::unique_ptr<vessa_testing::Running> vessa_;
    std::unique_ptr<vessa_testing::Running> app_;
};

// The log line with which the window process ends.
std::string end_line(const std::string& reason);
// How often `text` appears in `log`.
int count(const std::string& log, const std::string& text);

// The desktop's answer to the user's request. A fixture whose start failed has no user (a failed
// assertion in a helper does not end the test), and its requests fail saying so.
tl::expected<headless::control::Answer, std::string> request(std::optional<headless::control::Client>& user,
                                                             const std::vector<std::string>& words);

// --- Faults: what a process holds and leaves behind ---

// The descriptors and threads that a running process holds.
struct Holdings {
    int descriptors = -1;
    int threads = -1;
    bool operator==(const Holdings&) const = default;
};
Holdings holdings_of(pid_t pid);
void PrintTo(const Holdings& holdings, std::ostream* out);
// Whether every process of the group that `leader` led has ended (none was left behind).
bool group_gone(pid_t leader);

}  // namespace end_to_end
