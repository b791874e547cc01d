#pragma once

// Fence ports as a compositor makes them, for an embedder's layer contexts.

#include <cstdint>
#include <functional>

namespace ui {

// Each call makes a new Mach port, hands out its send right (the port's name) and keeps its
// receive right, so that the fence stays valid while it travels; 0 when no port can be made.
// Only the newest 16 are kept (an older one is long past its commit); all go with the last copy
// of the returned function. Main thread.
std::function<std::uint32_t()> mach_fence_ports();

}  // namespace ui
