// The GTK embedder's entry: GTK on the X display, the platform, the loop, and the shell it serves.

#include "gtk_desktop/embedder.h"

#include <gtk/gtk.h>

#include "desktop.h"
#include "loop.h"
#include "platform.h"
#include "x11.h"

namespace gtk_desktop {

bool display_available() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    XCloseDisplay(display);
    return true;
}

namespace {

tl::expected<void, std::string> run(const ui::StartCallback& start) {
    // Other processes' windows are X windows: on a Wayland desktop GTK runs through XWayland.
    g_setenv("GDK_BACKEND", "x11", TRUE);
    if (!gtk_init_check(nullptr, nullptr)) return tl::unexpected(std::string("GTK cannot open the display"));
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
        return tl::unexpected(std::string("the display is not an X11 display"));
    }
    auto executor = ui::Executor::create();
    Loop loop(executor);
    auto platform = std::make_shared<GtkPlatform>(executor, gdk_x11_display_get_xdisplay(display));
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

ui::DesktopEmbedder desktop_embedder() {
    return {
        .name = "gtk",
        .available = &display_available,
        .run = &run,
    };
}

}  // namespace gtk_desktop
