#include "run.h"

#include <cstdio>
#include <string>

#include "foundation/process_info.h"
#include "launcher.h"
#include "log.h"
#include "os/bundle_info.h"

namespace vessa_window {

int run() {
    vessa::log::install(vessa::log::Filter::from_environment());

    auto bundle_info = BundleInfo::read();
    if (!bundle_info) {
        std::string line = "vessa-window: " + bundle_info.error() + "\n";
        fwrite(line.data(), 1, line.size(), stderr);
        return 1;
    }

    Launcher launcher = launcher_of(foundation::process_arguments());
    LOG_INFO("vessa_window", "the program's app starts", vessa::log::display("program", bundle_info->program.text()),
             vessa::log::display("launcher", launcher_name(launcher)));

    return 0;
}

}  // namespace vessa_window
