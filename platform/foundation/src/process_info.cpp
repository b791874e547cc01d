#include "foundation/process_info.h"

#include <fstream>
#include <iterator>

namespace foundation {

std::vector<std::string> process_arguments() {
    // The kernel's copy of argv: NUL-separated, exactly the bytes the process was given.
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\0', start);
        if (end == std::string::npos) end = bytes.size();
        arguments.emplace_back(bytes, start, end - start);
        start = end + 1;
    }
    return arguments;
}

}  // namespace foundation
