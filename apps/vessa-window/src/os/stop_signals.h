#pragma once

// SIGTERM (a logout) and SIGINT (a terminal's Ctrl-C) ask the program's app to end. Caught, they
// end it in order, as every other ending does, on the main thread: a handler only notes the
// signal, and a thread of its own, "vessa-signals", hands the first one on; a second one ends the
// process at once, as it would have without this.

#include <tl/expected.hpp>

#include <functional>
#include <string>

namespace vessa_window::stop_signals {

// From now on SIGTERM and SIGINT are noted instead of ending the process, except one that this
// process was started with ignored (a background job's SIGINT), which stays ignored. Called once,
// on the main thread, before the app's other threads start; the error is a line for a person, and
// the signals then act as before.
[[nodiscard]] tl::expected<void, std::string> catch_them();

// Whether `catch_them` succeeded in this process.
[[nodiscard]] bool caught();

// Starts the thread that waits for the first noted signal, also one noted before this call, and
// calls `stop` with its name ("SIGTERM", "SIGINT") there. Does nothing unless `caught()`; when
// the thread cannot start, the signals act as before.
void pass_on(std::function<void(const std::string& signal)> stop);

}  // namespace vessa_window::stop_signals
