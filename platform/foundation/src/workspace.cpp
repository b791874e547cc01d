#include "foundation/workspace.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "debug_text.h"
#include "foundation/bundle.h"

namespace foundation {
namespace {

// Starts `executable` in a grandchild that nobody waits for, in a session of its own. Only
// async-signal-safe calls happen between fork and exec, since other threads may hold locks.
std::optional<std::string> spawn_detached(const std::string& executable, const std::vector<std::string>& arguments,
                                          bool hides) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);

    pid_t child = fork();
    if (child < 0) {
        int error = errno;
        close(report[0]);
        close(report[1]);
        return std::string("fork: ") + std::strerror(error);
    }
    if (child == 0) {
        close(report[0]);
        setsid();
        if (fork() != 0) _exit(0);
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
        int error = errno;
        ssize_t ignored = write(report[1], &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe closes on a successful exec; otherwise it carries exec's errno.
    int error = 0;
    ssize_t got;
    do {
        got = read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof error)) return executable + ": " + std::strerror(error);
    return std::nullopt;
}

}  // namespace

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
        error = spawn_detached(executable->string(), configuration.arguments, configuration.hides);
    }
    if (completion_handler) completion_handler(std::move(error));
}

}  // namespace foundation
