#pragma once

// The guided tour: what the window process serves, shown step by step to a person reading the
// log. A step says what it shows, plays its part over the service and the user, and tells what
// came of it. Steps are a list, so that each thing the window process learns to serve (windows,
// menus, prompts, notifications, file dialogs, quitting) becomes a step of its own.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

// On a desktop with no control channel the person at it acts: each step asks them in the tour's
// window, waits for them, and goes on without them when they do nothing within the script's limit.
bool person_acts(const TourStage& stage);
// That limit, as a story tells it ("30 s").
std::string person_limit(const TourStage& stage);
// The outcome of a step that the person left: "skipped: no answer within 30 s", and what Vessa did.
std::string no_answer(const TourStage& stage, std::string_view then = {});

// What the tour asks of the person at the desktop, written in the tour's window (and logged as
// "the tour asks the user") while the step waits for them.
class Asking {
public:
    Asking(TourStage& stage, std::string request);
    ~Asking();
    Asking(const Asking&) = delete;
    Asking& operator=(const Asking&) = delete;

private:
    TourStage& stage_;
    std::optional<std::uint64_t> window_;
};

// The steps in order: the handshake first, the user quitting the app last.
std::vector<TourStep> tour_steps();

// Waits for a program app's hello and plays every step for it.
tl::expected<void, std::string> play_tour(Script& script);

}  // namespace vessa_peer
