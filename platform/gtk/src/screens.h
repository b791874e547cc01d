#pragma once

// Screens as the X server has them: the monitors of XRandR (those that `xrandr --setmonitor`
// makes included, which GDK misses) and the work area that the window manager publishes in
// _NET_WORKAREA, in GDK's logical pixels.

#include <cstdint>
#include <optional>
#include <vector>

#include "ui/platform.h"

typedef struct _XDisplay Display;

namespace gtk_desktop {

// A monitor in device pixels of the root window. Its id is the atom of its name, which stays the
// same for as long as the server runs.
struct MonitorPixels {
    std::uint64_t name_atom = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const MonitorPixels&, const MonitorPixels&) = default;
};

struct RectPixels {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const RectPixels&, const RectPixels&) = default;
};

// The screens of these monitors: each monitor's frame, and its part of the work area as its
// visible area (the whole frame when there is no work area or the monitor lies outside it), all
// divided by the scale.
std::vector<ui::Screen> screens_of(const std::vector<MonitorPixels>& monitors, std::optional<RectPixels> work_area,
                                   int scale);

// What the server says now; nothing when XRandR is missing.
std::vector<MonitorPixels> read_monitors(Display* display);
// The screen whose frame holds the centre of `frame`, if any.
std::optional<ui::Screen> screen_under(const std::vector<ui::Screen>& screens, const ui::Frame& frame);

// The current desktop's work area, if the window manager publishes one.
std::optional<RectPixels> read_work_area(Display* display);

class DesktopScreens final : public ui::Screens {
public:
    explicit DesktopScreens(Display* display) : display_(display) {}
    [[nodiscard]] std::vector<ui::Screen> screens() const override;

private:
    Display* display_;
};

// The scale of GDK's logical pixels (GDK_SCALE, or what the desktop's settings say).
int desktop_scale();

}  // namespace gtk_desktop
