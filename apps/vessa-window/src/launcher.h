#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vessa_window {

// Who started this process: Vessa itself (it is not started again if it does not answer) or the
// user (a missing Vessa is started hidden).
enum class Launcher { Vessa, User };

std::string_view launcher_name(Launcher launcher);

// Vessa when any argument, the executable's path included, is exactly "--launched-by-vessa".
Launcher launcher_of(const std::vector<std::string>& arguments);

}  // namespace vessa_window
