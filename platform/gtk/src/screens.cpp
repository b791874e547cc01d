/*
 * Builds the application's list of screens from what the X server reports at the moment of the
 * call; nothing is cached. DesktopScreens::screens reads the monitors, the work area and the
 * scale, and screens_of combines them without touching the server. Reading works in device pixels,
 * and the division into logical pixels happens in screens_of alone. screen_under then works on the
 * finished list, in logical pixels.
 */
#include "screens.h"

#include "x11.h"

#include <algorithm>

namespace gtk_desktop {

std::vector<ui::Screen> screens_of(const std::vector<MonitorPixels>& monitors, std::optional<RectPixels> work_area,
                                   int scale) {
    // A scale of zero or less counts as 1, so the division is always defined.
    double per_point = scale > 0 ? scale : 1;
    auto logical = [&](int x, int y, int width, int height) {
        return ui::Rect{{x / per_point, y / per_point}, {width / per_point, height / per_point}};
    };
    std::vector<ui::Screen> screens;
    for (const auto& monitor : monitors) {
        ui::Screen screen;
        screen.id = monitor.name_atom;
        screen.frame = logical(monitor.x, monitor.y, monitor.width, monitor.height);
        screen.visible_area = screen.frame;
        if (work_area) {
            // The visible area is the overlap of monitor and work area. A 1920x1080 monitor at x
            // 1920 with a work area of 3840x1053 at (0, 27) overlaps from (1920, 27) to (3840,
            // 1080); at scale 2 that is 960x526.5 at (960, 13.5).
            int left = std::max(monitor.x, work_area->x);
            int top = std::max(monitor.y, work_area->y);
            int right = std::min(monitor.x + monitor.width, work_area->x + work_area->width);
            int bottom = std::min(monitor.y + monitor.height, work_area->y + work_area->height);
            if (right > left && bottom > top) screen.visible_area = logical(left, top, right - left, bottom - top);
        }
        screens.push_back(screen);
    }
    return screens;
}

std::optional<ui::Screen> screen_under(const std::vector<ui::Screen>& screens, const ui::Frame& frame) {
    ui::Point centre{(frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2};
    for (const auto& screen : screens) {
        const auto& area = screen.frame;
        // The right and bottom edges are excluded, so a centre on the border of two adjoining
        // screens belongs to one of them only. Where frames overlap, the first in the list wins.
        if (centre.x >= area.origin.x && centre.x < area.origin.x + area.size.width && centre.y >= area.origin.y &&
            centre.y < area.origin.y + area.size.height) {
            return screen;
        }
    }
    return std::nullopt;
}

std::vector<MonitorPixels> read_monitors(Display* display) {
    int event_base = 0, error_base = 0;
    if (!XRRQueryExtension(display, &event_base, &error_base)) return {};
    int count = 0;
    XRRMonitorInfo* infos = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
    std::vector<MonitorPixels> monitors;
    for (int i = 0; infos != nullptr && i < count; ++i) {
        const auto& info = infos[i];
        // A monitor without an area cannot show anything and is left out.
        if (info.width <= 0 || info.height <= 0) continue;
        monitors.push_back({info.name, info.x, info.y, info.width, info.height});
    }
    if (infos != nullptr) XRRFreeMonitors(infos);
    return monitors;
}

namespace {
// A property of the root window made of 32-bit items (which Xlib hands out as longs).
std::vector<long> root_cardinals(Display* display, const char* name) {
    // True asks for an existing atom only: a name nobody has interned means that no such property
    // is set.
    Atom property = XInternAtom(display, name, True);
    if (property == x_none) return {};
    Atom type = x_none;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    int status = XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1024, False, XA_CARDINAL, &type,
                                    &format, &count, &after, &data);
    std::vector<long> values;
    // The type and format are checked before the cast, because the items are longs only when the
    // format is 32.
    if (status == Success && type == XA_CARDINAL && format == 32 && data != nullptr) {
        auto* items = reinterpret_cast<long*>(data);
        values.assign(items, items + count);
    }
    if (data != nullptr) XFree(data);
    return values;
}
}  // namespace

std::optional<RectPixels> read_work_area(Display* display) {
    auto areas = root_cardinals(display, "_NET_WORKAREA");
    if (areas.size() < 4) return std::nullopt;
    std::size_t desktop = 0;
    if (auto current = root_cardinals(display, "_NET_CURRENT_DESKTOP"); !current.empty() && current[0] >= 0) {
        desktop = static_cast<std::size_t>(current[0]);
    }
    // The property holds x, y, width and height per desktop. With 8 values desktop 1 ends at 8 and
    // fits; desktop 2 would end at 12, so the first area is used instead.
    if (desktop * 4 + 4 > areas.size()) desktop = 0;
    const long* area = &areas[desktop * 4];
    if (area[2] <= 0 || area[3] <= 0) return std::nullopt;
    return RectPixels{static_cast<int>(area[0]), static_cast<int>(area[1]), static_cast<int>(area[2]),
                      static_cast<int>(area[3])};
}

std::vector<ui::Screen> DesktopScreens::screens() const {
    return screens_of(read_monitors(display_), read_work_area(display_), desktop_scale());
}

int desktop_scale() {
    GdkScreen* screen = gdk_screen_get_default();
    if (screen == nullptr) return 1;
    GdkWindow* root = gdk_screen_get_root_window(screen);
    int scale = root != nullptr ? gdk_window_get_scale_factor(root) : 1;
    return scale > 0 ? scale : 1;
}

}  // namespace gtk_desktop
