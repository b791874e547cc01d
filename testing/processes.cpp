/*
 * Starts child processes with both output streams on pipes, and collects what they print and how
 * they end. run_process drains the pipes on the calling thread and then reaps the child, while a
 * Running object leaves the draining to a reader thread. That thread and the waiting methods share
 * the two texts and closed_ under mutex_, and changed_ wakes the waiters. The end of the process
 * is tracked apart from the end of its output: pidfd_ shows the first, closed_ the second. reaped_
 * has no lock, so the waits and the destructor belong on one thread.
 */
#include "processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace vessa_testing {
namespace {

struct Spawned {
    pid_t pid;
    int out;
    int err;
};

// On success the caller owns the two read ends and has to reap the pid.
Spawned spawn(const std::string& program, const std::vector<std::string>& arguments,
              const std::map<std::string, std::string>& environment, const std::string& argv0,
              bool own_group = false) {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        // Names are compared up to the first '='. An inherited variable that the map also names is
        // dropped here and comes back below only with a non-empty value, so {"A", ""} removes A.
        if (!environment.contains(entry.substr(0, entry.find('=')))) env_strings.push_back(entry);
    }
    for (const auto& [name, value] : environment) {
        if (!value.empty()) env_strings.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    // Pointers are taken only once env_strings is complete: a later push_back could move the
    // strings and leave them dangling.
    for (auto& entry : env_strings) envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::string first = argv0.empty() ? program : argv0;
    std::vector<char*> argv{first.data()};
    // argv needs writable char pointers, so the const arguments are copied; the copies must live
    // until posix_spawn returns.
    std::vector<std::string> copies = arguments;
    for (auto& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);

    int out[2], err[2];
    // Close-on-exec keeps these descriptors out of the child; the duplicates that dup2 makes as
    // its stdout and stderr do not carry the flag.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (own_group) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 means a new group whose id is the child's own pid, which signal_group relies on.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid;
    int failed = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends, or the read ends would never report end of file.
    close(out[1]);
    close(err[1]);
    if (failed != 0) throw std::runtime_error("posix_spawn " + program);
    return {pid, out[0], err[0]};
}

// An exit with 3 gives 3; an end by SIGKILL, signal 9, gives 137.
int status_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

std::unique_ptr<Running> Running::start(const std::string& program, const std::vector<std::string>& arguments,
                                        const std::map<std::string, std::string>& environment,
                                        const std::string& argv0) {
    auto spawned = spawn(program, arguments, environment, argv0, /*own_group=*/true);
    std::unique_ptr<Running> running(new Running());
    running->pid_ = spawned.pid;
    running->out_ = spawned.out;
    running->err_ = spawned.err;
    // A pidfd turns readable when the process ends, so poll can wait for that with a time limit,
    // which waitpid lacks.
    running->pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, spawned.pid, 0));
    running->stop_ = eventfd(0, EFD_CLOEXEC);
    if (running->pidfd_ < 0 || running->stop_ < 0) throw std::runtime_error("pidfd_open or eventfd");
    // Started last, since the reader uses the descriptors set above. It keeps a raw pointer, so
    // the destructor joins it before the members go.
    running->reader_ = std::thread([raw = running.get()] { raw->read_output(); });
    return running;
}

void Running::read_output() {
    pollfd fds[3] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}, {stop_, POLLIN, 0}};
    std::string* sinks[2] = {&out_text_, &err_text_};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 3, -1) < 0) continue;
        // The stop event ends the reader even while some other process still holds a pipe open.
        if (fds[2].revents != 0) break;
        for (int i = 0; i < 2; ++i) {
            // Any event counts, not just POLLIN: a closed pipe may report only a hangup, and the
            // read then returns 0.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            std::lock_guard lock(mutex_);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {
                // poll skips negative descriptors, so a finished stream no longer wakes the loop;
                // the destructor still closes the real one through out_ or err_.
                fds[i].fd = -1;
                --open;
            }
        }
        changed_.notify_all();
    }
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}

Running::~Running() {
    if (!reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    // Killing the child need not close the pipes, as its own children may hold them. This write
    // wakes the reader so that the join returns, and the descriptors are closed only after that.
    uint64_t one = 1;
    (void)!write(stop_, &one, sizeof one);
    reader_.join();
    for (int fd : {pidfd_, out_, err_, stop_}) close(fd);
}

bool Running::wait_for_err(std::string_view text, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // closed_ ends the wait early when no more text can come; the second search, still under the
    // lock, tells a match from a close.
    return changed_.wait_for(lock, limit, [&] { return err_text_.find(text) != std::string::npos || closed_; }) &&
           err_text_.find(text) != std::string::npos;
}

std::optional<Finished> Running::wait_for_end(std::chrono::milliseconds limit) {
    if (!reaped_) {
        pollfd ended{pidfd_, POLLIN, 0};
        int ready;
        do {
            ready = poll(&ended, 1, static_cast<int>(limit.count()));
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0) return std::nullopt;
    }
    // The process has ended by now, so wait finds the pidfd ready and does not reach its kill; it
    // collects the status and the remaining output.
    return wait(limit);
}

std::optional<Finished> Running::wait(std::chrono::milliseconds limit) {
    auto give_up = std::chrono::steady_clock::now() + limit;
    if (!reaped_) {
        pollfd ended{pidfd_, POLLIN, 0};
        int ready;
        do {
            // Rounded up so that 0.4 ms left polls for 1 ms and not 0; held at 0 or more because a
            // negative timeout would make poll wait forever.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
            ready = poll(&ended, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
        } while (ready < 0 && errno == EINTR);
        int status = 0;
        if (ready <= 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            reaped_ = true;
            return std::nullopt;
        }
        waitpid(pid_, &status, 0);
        reaped_ = true;
        std::lock_guard lock(mutex_);
        exit_status_ = status_of(status);
    }
    std::unique_lock lock(mutex_);
    // The last output can arrive after the process ends, so this waits for the reader too, within
    // the same deadline. After a normal end, a repeated call skips to here and returns the stored
    // status.
    changed_.wait_until(lock, give_up, [&] { return closed_; });
    return Finished{exit_status_, out_text_, err_text_};
}

void Running::signal(int number) const { kill(pid_, number); }

// A negative pid addresses the whole process group.
void Running::signal_group(int number) const { kill(-pid_, number); }

std::string Running::out() const {
    std::lock_guard lock(mutex_);
    return out_text_;
}

std::string Running::err() const {
    std::lock_guard lock(mutex_);
    return err_text_;
}

Finished run_process(const std::string& program, const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& environment, const std::string& argv0) {
    auto [pid, out, err] = spawn(program, arguments, environment, argv0);
    Finished finished{};
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    std::string* sinks[2] = {&finished.out, &finished.err};
    int open = 2;
    // Both pipes are drained together: reading one to its end first could leave the child blocked
    // on the other once that is full. There is no time limit here.
    while (open > 0) {
        poll(fds, 2, -1);
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    finished.status = status_of(status);
    return finished;
}

// Without the variable, a test program at /b/tests/t gives /b, the folder two levels up from the
// file.
std::string build_path(const std::string& relative) {
    if (const char* build = std::getenv("VESSA_BUILD_DIR")) return std::string(build) + "/" + relative;
    // Run by hand: test programs sit in build/tests.
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / relative).string();
}

}  // namespace vessa_testing
