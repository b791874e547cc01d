// The GTK embedder's entry: GTK on the X display, the platform, the loop, and the shell it serves.

#include "gtk_desktop/embedder.h"

#include <gtk/gtk.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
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

// The X server can go while the application runs (it was killed, the session ended). Xlib ends
// the process when its connection breaks, and GDK's own handler does the same, without a word.
// Nor can GDK go on: the X call that broke returns nothing usable to it. So the application hears
// why and ends right there, and the process exits with the status of every other end, without
// going back into GDK.
std::weak_ptr<Desktop> desktop_of_display;

int io_error(Display*) {
    // The exit handler below tells of it.
    return 0;
}

[[noreturn]] void display_lost(Display* display, void*) {
    std::string name = DisplayString(display);
    LOG_ERROR(target, "the connection to the X server is lost", vessa::log::display("display", name));
    bool heard = false;
    if (auto desktop = desktop_of_display.lock()) {
        desktop->display_gone();
        if (auto* shell = desktop->shell()) heard = shell->desktop_lost("the X server of the display " + name + " is gone");
    }
    // Without the application's word (it had not started, or had ended), a failure.
    ::_exit(heard ? 0 : 1);
}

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
    Display* x_display = gdk_x11_display_get_xdisplay(display);
    auto platform = std::make_shared<GtkPlatform>(executor, x_display, application_id);
    auto desktop = platform->desktop();
    desktop_of_display = desktop;
    XSetIOErrorHandler(io_error);
    XSetIOErrorExitHandler(x_display, display_lost, nullptr);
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
