#pragma once

// Starting a program detached from this process: the workspace's way to open an app.

#include <sys/types.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace foundation::detail {

// How a process is forked; tests give one that fails where they want it to.
using ForkCall = pid_t (*)();

// Starts `executable` with `arguments` in a grandchild in a session of its own, which nobody
// waits for; `hides` puts its standard streams on the null device. Nothing when it started, or
// why not: "pipe: ", "fork: " and the system's reason when a fork fails (the first or the
// second), or the executable's path, ": " and the reason when exec fails.
std::optional<std::string> spawn_detached(const std::string& executable, const std::vector<std::string>& arguments,
                                          bool hides, ForkCall fork_call = ::fork);

}  // namespace foundation::detail
