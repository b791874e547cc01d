#pragma once

// The guided tour: what the window process serves, shown step by step to a person reading the
// log. A step says what it shows, plays its part over the service and the user, and tells what
// came of it. Steps are a list, so that each thing the window process learns to serve (windows,
// menus, prompts, notifications, file dialogs, quitting) becomes a step of its own.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "script.h"

namespace vessa_peer {

// The program app that the tour is played for.
struct TourStage {
    Script& script;
    SessionId session = 0;
    vessa_window_messages::Hello hello;
    std::optional<std::uint64_t> window;  // the tour's window, while it is open
    std::optional<std::uint64_t> view;    // its view on the desktop, once the user has found it
};

struct TourStep {
    std::string title;
    std::string shows;  // one sentence for the person watching
    // What came of it, in one sentence; or why the step failed.
    std::function<tl::expected<std::string, std::string>(TourStage&)> play;
};

// The steps in order: the handshake first, the user quitting the app last.
std::vector<TourStep> tour_steps();

// Waits for a program app's hello and plays every step for it.
tl::expected<void, std::string> play_tour(Script& script);

}  // namespace vessa_peer
