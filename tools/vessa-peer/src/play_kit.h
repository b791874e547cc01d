#pragma once

// What the files of plays write with: the message namespaces by their short names, and what a
// play or a step of one comes to (done, or why not). A file of plays takes them with
// `using namespace play_kit;` inside its own unnamed namespace.

#include <string>

#include <tl/expected.hpp>

#include "from_window.h"
#include "to_window.h"

namespace vessa_peer::play_kit {

namespace messages = vessa_window_messages;
namespace from_window = messages::from_window;
namespace to_window = messages::to_window;
using Result = tl::expected<void, std::string>;

}  // namespace vessa_peer::play_kit
