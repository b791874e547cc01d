/*
 * Joins a fixed prefix, the first-or-extra marker and the program's unescaped name with colons, as
 * in "vessa-program:extra:notes".
 */
#include "logic/restoration.h"

namespace vessa_program_window::logic {

std::string WindowRestoration::initial_data(bool first, std::string_view program) {
    std::string data = "vessa-program:";
    data += first ? "first" : "extra";
    data += ':';
    data += program;
    return data;
}

}  // namespace vessa_program_window::logic
