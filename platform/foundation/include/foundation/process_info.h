#pragma once

#include <string>
#include <vector>

namespace foundation {

// The command line of this process, the executable's path first, each argument byte for byte.
std::vector<std::string> process_arguments();

}  // namespace foundation
