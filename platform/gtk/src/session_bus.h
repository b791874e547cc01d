#pragma once

// The session bus as the application finds it at start-up, once, before its other threads start.
// A bus that takes the connection and never lets it in would hold every synchronous call made on
// it for good (GTK makes some of its own, without a time limit, when a file chooser is made): one
// that has not let us in within a bound is taken as none for the application's life, and its
// address is replaced by one that fails at once, so that nothing waits on it again.

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>

namespace gtk_desktop {

inline constexpr const char* no_session_bus = "there is no session bus";
inline constexpr const char* silent_session_bus = "the session bus does not answer";

// Calls `reached` with a connection of its own to the bus (closed afterwards) when the bus lets
// it in; otherwise says why there is none (`no_session_bus`, `silent_session_bus`).
std::optional<std::string> check_session_bus(const std::function<void(GDBusConnection*)>& reached);

}  // namespace gtk_desktop
