#pragma once

// The plays about program windows: asking for windows and serving them as a service does, for
// the end-to-end tests, which act as the user meanwhile.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "plays.h"
#include "script.h"

namespace vessa_peer {

// The window that plays ask for: a shopping list of 640 × 400.
vessa_window_messages::WindowConfig shopping_list();

// Asks the app of `session` for a window with `config` (and `context` as its layers, when given)
// and waits for the answer: the window's number once it is open, or why not.
tl::expected<std::uint64_t, std::string> open_window(Script& script, SessionId session,
                                                     vessa_window_messages::WindowConfig config,
                                                     std::optional<std::uint32_t> context = std::nullopt);

// Asks the window for its own frame and waits for the answer. Vessa's first picture of the window
// came before the request, so from then on the window process knows it, and the user's resizes
// of the window are held for their pictures.
tl::expected<void, std::string> ready_to_resize(Script& script, SessionId session, std::uint64_t window);

// The window plays, each welcoming the first program app.
std::vector<Play> window_plays();

}  // namespace vessa_peer
