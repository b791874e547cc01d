/*
 * Runs a play's waits over one Service, on the thread that calls it. The waits go through await(),
 * which takes happenings from next() until a predicate accepts one, and next() empties held_
 * before it asks the service. What a wait passes over is dropped, so a play that still needs such
 * a happening has to take it with next() and hand it back with put_back(). open() comes first: it
 * registers the service and fills launched_, which next() empties again as apps exit.
 */
#include "script.h"

#include <fmt/format.h>

#include <memory>
#include <thread>

namespace vessa_peer {

namespace messages = vessa_window_messages;

tl::expected<void, std::string> Script::open(const std::vector<std::string>& launch) {
    if (auto opened = service_.open(); !opened) return opened;
    for (const auto& bundle : launch) {
        auto launched = service_.launch(bundle);
        if (!launched) return tl::unexpected(launched.error());
        launched_.insert(*launched);
    }
    return {};
}

// The loop goes by launched_, not by the happening it got: next() has already erased the pid when
// await() returns. Each round starts a new limit, so with two apps running the whole wait may last
// up to twice limit_.
tl::expected<void, std::string> Script::launched_apps_ended() {
    while (!launched_.empty()) {
        auto exited = await("end of a launched program's app", std::nullopt,
                            [](const Happening& h) { return std::holds_alternative<happening::Exited>(h); });
        if (!exited) return tl::unexpected(exited.error());
    }
    return {};
}

void Script::put_back(std::vector<Happening> happenings) {
    for (auto& happening : happenings) held_.push_back(std::move(happening));
}

std::optional<Happening> Script::next(std::chrono::milliseconds limit) {
    if (!held_.empty()) {
        auto held = std::move(held_.front());
        held_.pop_front();
        return held;
    }
    // Only what comes fresh from the service touches launched_; an exit that was put back is
    // returned above without being counted again.
    auto happened = service_.next(limit);
    if (happened) {
        if (auto* exited = std::get_if<happening::Exited>(&*happened)) launched_.erase(exited->pid);
    }
    return happened;
}

tl::expected<Happening, std::string> Script::await(std::string_view what, std::optional<SessionId> of,
                                                   const std::function<bool(const Happening&)>& wanted) {
    auto give_up = std::chrono::steady_clock::now() + limit_;
    while (true) {
        // The deadline is fixed before the loop, so happenings that are passed over do not extend
        // it. Rounding up keeps a rest of 0.4 ms as a wait of 1 ms instead of cutting it to 0,
        // which would end the wait early.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
        auto happened = left.count() > 0 ? next(left) : std::nullopt;
        if (!happened) {
            return tl::unexpected(fmt::format("no {} within {} s", what, std::chrono::duration<double>(limit_).count()));
        }
        // Asked before the usual handling below, so that a wait can want a stop, a hello or an end
        // itself. A hello that is returned here has not been welcomed: the caller has to welcome
        // or refuse it.
        if (wanted(*happened)) return *std::move(happened);
        if (std::holds_alternative<happening::Stopped>(*happened)) {
            return tl::unexpected(fmt::format("Vessa was asked to stop before {}", what));
        }
        if (auto* said = std::get_if<happening::SaidHello>(&*happened)) {
            // An empty `of` equals no session, so a wait without one passes over every app's end
            // and unreadable message.
            service_.welcome(said->session, display_name(said->hello.program));
        } else if (auto* gone = std::get_if<happening::Gone>(&*happened); gone && gone->session == of) {
            return tl::unexpected(fmt::format("the program's app went away before {}", what));
        } else if (auto* unreadable = std::get_if<happening::Unreadable>(&*happened); unreadable && unreadable->session == of) {
            return tl::unexpected(
                fmt::format("the program's app sent what this build cannot read ({}) before {}", unreadable->error, what));
        }
    }
}

tl::expected<happening::SaidHello, std::string> Script::hello() {
    auto said = await("hello", std::nullopt,
                      [](const Happening& h) { return std::holds_alternative<happening::SaidHello>(h); });
    return said.map([](Happening h) { return std::get<happening::SaidHello>(std::move(h)); });
}

tl::expected<messages::FromWindow, std::string> Script::heard(
    SessionId session, std::string_view what, const std::function<bool(const messages::FromWindow&)>& wanted) {
    auto happened = await(what, session, [&](const Happening& h) {
        auto* heard = std::get_if<happening::Heard>(&h);
        return heard != nullptr && heard->session == session && wanted(heard->message);
    });
    return happened.map([](Happening h) { return std::get<happening::Heard>(std::move(h)).message; });
}

tl::expected<messages::FromWindow, std::string> Script::next_message(SessionId session) {
    return heard(session, "message", [](const messages::FromWindow&) { return true; });
}

tl::expected<void, std::string> Script::gone(SessionId session) {
    auto happened = await("end of the program's app", std::nullopt, [&](const Happening& h) {
        auto* gone = std::get_if<happening::Gone>(&h);
        return gone != nullptr && gone->session == session;
    });
    return happened.map([](auto&&) {});
}

tl::expected<void, std::string> Script::serve_while(const std::function<tl::expected<void, std::string>()>& act) {
    auto outcome = std::make_shared<tl::expected<void, std::string>>();
    std::thread acting([act, outcome, wake = service_.waker()] {
        *outcome = act();
        wake();
    });
    auto woken = await("the end of what is done beside the service", std::nullopt,
                       [](const Happening& h) { return std::holds_alternative<happening::Woken>(h); });
    // Joined even when the wait failed, because destroying a joinable std::thread ends the
    // process. An act that outlasts the limit therefore holds this call until it returns. The join
    // also makes the read of the outcome below safe from a race.
    acting.join();
    if (!woken) return tl::unexpected(woken.error());
    return *outcome;
}

tl::expected<User*, std::string> Script::user() {
    // A failed connection leaves user_ empty, so the next call tries again. The pointer returned
    // is into this Script and lasts no longer than it.
    if (!user_) {
        auto user = User::of_environment();
        if (!user) return tl::unexpected(user.error());
        user_.emplace(*std::move(user));
    }
    return &*user_;
}

}  // namespace vessa_peer
