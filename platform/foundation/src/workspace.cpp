#include "foundation/workspace.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "debug_text.h"
#include "foundation/bundle.h"
#include "spawning.h"

namespace foundation {
namespace detail {

// What the started process reports through the pipe when it fails before its program runs.
struct Failure {
    int stage;  // 0: the second fork, 1: exec
    int error;
};

// Starts `executable` in a grandchild that nobody waits for, in a session of its own. Only
// async-signal-safe calls happen between fork and exec, since other threads may hold locks.
std::optional<std::string> spawn_detached(const std::string& executable, const std::vector<std::string>& arguments,
                                          bool hides, ForkCall fork_call) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);

    pid_t child = fork_call();
    if (child < 0) {
        int error = errno;
        close(report[0]);
        close(report[1]);
        return std::string("fork: ") + std::strerror(error);
    }
    if (child == 0) {
        close(report[0]);
        setsid();
        pid_t grandchild = fork_call();
        if (grandchild < 0) {
            // Nothing starts: the caller must hear it, not take the child's exit for a start.
            Failure failure{0, errno};
            ssize_t ignored = write(report[1], &failure, sizeof failure);
            (void)ignored;
            _exit(127);
        }
        if (grandchild > 0) _exit(0);
        if (hides) {
            int null = open("/dev/null", O_RDWR);
            if (null >= 0) {
                dup2(null, STDIN_FILENO);
                dup2(null, STDOUT_FILENO);
                dup2(null, STDERR_FILENO);
                if (null > STDERR_FILENO) close(null);
            }
        }
        execv(executable.c_str(), argv.data());
        Failure failure{1, errno};
        ssize_t ignored = write(report[1], &failure, sizeof failure);
        (void)ignored;
        _exit(127);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe closes on a successful exec; otherwise it carries what failed.
    Failure failure{};
    ssize_t got;
    do {
        got = read(report[0], &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof failure)) {
        if (failure.stage == 0) return std::string("fork: ") + std::strerror(failure.error);
        return executable + ": " + std::strerror(failure.error);
    }
    // A child that ended otherwise than by starting its grandchild started nothing.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return executable + ": the starting process ended early";
    return std::nullopt;
}

}  // namespace detail

Url Url::file_url_with_path(std::string_view path) { return Url(vessa::lossy_utf8(path)); }

Workspace& Workspace::shared() {
    static Workspace workspace;
    return workspace;
}

void Workspace::open_application_at_url(const Url& url, const OpenConfiguration& configuration,
                                        const CompletionHandler& completion_handler) {
    std::optional<std::string> error;
    auto executable = Bundle::at(url.path()).executable_path();
    if (!executable) {
        error = "the application at " + url.path() + " names no executable";
    } else {
        error = detail::spawn_detached(executable->string(), configuration.arguments, configuration.hides);
    }
    if (completion_handler) completion_handler(std::move(error));
}

}  // namespace foundation
