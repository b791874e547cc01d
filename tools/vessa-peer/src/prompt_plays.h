#pragma once

// The plays about prompts: confirmations that Vessa draws and the window process shows in windows
// of their own, for the end-to-end tests, which act as the user meanwhile.

#include <cstdint>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "confirmation.h"
#include "plays.h"
#include "script.h"

namespace vessa_peer {

// Shows a confirmation of `size` to the app of `session` and waits until its window is shown:
// the prompt's number, or why it never showed.
tl::expected<std::uint64_t, std::string> show_confirmation(Script& script, SessionId session, ConfirmationText text,
                                                           std::array<double, 2> size);

// Waits until the prompt is answered (its choice) or its window closed (nothing).
tl::expected<std::optional<Choice>, std::string> prompt_settled(Script& script, SessionId session, std::uint64_t prompt);

// The prompt plays, each welcoming the first program app.
std::vector<Play> prompt_plays();

}  // namespace vessa_peer
