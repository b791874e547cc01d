#pragma once

// What identifies a program window that the platform might restore: the initial data of the view
// request, "vessa-program:first:<program>" for a program's first window and
// "vessa-program:extra:<program>" for any window asked for while another of it exists.

#include <string>
#include <string_view>

namespace vessa_program_window::logic {

struct WindowRestoration {
    static std::string initial_data(bool first, std::string_view program);
};

}  // namespace vessa_program_window::logic
