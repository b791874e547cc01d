/*
 * Tells from the command line who launched the process; the flag must match a whole argument, so
 * "--launched-by-vessa=1" counts as the user.
 */
#include "launcher.h"

#include <algorithm>

namespace vessa_window {

std::string_view launcher_name(Launcher launcher) { return launcher == Launcher::Vessa ? "Vessa" : "User"; }

Launcher launcher_of(const std::vector<std::string>& arguments) {
    bool by_vessa = std::any_of(arguments.begin(), arguments.end(),
                                [](const std::string& argument) { return argument == "--launched-by-vessa"; });
    return by_vessa ? Launcher::Vessa : Launcher::User;
}

}  // namespace vessa_window
