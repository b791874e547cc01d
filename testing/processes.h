#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vessa_testing {

struct Finished {
    int status;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// Runs `program` with `arguments` (argv[0] is `argv0`, or the program's path when empty), with
// this process's environment changed by `environment` (an empty value removes a variable), and
// waits for it to end.
Finished run_process(const std::string& program, const std::vector<std::string>& arguments = {},
                     const std::map<std::string, std::string>& environment = {}, const std::string& argv0 = {});

// A process that runs beside the test, its output collected as it comes, in a process group of its
// own, as a shell starts a job (a Ctrl-C in a terminal goes to that group). Every wait has a limit,
// so that a process that hangs fails the test instead of hanging it; dropping the object kills
// the process if it still runs.
class Running {
public:
    // Starts `program` as run_process does, without waiting for it.
    static std::unique_ptr<Running> start(const std::string& program, const std::vector<std::string>& arguments = {},
                                          const std::map<std::string, std::string>& environment = {},
                                          const std::string& argv0 = {});
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }
    // Waits until the standard error holds `text`; false when it was closed first or `limit` passed.
    bool wait_for_err(std::string_view text, std::chrono::milliseconds limit);
    // Waits for the process to end and its output to close; nothing when it did not end within
    // `limit`, and it is then killed. Output that a process it left behind keeps open is taken as
    // far as it came by then.
    std::optional<Finished> wait(std::chrono::milliseconds limit);
    // The same, except that a process still running after `limit` is left running: nothing then.
    std::optional<Finished> wait_for_end(std::chrono::milliseconds limit);
    void signal(int number) const;
    // Signals the process group that it leads, as a terminal's Ctrl-C does.
    void signal_group(int number) const;
    // What the standard error held so far.
    [[nodiscard]] std::string err() const;
    // What the standard output held so far.
    [[nodiscard]] std::string out() const;

private:
    Running() = default;
    void read_output();

    pid_t pid_ = -1;
    int pidfd_ = -1;
    int out_ = -1;
    int err_ = -1;
    int stop_ = -1;  // an eventfd that ends the reader
    bool reaped_ = false;
    int exit_status_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string out_text_;
    std::string err_text_;
    bool closed_ = false;
    std::thread reader_;
};

// Where the build put its programs and libraries: VESSA_BUILD_DIR, which CTest sets, or the build
// directory that holds the running test program.
std::string build_path(const std::string& relative);

}  // namespace vessa_testing
