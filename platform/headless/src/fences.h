#pragma once

// Fences of the desktop's layer contexts as real Mach ports, for a desktop that another process
// draws into: the drawing process gets the send right with a resize's report and lets go of it
// once it has drawn.

#include <cstdint>
#include <functional>

namespace headless {

// Makes a fence port for each call and returns its send right's name (0 when none can be made).
// Each new fence destroys the port of the one before, as a context's next commit lifts the fence
// before it; so a desktop keeps one port at a time.
std::function<std::uint32_t()> mach_fence_ports();

}  // namespace headless
