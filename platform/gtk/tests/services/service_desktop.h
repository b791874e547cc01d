#pragma once

// What the services' GTK tests share: one virtual desktop per test program (an X server, a window
// manager, a session bus and dunst), this process's GTK on it, and a pump of the main context.

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

#include "virtual_desktop.h"

namespace gtk_desktop::testing {

// Starts the desktop and GTK on it once; the desktop ends with the program (by its pids).
inline vessa_testing::VirtualDesktop& service_desktop() {
    static std::unique_ptr<vessa_testing::VirtualDesktop> desktop = [] {
        auto started = vessa_testing::VirtualDesktop::start();
        for (const auto& [name, value] : started->environment()) {
            if (value.empty()) {
                ::unsetenv(name.c_str());
            } else {
                ::setenv(name.c_str(), value.c_str(), 1);
            }
        }
        if (!gtk_init_check(nullptr, nullptr)) ADD_FAILURE() << "GTK does not start on the virtual desktop";
        g_set_application_name("Notes");
        return started;
    }();
    return *desktop;
}

// Runs the main context until `done` holds; false after `limit`.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    auto give_up = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
    }
    return true;
}

// Runs what the main context has now, and a little more.
inline void pump_for(std::chrono::milliseconds time) {
    pump_until([] { return false; }, time);
}

}  // namespace gtk_desktop::testing
