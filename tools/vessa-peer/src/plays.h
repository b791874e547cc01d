#pragma once

// What the service plays, by name: serving every program app as a service does, the tour for a
// person, and scenarios that tests start it with (each a short piece of code over a Script).

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "script.h"

namespace vessa_peer {

struct PlaySettings {
    std::vector<std::string> launch;    // program app bundles to launch once the service is open
    std::optional<std::string> refuse;  // serve: refuse every app, with this reason
    bool exit_when_idle = false;        // serve: stop once the last app went away
};

struct Play {
    std::string name;
    std::string about;
    std::function<tl::expected<void, std::string>(Script&, const PlaySettings&)> run;
};

// Every play; "serve" first.
const std::vector<Play>& plays();
const Play* find_play(std::string_view name);

// Welcomes the first app that says hello, then does `then` with its session.
tl::expected<void, std::string> with_welcomed(Script& script, const PlaySettings& settings,
                                              const std::function<tl::expected<void, std::string>(SessionId)>& then);

// Ends the program of `session` and waits until its app has gone.
tl::expected<void, std::string> end_program(Script& script, SessionId session);

}  // namespace vessa_peer
