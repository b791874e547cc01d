#pragma once

// The person at a virtual desktop during the tour, as Vessa's log tells what the tour asks of the
// user: each step that the tour asks in its window is done as a person does it, with the pointer
// and the keys (xdotool), in GTK's file chooser and in dunst's notification: the window dragged
// larger, moved, minimised and restored, a word typed and ended with Return, the picture's link
// clicked, a scroll, Ctrl+A, a file picked in the chooser, the two questions answered (Return, then
// a click on the other button), Edit ▸ Bold chosen from the menu bar, the notification clicked,
// the window closed, a file opened with the app through its org.freedesktop.Application interface
// on the session bus, and Ctrl+Q.
//
// With a gallery folder it saves a picture of each moment worth showing: the window with the
// typed word (typed.png), the file chooser (file-chooser.png), the first question over its window
// (prompt.png), the menu bar open (menu.png) and the notification (notification.png); at a scale
// of 2 only the window with the typed word, as scale-2.png.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "virtual_desktop.h"

namespace vessa_desktop {

class Person;

class TourUser {
public:
    // `scale` is the desktop's scale for its programs (GDK_SCALE), 1 or 2.
    TourUser(vessa_testing::VirtualDesktop& desktop, std::optional<std::filesystem::path> gallery = std::nullopt,
             int scale = 1);
    ~TourUser();
    TourUser(const TourUser&) = delete;
    TourUser& operator=(const TourUser&) = delete;

    // A line of Vessa's log, in order; what it asks is done before this returns.
    void heard(const std::string& line);
    // The gallery's pictures that were not saved (none without a gallery).
    [[nodiscard]] std::vector<std::string> missing() const;

private:
    std::unique_ptr<Person> person_;
};

}  // namespace vessa_desktop
