#pragma once

// Starting Vessa when no Vessa answers: its app opens hidden, told that the launcher is closed.

#include <tl/expected.hpp>

#include <string>

namespace vessa_window::starting_vessa {

// An ".app" bundle opens through the workspace (which counts as started whatever happens next;
// the look-ups that follow tell); anything else starts as a process of its own, in a session of its
// own and not this process's child, with its standard streams on the null device. The error is a
// line for a person.
tl::expected<void, std::string> start_vessa_hidden(const std::string& app);

}  // namespace vessa_window::starting_vessa
