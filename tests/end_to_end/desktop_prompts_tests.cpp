// Prompts on a desktop are dialogs of their program: the window that Vessa's question shows in is
// transient for the program's window, of the dialog type, out of the task list, without minimise
// and maximise, centred over the program's window, and kept above it when the user clicks that
// window. The test reads what the window manager and the window process put on the X windows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "end_to_end.h"
#include "virtual_desktop.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace end_to_end {
namespace {

using namespace std::chrono_literals;
using vessa_testing::ScreenRect;

// The values of a property of 32-bit items (atoms, windows, cardinals) on `window`.
std::vector<unsigned long> property(Display* x, Window window, const char* name) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(x, window, XInternAtom(x, name, False), 0, 1024, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
        auto* items = reinterpret_cast<unsigned long*>(data);
        values.assign(items, items + count);
    }
    if (data != nullptr) XFree(data);
    return values;
}

bool holds_atom(Display* x, Window window, const char* property_name, const char* atom) {
    auto values = property(x, window, property_name);
    return std::find(values.begin(), values.end(), XInternAtom(x, atom, False)) != values.end();
}

class DesktopPrompts : public OnDesktop {
protected:
    Display* x() const { return desktop_->x_display(); }

    // The only mapped window named `title`, once there is one; 0 when none came.
    std::uint64_t window_named(const std::string& title) {
        std::uint64_t window = 0;
        vessa_testing::wait_until(
            [&] {
                auto windows = desktop_->windows_named(title);
                if (windows.size() == 1) window = windows.front();
                return window != 0;
            },
            10s);
        return window;
    }

    // The window with the manager's frame around it, from _NET_FRAME_EXTENTS.
    std::optional<ScreenRect> framed(std::uint64_t window) {
        auto inside = desktop_->window_rect(window);
        auto extents = property(x(), static_cast<Window>(window), "_NET_FRAME_EXTENTS");
        if (!inside || extents.size() != 4) return std::nullopt;
        int left = static_cast<int>(extents[0]), right = static_cast<int>(extents[1]);
        int top = static_cast<int>(extents[2]), bottom = static_cast<int>(extents[3]);
        return ScreenRect{inside->x - left, inside->y - top, inside->width + left + right, inside->height + top + bottom};
    }

    // The place of `window` in the manager's stacking order, bottom first; -1 when it is not there.
    long stacked_at(std::uint64_t window) {
        auto order = property(x(), DefaultRootWindow(x()), "_NET_CLIENT_LIST_STACKING");
        auto at = std::find(order.begin(), order.end(), window);
        return at == order.end() ? -1 : at - order.begin();
    }
};

TEST_F(DesktopPrompts, APromptIsADialogOfItsProgramsWindowCentredOverItAndKeptAboveIt) {
    start("confirmation-at-once", "the prompt is shown");
    std::uint64_t program = window_named("Shopping list");
    std::uint64_t prompt = window_named("Notes");
    ASSERT_NE(program, 0U) << app_->err();
    ASSERT_NE(prompt, 0U) << app_->err();

    Window parent = 0;
    ASSERT_NE(XGetTransientForHint(x(), static_cast<Window>(prompt), &parent), 0);
    EXPECT_EQ(parent, program);
    EXPECT_TRUE(holds_atom(x(), prompt, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG"));
    EXPECT_TRUE(holds_atom(x(), prompt, "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR"));
    // What the window manager lets the user do with it: close it, never maximise it (its size is
    // Vessa's). The window asks for no minimise and maximise functions or buttons either (Motif
    // hints: flags, functions, decorations); openbox still minimises a dialog with its parent.
    EXPECT_TRUE(holds_atom(x(), prompt, "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_CLOSE"));
    for (const char* action : {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"}) {
        EXPECT_FALSE(holds_atom(x(), prompt, "_NET_WM_ALLOWED_ACTIONS", action)) << action;
    }
    auto motif = property(x(), static_cast<Window>(prompt), "_MOTIF_WM_HINTS");
    ASSERT_GE(motif.size(), 3U);
    constexpr unsigned long minimise_function = 1 << 3, maximise_function = 1 << 4;
    constexpr unsigned long minimise_button = 1 << 5, maximise_button = 1 << 6;
    EXPECT_EQ(motif[1] & (minimise_function | maximise_function | 1), 0U) << "functions " << motif[1];
    EXPECT_EQ(motif[2] & (minimise_button | maximise_button | 1), 0U) << "decorations " << motif[2];

    // Centred over the program's window, frame over frame, once the manager has placed both.
    std::optional<ScreenRect> over, under;
    bool centred = vessa_testing::wait_until(
        [&] {
            over = framed(prompt);
            under = framed(program);
            return over && under && std::abs((over->x + over->width / 2) - (under->x + under->width / 2)) <= 3 &&
                   std::abs((over->y + over->height / 2) - (under->y + under->height / 2)) <= 3;
        },
        10s, 50ms);
    EXPECT_TRUE(centred) << "prompt at " << (over ? std::to_string(over->x) + "," + std::to_string(over->y) : "?")
                         << ", program at " << (under ? std::to_string(under->x) + "," + std::to_string(under->y) : "?");

    // A click on the program's window, beside the prompt, gives that window the focus; the prompt
    // stays above it.
    ASSERT_TRUE(over && under);
    int click_x = under->x + 20, click_y = under->y + under->height - 20;
    desktop_->xdotool({"mousemove", std::to_string(click_x), std::to_string(click_y), "click", "1"});
    EXPECT_TRUE(vessa_testing::wait_until(
        [&] {
            auto active = property(x(), DefaultRootWindow(x()), "_NET_ACTIVE_WINDOW");
            return !active.empty() && active.front() == program;
        },
        10s, 50ms))
        << "the click did not reach the program's window";
    EXPECT_GT(stacked_at(prompt), stacked_at(program));

    // The user closes the question, then the window; the play then ends the program.
    ASSERT_TRUE(desktop_->close_window(prompt));
    ASSERT_TRUE(vessa_->wait_for_err("the prompt is closed unanswered", limit)) << vessa_->err();
    ASSERT_TRUE(desktop_->close_window(program));
    both_end();
}

}  // namespace
}  // namespace end_to_end
