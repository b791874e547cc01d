#pragma once

// The name under which the system service registers its port in the bootstrap namespace.

#include <string>
#include <string_view>

namespace vessa_window_messages {

// The system's reverse-DNS identifier. The service's bootstrap name begins with it, so the window
// process and the service must both take it from here.
inline constexpr std::string_view system_identifier = "dev.vessa";

// The identifier, ".app.windows." and the SHA-256 of `data_folder` (its bytes exactly as the
// bundle gives them) in 64 lower-case hexadecimal digits.
std::string bootstrap_name(std::string_view data_folder);

}  // namespace vessa_window_messages
