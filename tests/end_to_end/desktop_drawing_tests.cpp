// Real windows on a desktop: the window process on the GTK embedder hosts Vessa's layer contexts,
// and what Vessa draws shows at each window's place. The test starts a virtual desktop of its own
// and acts as a person at it (xdotool, the windows' close buttons); it checks the screen's pixels.

#include <gtest/gtest.h>

#include <charconv>
#include <regex>
#include <thread>

#include "end_to_end.h"
#include "picture.h"
#include "virtual_desktop.h"

namespace end_to_end {
namespace {

using namespace std::chrono_literals;
using vessa_testing::Colour;
using vessa_testing::PictureRect;
using vessa_testing::Screenshot;
using vessa_testing::VirtualDesktop;

namespace palette = vessa_peer::picture::palette;
Colour colour(vessa_peer::picture::Rgb rgb) { return {rgb.red, rgb.green, rgb.blue}; }

// The number after `name=` in the last log line that holds `line`; -1 when there is none.
long number_in(const std::string& log, const std::string& line, const std::string& name) {
    auto at = log.rfind(line);
    if (at == std::string::npos) return -1;
    auto end = log.find('\n', at);
    std::string text = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
    std::smatch found;
    if (!std::regex_search(text, found, std::regex(" " + name + "=(-?[0-9]+)"))) return -1;
    long value = -1;
    std::from_chars(found[1].first.base(), found[1].second.base(), value);
    return value;
}

class DesktopDrawing : public OnDesktop {
protected:
    // The screen once a window titled `title` shows Vessa's frame of `width` × `height` pixels
    // whole, at a place that the window manager has settled (the window has not moved for a
    // while: it places windows, and moves them as asked, in its own time); the frame's place on
    // the screen.
    std::optional<PictureRect> frame_shown(const std::string& title, int width, int height, std::uint64_t* window = nullptr) {
        std::optional<PictureRect> frame;
        std::optional<vessa_testing::ScreenRect> last;
        auto moved_at = std::chrono::steady_clock::now();
        bool shown = vessa_testing::wait_until(
            [&] {
                auto windows = desktop_->windows_named(title);
                if (windows.empty()) return false;
                if (window != nullptr) *window = windows.front();
                auto rect = desktop_->window_rect(windows.front());
                if (!rect) return false;
                if (!last || last->x != rect->x || last->y != rect->y || last->width != rect->width ||
                    last->height != rect->height) {
                    moved_at = std::chrono::steady_clock::now();
                }
                last = rect;
                bool settled = std::chrono::steady_clock::now() - moved_at >= 300ms;
                auto shot = desktop_->screenshot();
                frame = shot.bounds_of({rect->x, rect->y, rect->width, rect->height}, colour(palette::edge));
                return settled && frame && frame->width == width && frame->height == height;
            },
            10s, 50ms);
        if (!shown) {
            desktop_->screenshot().write_png(folder_.path() / "screen.png");
            ADD_FAILURE() << "no frame of " << width << " × " << height << " in \"" << title << "\"; last seen "
                          << (frame ? std::to_string(frame->width) + " × " + std::to_string(frame->height) : "none")
                          << "\n" << vessa_->err() << app_->err();
            return std::nullopt;
        }
        return frame;
    }

    // The pointer brought over the frame's lower right quarter reaches Vessa, which draws its mark
    // under it, within `slack` pixels.
    void pointer_mark_follows(const PictureRect& frame, int slack) {
        int x = frame.x + frame.width * 3 / 4, y = frame.y + frame.height * 3 / 4;
        desktop_->xdotool({"mousemove", std::to_string(x), std::to_string(y)});
        EXPECT_TRUE(vessa_testing::wait_until(
            [&] {
                auto mark = desktop_->screenshot().bounds_of(frame, colour(palette::pointer));
                return mark && std::abs(mark->x + mark->width / 2 - x) <= slack &&
                       std::abs(mark->y + mark->height / 2 - y) <= slack;
            },
            10s, 50ms))
            << vessa_->err();
    }
};

TEST_F(DesktopDrawing, VessasDrawingShowsAtTheWindowsPlace) {
    start("window", "the frame request was answered");
    std::string log = vessa_->err();
    long width = number_in(log, "the window is open", "width"), height = number_in(log, "the window is open", "height");
    ASSERT_GT(width, 0) << log;
    ASSERT_GT(height, 0) << log;
    std::uint64_t window = 0;
    auto frame = frame_shown("Shopping list", static_cast<int>(width), static_cast<int>(height), &window);
    ASSERT_TRUE(frame);
    // The picture fills the window's canvas: inside the window, and nothing of it past its bounds.
    auto rect = desktop_->window_rect(window);
    ASSERT_TRUE(rect);
    EXPECT_GE(frame->x, rect->x);
    EXPECT_GE(frame->y, rect->y);
    EXPECT_LE(frame->x + frame->width, rect->x + rect->width);
    EXPECT_LE(frame->y + frame->height, rect->y + rect->height);
    auto shot = desktop_->screenshot();
    EXPECT_EQ(shot.count(colour(palette::edge)) - shot.count(*frame, colour(palette::edge)), 0) << "Vessa's drawing elsewhere";
    EXPECT_GT(shot.count(*frame, colour(palette::paper)), frame->width * frame->height / 2);
    EXPECT_GT(shot.count(*frame, colour(palette::ink), 40), 50) << "the program's name";

    // The pointer brought over the window reaches Vessa, which draws where it was.
    pointer_mark_follows(*frame, 2);

    // The close button asks Vessa, which closes the window; the scenario then ends the program.
    ASSERT_TRUE(desktop_->close_window(window));
    both_end();
}

// GDK at a scale of 2 (as on a screen of high density): a window of 640 × 400 points is 1280 × 800
// of the server's pixels, and Vessa draws its picture for all of them.
class DesktopDrawingAtScaleTwo : public DesktopDrawing {
protected:
    DesktopDrawingAtScaleTwo() { desktop_options_ = {.width = 1600, .height = 1000}; }
};

TEST_F(DesktopDrawingAtScaleTwo, VessasPictureFillsTheWindowEdgeToEdgeAndThePointerComesInPixels) {
    start("window", "the frame request was answered", {{"GDK_SCALE", "2"}});
    std::string log = vessa_->err();
    // The metrics that the window opened with: its pixels, at a ratio of 2.
    EXPECT_EQ(number_in(log, "the window is open", "width"), 1280) << log;
    EXPECT_EQ(number_in(log, "the window is open", "height"), 800) << log;
    std::uint64_t window = 0;
    auto frame = frame_shown("Shopping list", 1280, 800, &window);
    ASSERT_TRUE(frame);
    auto rect = desktop_->window_rect(window);
    ASSERT_TRUE(rect);
    // The frame's marks stand at all four edges of the window: the whole picture shows, edge to edge.
    EXPECT_EQ(*frame, (PictureRect{rect->x, rect->y, rect->width, rect->height}));
    auto shot = desktop_->screenshot();
    auto edge = colour(palette::edge);
    EXPECT_GT(shot.count({frame->x, frame->y, frame->width, 1}, edge), frame->width * 9 / 10) << "top";
    EXPECT_GT(shot.count({frame->x, frame->y + frame->height - 1, frame->width, 1}, edge), frame->width * 9 / 10) << "bottom";
    EXPECT_GT(shot.count({frame->x, frame->y, 1, frame->height}, edge), frame->height * 9 / 10) << "left";
    EXPECT_GT(shot.count({frame->x + frame->width - 1, frame->y, 1, frame->height}, edge), frame->height * 9 / 10) << "right";
    EXPECT_GT(shot.count(*frame, colour(palette::paper)), frame->width * frame->height / 2);

    // The pointer's place reaches Vessa in pixels (points times 2): its mark stands under it.
    pointer_mark_follows(*frame, 3);

    ASSERT_TRUE(desktop_->close_window(window));
    both_end();
}

// The frame that the program hears first is where the window manager placed the window.
TEST_F(DesktopDrawing, WindowOpenedGivesTheFrameWhereTheWindowManagerPlacedTheWindow) {
    start("window", "the frame request was answered");
    std::string log = vessa_->err();
    auto at = log.find("the window is open");
    ASSERT_NE(at, std::string::npos) << log;
    std::string line = log.substr(at, log.find('\n', at) - at);
    std::smatch found;
    ASSERT_TRUE(std::regex_search(line, found,
                                  std::regex("origin: Point \\{ x: (-?[0-9.]+), y: (-?[0-9.]+) \\}, "
                                             "size: Size \\{ width: ([0-9.]+), height: ([0-9.]+) \\}")))
        << line;
    std::uint64_t window = 0;
    ASSERT_TRUE(vessa_testing::wait_until(
        [&] {
            auto windows = desktop_->windows_named("Shopping list");
            if (!windows.empty()) window = windows.front();
            return window != 0;
        },
        10s))
        << app_->err();
    auto rect = desktop_->window_rect(window);
    ASSERT_TRUE(rect);
    EXPECT_EQ(std::stod(found[1]), rect->x) << line;
    EXPECT_EQ(std::stod(found[2]), rect->y) << line;
    EXPECT_EQ(std::stod(found[3]), rect->width) << line;
    EXPECT_EQ(std::stod(found[4]), rect->height) << line;
    ASSERT_TRUE(desktop_->close_window(window));
    both_end();
}

}  // namespace
}  // namespace end_to_end
