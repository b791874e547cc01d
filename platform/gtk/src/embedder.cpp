// The GTK embedder's entry: GTK on the X display, the platform, the loop, and the shell it serves.

#include "gtk_desktop/embedder.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "debug_text.h"
#include "log.h"

#include "desktop.h"
#include "loop.h"
#include "platform.h"
#include "x11.h"

namespace gtk_desktop {

namespace {

constexpr const char* target = "gtk_desktop";

// The display that DISPLAY names, as a user reads it in a message.
std::string display_name() {
    const char* name = std::getenv("DISPLAY");
    return name == nullptr || *name == '\0' ? std::string("(DISPLAY is not set)") : vessa::quoted(name);
}

}  // namespace

bool display_available() {
    Display* display = XOpenDisplay(nullptr);
    if (display != nullptr) {
        XCloseDisplay(display);
        return true;
    }
    // A session that names a display means to show windows: the user hears why none show.
    const char* named = std::getenv("DISPLAY");
    if (named != nullptr && *named != '\0') {
        LOG_WARN(target, "the display does not open, so the program's app runs on the headless desktop",
                 vessa::log::debug("display", display_name()));
    }
    return false;
}

namespace {

tl::expected<void, std::string> run(const std::string& application_id, const ui::StartCallback& start) {
    // Other processes' windows are X windows: on a Wayland desktop GTK runs through XWayland.
    g_setenv("GDK_BACKEND", "x11", TRUE);
    if (!gtk_init_check(nullptr, nullptr)) return tl::unexpected("GTK cannot open the display " + display_name());
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
        return tl::unexpected(std::string("the display is not an X11 display"));
    }
    auto executor = ui::Executor::create();
    Loop loop(executor);
    auto platform = std::make_shared<GtkPlatform>(executor, gdk_x11_display_get_xdisplay(display), application_id);
    auto desktop = platform->desktop();
    desktop->set_loop(&loop);
    desktop->set_shell(start(platform));
    platform.reset();  // the application holds it now
    if (!desktop->quitting()) loop.run();
    // Tasks go first, while what they reach still exists; then the application with its shell,
    // and with them the platform and every window.
    executor->cancel_all();
    auto shell = desktop->take_shell();
    shell.reset();
    executor->cancel_all();
    desktop->remove_all_views();
    desktop->set_loop(nullptr);
    return {};
}

}  // namespace

ui::DesktopEmbedder desktop_embedder(std::string application_id) {
    return {
        .name = "gtk",
        .available = &display_available,
        .run = [application_id = std::move(application_id)](const ui::StartCallback& start) { return run(application_id, start); },
    };
}

}  // namespace gtk_desktop
