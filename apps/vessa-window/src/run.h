#pragma once

namespace vessa_window {

// Turns the process into the program's window process and returns its exit status: 0 once the
// event loop has ended, 1 when start-up stops before it runs.
int run();

}  // namespace vessa_window
