#include "os/stop_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

namespace vessa_window::stop_signals {
namespace {

constexpr int stopping[] = {SIGTERM, SIGINT};

// The handler's only way out: a pipe whose write end never blocks, read by the thread.
int noted_read = -1;
int noted_write = -1;

void note(int signal) {
    int saved = errno;
    auto byte = static_cast<unsigned char>(signal);
    ssize_t ignored = write(noted_write, &byte, 1);
    (void)ignored;
    errno = saved;
}

std::string name_of(int signal) {
    if (signal == SIGINT) return "SIGINT";
    if (signal == SIGTERM) return "SIGTERM";
    return "signal " + std::to_string(signal);
}

// The signals that are noted act as they did before they were caught.
void act_as_before() {
    for (int signal : stopping) {
        struct sigaction was {};
        if (sigaction(signal, nullptr, &was) == 0 && was.sa_handler == note) ::signal(signal, SIG_DFL);
    }
}

}  // namespace

tl::expected<void, std::string> catch_them() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return tl::unexpected(std::string("pipe: ") + std::strerror(errno));
    // Only the handler's end never blocks; the thread waits on the other.
    fcntl(ends[0], F_SETFL, 0);
    noted_read = ends[0];
    noted_write = ends[1];
    for (int signal : stopping) {
        struct sigaction was {};
        sigaction(signal, nullptr, &was);
        if (was.sa_handler == SIG_IGN) continue;
        struct sigaction noting {};
        noting.sa_handler = note;
        noting.sa_flags = SA_RESTART;
        sigemptyset(&noting.sa_mask);
        if (sigaction(signal, &noting, nullptr) != 0) {
            std::string error = "sigaction " + name_of(signal) + ": " + std::strerror(errno);
            act_as_before();
            close(noted_read);
            close(noted_write);
            noted_read = noted_write = -1;
            return tl::unexpected(error);
        }
    }
    return {};
}

bool caught() { return noted_read >= 0; }

void pass_on(std::function<void(const std::string& signal)> stop) {
    if (!caught()) return;
    try {
        std::thread([stop = std::move(stop)] {
            pthread_setname_np(pthread_self(), "vessa-signals");
            unsigned char signal = 0;
            ssize_t got;
            do {
                got = read(noted_read, &signal, 1);
            } while (got < 0 && errno == EINTR);
            if (got != 1) return;
            stop(name_of(signal));
            // The app is ending in order; should that hang, the next one ends it at once.
            act_as_before();
        }).detach();
    } catch (const std::system_error&) {
        act_as_before();
    }
}

}  // namespace vessa_window::stop_signals
