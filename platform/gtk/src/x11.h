#pragma once

// Xlib, XRandR and GDK's X11 side, with Xlib's macros that clash with the framework's names
// (SystemCursor::None, TextInputAction::None, ...) taken away. Include this, never them.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>

#ifdef None
#undef None
#endif

namespace gtk_desktop {
// Xlib's None: no window, no atom, no cursor.
inline constexpr unsigned long x_none = 0L;
}  // namespace gtk_desktop
