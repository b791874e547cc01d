// The loop of the headless desktop, and the entry that runs it.

#include "headless/embedder.h"

#include <poll.h>

#include <cstdlib>

#include <fmt/format.h>

#include "control_channel.h"
#include "debug_text.h"
#include "headless/control.h"
#include "headless/desktop.h"
#include "platform.h"
#include "state.h"

namespace headless {

std::vector<ui::Screen> default_screens() {
    ui::Screen screen;
    screen.id = 1;
    screen.frame = {{0, 0}, {1440, 900}};
    screen.visible_area = {{0, 25}, {1440, 850}};
    return {screen};
}

// The state owns the platform, and the platform holds the state weakly, so the two do not keep
// each other alive. The settings are read from the state because the argument has been moved from.
Embedder::Embedder(Settings settings) : state_(std::make_shared<State>(std::move(settings))) {
    state_->platform = std::make_shared<HeadlessPlatform>(state_, state_->settings, state_->executor);
    platform_ = state_->platform;
    desktop_ = std::make_unique<Desktop>(state_);
}

Embedder::~Embedder() {
    // The control channel was opened on the desktop and the executor, so it goes before either.
    control_.reset();
    // Tasks go first, while what they reach still exists; then the application with its shell.
    state_->executor->cancel_all();
    // Moving the shell out first means that the state has no shell while the shell is being
    // destroyed. The second cancel_all catches tasks started during that destruction. After run()
    // there is nothing left to do here.
    auto shell = std::move(state_->shell);
    shell.reset();
    state_->executor->cancel_all();
}

const std::shared_ptr<ui::Platform>& Embedder::platform() const { return platform_; }

ui::Executor& Embedder::executor() const { return *state_->executor; }
Desktop& Embedder::desktop() { return *desktop_; }
void Embedder::set_shell(std::unique_ptr<ui::Shell> shell) {
    state_->shell = std::move(shell);
    // Without a shell the waiting events stay where they are, for the next one.
    if (!state_->shell) return;
    // What was told meanwhile reaches the shell first, in order.
    if (auto told = std::exchange(state_->before_shell, std::nullopt)) {
        for (auto& event : *told) event(*state_->shell);
    }
}
ui::Shell* Embedder::shell() const { return state_->shell.get(); }
bool Embedder::quitting() const { return state_->quitting; }

// When the channel cannot be opened, the error is returned and control_ stays as it was.
tl::expected<void, std::string> Embedder::serve_control(const std::string& path) {
    auto channel = ControlChannel::open(path, *desktop_, state_->executor);
    if (!channel) return tl::unexpected(channel.error());
    control_ = *std::move(channel);
    return {};
}

// One pass of the loop: wait, serve the control channel, run the ready tasks. With tasks already
// ready the timeout is 0 and nothing sleeps.
void Embedder::turn(std::optional<ui::Clock::time_point> wait_until) {
    auto& executor = *state_->executor;
    int timeout = 0;
    if (!executor.has_ready()) {
        // Idle: sleep until another thread wakes a task, the next timer is due, the control
        // channel has something, or the caller's limit. Wake-ups that came meanwhile leave the
        // descriptor readable, so none is missed.
        auto until = executor.next_timer();
        if (wait_until && (!until || *wait_until < *until)) until = wait_until;
        // Without a timer or a limit, poll waits until a descriptor is readable.
        timeout = -1;
        if (until) {
            // Rounded up: 0.4 ms left becomes 1 ms, where rounding down would give 0 and spin
            // until the timer is due. A time already past gives 0.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - ui::Clock::now()).count();
            timeout = left < 0 ? 0 : static_cast<int>(left);
        }
    }
    std::vector<pollfd> waits{{executor.wake_fd(), POLLIN, 0}};
    if (control_) control_->add_polls(waits);
    // With tasks ready, the poll is skipped if only the wake descriptor is there. The control
    // channel is still polled, so a busy executor cannot shut it out.
    if (timeout != 0 || waits.size() > 1) ::poll(waits.data(), waits.size(), timeout);
    // The first entry is the executor's own descriptor, so the channel gets the ones after it.
    if (control_) control_->serve(std::span(waits).subspan(1));
    executor.run_ready();
}

void Embedder::run() {
    while (!state_->quitting) turn(std::nullopt);
    state_->executor->cancel_all();
    auto shell = std::move(state_->shell);
    shell.reset();
    state_->executor->cancel_all();
}

// The condition is asked once more at the end, so one that comes true in the last turn, or as the
// application quits, still counts.
bool Embedder::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto give_up = ui::Clock::now() + limit;
    while (!done() && !state_->quitting) {
        if (ui::Clock::now() >= give_up) break;
        turn(give_up);
    }
    return done();
}

// Runs at least one round and goes on while tasks make others ready. It neither sleeps nor serves
// the control channel.
void Embedder::run_until_idle() {
    auto& executor = *state_->executor;
    do {
        executor.run_ready();
    } while (executor.has_ready() && !state_->quitting);
}

void run(Settings settings, const StartCallback& start) {
    Embedder embedder(std::move(settings));
    // The start callback runs before there is a shell; events told meanwhile are handed over by
    // set_shell.
    embedder.set_shell(start(embedder.platform()));
    embedder.run();
}

ui::DesktopEmbedder desktop_embedder() {
    return {
        .name = "headless",
        .available = [] { return true; },
        .run = [](const ui::StartCallback& start) -> tl::expected<void, std::string> {
            auto settings = settings_from_environment();
            if (!settings) return tl::unexpected("the headless desktop's settings: " + settings.error());
            Embedder embedder(*std::move(settings));
            const char* control = std::getenv(control::variable);
            // An empty variable counts as unset.
            if (control != nullptr && *control != '\0') {
                if (auto served = embedder.serve_control(control); !served) {
                    return tl::unexpected("the headless desktop's control channel: " + served.error());
                }
            }
            embedder.set_shell(start(embedder.platform()));
            embedder.run();
            return {};
        },
    };
}

}  // namespace headless
