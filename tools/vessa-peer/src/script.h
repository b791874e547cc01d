#pragma once

// A play's hold on the service. Each wait ends with what was awaited, or with why it never came:
// the limit passed, the awaited app went away or sent what this build cannot read, or the service
// was asked to stop. Meanwhile the service's usual part goes on: other apps that say hello are
// welcomed. A play is code over this; failures are texts that say what did not happen.

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "service.h"
#include "user.h"

namespace vessa_peer {

class Script {
public:
    explicit Script(Service& service, std::chrono::milliseconds limit = std::chrono::seconds(30))
        : service_(service), limit_(limit) {}

    [[nodiscard]] Service& service() { return service_; }
    [[nodiscard]] std::chrono::milliseconds limit() const { return limit_; }

    // Registers the service, then launches each program app bundle of `launch`.
    tl::expected<void, std::string> open(const std::vector<std::string>& launch = {});

    // Whatever happens next, within `limit`.
    std::optional<Happening> next(std::chrono::milliseconds limit);
    // The next program app's hello.
    tl::expected<happening::SaidHello, std::string> hello();
    // The next message of `session`.
    tl::expected<vessa_window_messages::FromWindow, std::string> next_message(SessionId session);
    // The next message of `session` that `wanted` takes, passing over others; `what` names it.
    tl::expected<vessa_window_messages::FromWindow, std::string> heard(
        SessionId session, std::string_view what,
        const std::function<bool(const vessa_window_messages::FromWindow&)>& wanted);
    // The end of `session`: its app went away.
    tl::expected<void, std::string> gone(SessionId session);

    // Does `act` on a thread of its own (the user, say, whose actions wait for the app while the
    // app waits for this service), serving meanwhile as the service does; `act`'s outcome.
    tl::expected<void, std::string> serve_while(const std::function<tl::expected<void, std::string>()>& act);

    // Hands happenings back, in order, for the next waits to find first (what came while a play
    // looked at the desktop).
    void put_back(std::vector<Happening> happenings);

    // The user of the app, through its window process's control channel; connected on first use.
    tl::expected<User*, std::string> user();

    // Waits until every program app that `open` launched has ended, as a service reaps what it
    // started.
    tl::expected<void, std::string> launched_apps_ended();

private:
    // Waits for a happening that `wanted` takes. A session given in `of` fails the wait when its
    // app goes away or sends what cannot be read.
    tl::expected<Happening, std::string> await(std::string_view what, std::optional<SessionId> of,
                                               const std::function<bool(const Happening&)>& wanted);

    Service& service_;
    std::chrono::milliseconds limit_;
    std::optional<User> user_;
    std::deque<Happening> held_;  // handed back, to be taken before what comes next
    std::set<pid_t> launched_;  // launched and not yet ended
};

}  // namespace vessa_peer
