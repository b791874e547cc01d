#pragma once

// The GTK desktop embedder: the application's views as real windows on an X11 desktop (GTK 3 with
// a little Xlib and XRandR; on a Wayland desktop it runs through XWayland). The loop is GLib's:
// the executor's tasks run as one of its sources, woken by other threads through the executor's
// wake-up descriptor and by its timers; nothing polls.

#include <string>

#include "ui/desktop_embedder.h"

namespace gtk_desktop {

// Whether this session has an X display that opens.
bool display_available();

// The embedder named "gtk", as a program lists it for ui::run_desktop_embedder: available when a
// display opens; its run fails without running anything when GTK cannot start there. The
// application goes by `application_id` on the session bus (such as dev.vessa.notes), where the
// desktop asks it to open files; none when it is empty.
ui::DesktopEmbedder desktop_embedder(std::string application_id = {});

}  // namespace gtk_desktop
