// vessa-peer: the reference Vessa, a system service for program apps to talk to.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/bundle.h"
#include "log.h"
#include "plays.h"
#include "script.h"
#include "service.h"
#include "settings.h"

namespace {

constexpr const char* target = "vessa_peer";
// What the log shows when VESSA_LOG says nothing usable.
constexpr const char* default_directives = "warn,vessa_peer=info";

void print(std::FILE* to, const std::string& text) { std::fwrite(text.data(), 1, text.size(), to); }

}  // namespace

// Exit status 2 means the settings could not be read, 1 that the log file, the service or the
// scenario failed, and 0 that the scenario succeeded or only help or the play list was printed.
int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // The lookup keeps an unset variable (nullopt) apart from one set to an empty string.
    auto settings = vessa_peer::read_settings(arguments, foundation::Bundle::main(), [](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    });
    if (!settings) {
        print(stderr, "vessa-peer: " + settings.error() + "\n" + vessa_peer::usage());
        return 2;
    }
    if (settings->help || settings->list) {
        // Help wins when both were asked for.
        print(stdout, settings->help ? vessa_peer::help() : vessa_peer::play_list());
        return 0;
    }
    if (settings->log_file) {
        // The file takes over descriptor 2 before the log is installed, so whatever writes to
        // stderr from here on is appended to it. If the open or dup2 fails, stderr is still the
        // old one and the message below goes there.
        int log = ::open(settings->log_file->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (log < 0 || ::dup2(log, STDERR_FILENO) < 0) {
            print(stderr, "vessa-peer: the log cannot go to " + *settings->log_file + ": " + std::strerror(errno) + "\n");
            return 1;
        }
        ::close(log);
    }
    const char* directives = std::getenv(vessa::log::filter_variable);
    auto filter = directives ? vessa::log::Filter::parse(directives) : std::nullopt;
    // The default is dereferenced unchecked, so default_directives must stay parseable.
    vessa::log::install(filter ? *filter : *vessa::log::Filter::parse(default_directives));

    std::string line;
    for (const auto& argument : arguments) line += (line.empty() ? "" : " ") + argument;
    LOG_INFO(target, "Vessa starts", vessa::log::display("pid", ::getpid()), vessa::log::display("arguments", line),
             vessa::log::display("scenario", settings->play));

    // SIGINT and SIGTERM stop the service in order; one thread waits for them, every other
    // thread has them blocked.
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    // New threads inherit the mask, so this must come before any thread that should have the
    // signals blocked is started; sigwait below also needs them blocked.
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);

    // Where the window process hosts layers on a desktop, Vessa draws them there.
    auto desktop = vessa_peer::DesktopContexts::open_if_used([](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    });
    auto service = vessa_peer::Service::create(settings->data_folder, {}, std::move(desktop));
    if (!service) {
        LOG_ERROR(target, "Vessa cannot start", vessa::log::display("error", service.error()));
        return 1;
    }
    // The thread is detached because it may still be in sigwait when main returns, and it captures
    // copies so that it does not refer to main's locals. It takes one signal and then ends.
    std::thread([stopping, stop = (*service)->stopper()] {
        int signal = 0;
        if (sigwait(&stopping, &signal) == 0) stop();
    }).detach();

    vessa_peer::Script script(**service);
    auto played = vessa_peer::find_play(settings->play)->run(script, settings->play_settings);
    // Asked only after a play that succeeded, so a failed play's own error is the one logged
    // below.
    if (played) played = script.launched_apps_ended();
    if (!played) {
        LOG_ERROR(target, "the scenario failed", vessa::log::display("scenario", settings->play),
                  vessa::log::display("error", played.error()));
        return 1;
    }
    LOG_INFO(target, "Vessa ends", vessa::log::display("scenario", settings->play));
    return 0;
}
