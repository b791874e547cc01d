#include "run.h"

#include <cstdio>
#include <string>

#include "foundation/process_info.h"
#include "gtk_desktop/embedder.h"
#include "headless/embedder.h"
#include "hosted_layers.h"
#include "launcher.h"
#include "log.h"
#include "os/bundle_info.h"
#include "os/stop_signals.h"
#include "start.h"
#include "ui/desktop_embedder.h"
#include "ui/shell.h"

namespace vessa_window {

int run() {
    vessa::log::install(vessa::log::Filter::from_environment());

    auto bundle_info = BundleInfo::read();
    if (!bundle_info) {
        std::string line = "vessa-window: " + bundle_info.error() + "\n";
        fwrite(line.data(), 1, line.size(), stderr);
        return 1;
    }

    if (auto checked = check_layer_hosts(); !checked) {
        LOG_ERROR("vessa_window", "a program's window cannot show what it draws",
                  vessa::log::display("lacking", checked.error()));
        return 1;
    }

    Launcher launcher = launcher_of(foundation::process_arguments());
    LOG_INFO("vessa_window", "the program's app starts", vessa::log::display("program", bundle_info->program.text()),
             vessa::log::display("launcher", launcher_name(launcher)));

    // Before any other thread starts: a logout or a Ctrl-C then ends the app in order.
    if (auto caught = stop_signals::catch_them(); !caught) {
        LOG_WARN("vessa_window", "SIGTERM and SIGINT end the program's app at once",
                 vessa::log::display("error", caught.error()));
    }

    // The desktop embedders of this build; VESSA_EMBEDDER picks one, else the first that can run:
    // real windows where the session has a display, the headless desktop elsewhere.
    // On the desktop the app goes by its program's id, where the desktop asks it to open files.
    const std::vector<ui::DesktopEmbedder> embedders{gtk_desktop::desktop_embedder(bundle_info->program.text()),
                                                     headless::desktop_embedder()};
    auto ran = ui::run_desktop_embedder(embedders, [&](std::shared_ptr<ui::Platform> platform) {
        auto app = ui::App::create(std::move(platform));
        auto shell = std::make_unique<ui::Shell>(app);
        shell->install_platform_fonts();
        start(*app, *bundle_info, launcher);
        app->checkpoint();
        return shell;
    });
    if (!ran) {
        LOG_ERROR("vessa_window", "the program's app has no desktop", vessa::log::display("error", ran.error()));
        return 1;
    }
    return 0;
}

}  // namespace vessa_window
