#include "os/starting_vessa.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "foundation/workspace.h"

namespace vessa_window::starting_vessa {
namespace {

constexpr const char* launcher_closed = "--launcher-closed";

bool names_an_app(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    std::string_view name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    size_t dot = name.rfind('.');
    return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "app";
}

// What went wrong in the child, written to the parent through a pipe that closes on exec.
struct ChildFailure {
    enum Step : int { fork_again, null_device, exec } step;
    int error;
};

[[noreturn]] void report(int to, ChildFailure failure) {
    ssize_t ignored = write(to, &failure, sizeof failure);
    (void)ignored;
    _exit(127);
}

// Vessa outlives this process and must not share its fate: it starts in a session of its own (a
// Ctrl-C in the app's terminal does not reach it), as a grandchild that nobody here waits for (it
// never lingers as this process's zombie). Between fork and exec only async-signal-safe calls
// happen: other threads may hold locks.
tl::expected<void, std::string> start_child(const std::string& executable) {
    std::string first = executable;
    std::string argument = launcher_closed;
    char* argv[] = {first.data(), argument.data(), nullptr};

    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
        return tl::unexpected("could not start " + executable + ": pipe: " + std::strerror(errno));
    }
    pid_t child = fork();
    if (child < 0) {
        int error = errno;
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        return tl::unexpected("could not start " + executable + ": fork: " + std::strerror(error));
    }
    if (child == 0) {
        close(pipe_ends[0]);
        setsid();
        pid_t grandchild = fork();
        if (grandchild < 0) report(pipe_ends[1], {ChildFailure::fork_again, errno});
        if (grandchild > 0) _exit(0);
        int null = open("/dev/null", O_RDWR);
        if (null < 0) report(pipe_ends[1], {ChildFailure::null_device, errno});
        for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(null, stream);
        if (null > STDERR_FILENO) close(null);
        // Whatever this thread had blocked is not Vessa's business.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execv(executable.c_str(), argv);
        report(pipe_ends[1], {ChildFailure::exec, errno});
    }
    close(pipe_ends[1]);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    // The pipe closes when the exec succeeded; otherwise it says what failed.
    ChildFailure failure{};
    ssize_t got;
    do {
        got = read(pipe_ends[0], &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    close(pipe_ends[0]);
    if (got != static_cast<ssize_t>(sizeof failure)) return {};
    std::string step = failure.step == ChildFailure::fork_again    ? "fork: "
                       : failure.step == ChildFailure::null_device ? "/dev/null: "
                                                                   : "";
    return tl::unexpected("could not start " + executable + ": " + step + std::strerror(failure.error));
}

}  // namespace

tl::expected<void, std::string> start_vessa_hidden(const std::string& app) {
    if (!names_an_app(app)) return start_child(app);
    foundation::OpenConfiguration configuration{
        .activates = false, .hides = true, .adds_to_recent_items = false, .arguments = {launcher_closed}};
    foundation::Workspace::shared().open_application_at_url(foundation::Url::file_url_with_path(app), configuration);
    return {};
}

}  // namespace vessa_window::starting_vessa
