// The window library's one entry, called by the program loader on the main thread.

#include <cstdint>

#include "run.h"

// noexcept: whatever escapes `run` ends the process here instead of unwinding into the loader.
extern "C" __attribute__((visibility("default"))) int32_t vessa_window_main_v1() noexcept {
    return vessa_window::run();
}
