#pragma once

// Where a program window stands, as this process knows it, and the presence the program hears.

#include "shared_records.h"
#include "ui/view.h"

namespace vessa_program_window::logic {

struct WindowStanding {
    bool focused = false;
    bool hidden = false;
    bool minimized = false;
    bool occluded = false;

    // A window just shown: focused and unhidden when it was asked to be visible; minimised and
    // occluded as the window says.
    static WindowStanding opened(bool visible, const ui::WindowHandle& window);
    // Minimised and occluded read again; focus and hiding are this process's own knowledge.
    void read_window(const ui::WindowHandle& window);

    [[nodiscard]] vessa_window_messages::Presence presence() const {
        return {.on_screen = !hidden && !minimized, .occluded = occluded, .focused = focused};
    }
    friend bool operator==(const WindowStanding&, const WindowStanding&) = default;
};

}  // namespace vessa_program_window::logic
