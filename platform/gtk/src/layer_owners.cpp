#include "layer_owners.h"

#include <fmt/format.h>

#include "log.h"

// Last, for their macros: Xlibint.h gives the resource ids that this connection hands out, which
// tell its own windows.
#include <X11/Xlibint.h>
#include <X11/extensions/XRes.h>
#undef None
#undef min
#undef max

namespace gtk_desktop {
namespace {

constexpr const char* target = "gtk_desktop::layers";

// Whether the server tells the process of a client (X Resource 1.2 or later); asked once per
// display, and its absence said once.
bool tells_processes(Display* x) {
    static Display* asked = nullptr;
    static bool tells = false;
    if (asked == x) return tells;
    asked = x;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    tells = XResQueryExtension(x, &event_base, &error_base) != 0 && XResQueryVersion(x, &major, &minor) != 0 &&
            (major > 1 || (major == 1 && minor >= 2));
    if (!tells) {
        LOG_WARN(target,
                 "the X server does not tell which process made a window (no X Resource extension 1.2): "
                 "only unmapped, unmanaged children of the root are hosted");
    }
    return tells;
}

// The process that made `window`, as the server knows it (its peer's credentials); nothing when
// it does not know.
std::optional<int> maker_of(Display* x, Window window) {
    XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    if (XResQueryClientIds(x, 1, &spec, &count, &values) != Success) return std::nullopt;
    std::optional<int> pid;
    for (long i = 0; i < count; ++i) {
        if ((values[i].spec.mask & XRES_CLIENT_ID_PID_MASK) == 0) continue;
        if (pid_t found = XResGetClientPid(&values[i]); found > 0) pid = found;
    }
    XResClientIdsDestroy(count, values);
    return pid;
}

std::optional<std::string> why_not(Display* x, Window window, std::optional<int> owner) {
    // Ids in this connection's range are windows that this process made.
    if ((window & ~x->resource_mask) == x->resource_base) return "the window is the window process's own";
    if (!owner) return "no process of Vessa is vouched for";
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(x, window, &attributes) == 0) return "there is no such window";
    if (attributes.map_state != IsUnmapped) return "the window is mapped";
    if (Atom wm_state = XInternAtom(x, "WM_STATE", True); wm_state != 0) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(x, window, wm_state, 0, 0, False, AnyPropertyType, &type, &format, &items, &left, &data);
        if (data != nullptr) XFree(data);
        if (type != 0) return "a window manager manages the window (it carries WM_STATE)";
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(x, window, &root, &parent, &children, &count) == 0) return "there is no such window";
    if (children != nullptr) XFree(children);
    if (parent != root) return "the window is not a child of the root";
    if (!tells_processes(x)) return std::nullopt;
    auto maker = maker_of(x, window);
    if (!maker) return "the X server does not know which process made the window";
    if (*maker != *owner) return fmt::format("the window was made by process {}, not by Vessa's {}", *maker, *owner);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> why_not_hosted(GdkDisplay* display, unsigned long window, std::optional<int> owner) {
    gdk_x11_display_error_trap_push(display);
    auto reason = why_not(gdk_x11_display_get_xdisplay(display), window, owner);
    // An error (the window went meanwhile) makes any answer void.
    if (gdk_x11_display_error_trap_pop(display) != 0 && !reason) reason = "there is no such window";
    return reason;
}

}  // namespace gtk_desktop
