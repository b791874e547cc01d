#pragma once

#include <map>
#include <string>
#include <vector>

namespace vessa_testing {

struct Finished {
    int status;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// Runs `program` with `arguments` (argv[0] is `argv0`, or the program's path when empty), with
// this process's environment changed by `environment` (an empty value removes a variable), and
// waits for it to end.
Finished run_process(const std::string& program, const std::vector<std::string>& arguments = {},
                     const std::map<std::string, std::string>& environment = {}, const std::string& argv0 = {});

// Where the build put its programs and libraries (the build directory that CTest runs from).
std::string build_path(const std::string& relative);

}  // namespace vessa_testing
