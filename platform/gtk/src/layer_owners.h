#pragma once

// Whose window a layer context names. A context id is whatever X window id a service sends, so
// before a window is taken into a canvas the X server is asked about it: only an unmapped child of
// the root that no window manager manages, that this process did not make, and that the service's
// own process made is hosted. The X Resource extension tells which process made a window; where
// the server lacks it (a warning says so once), only the rest is checked. Main thread only.

#include <optional>
#include <string>

#include "x11.h"

namespace gtk_desktop {

// Nothing when `window` may be hosted for the process `owner` (as the kernel vouched for it); else
// why not, for the warning. Asks the server inside an error trap: the window may be gone.
std::optional<std::string> why_not_hosted(GdkDisplay* display, unsigned long window, std::optional<int> owner);

}  // namespace gtk_desktop
