#include "desktop_contexts.h"

#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) would break its templates.
#include <X11/Xlib.h>

#include "virtual_desktop.h"

namespace vessa_peer {
namespace {

using namespace std::chrono_literals;
using vessa_testing::Colour;
using vessa_testing::PictureRect;
using vessa_testing::VirtualDesktop;

Colour colour(picture::Rgb rgb) { return {rgb.red, rgb.green, rgb.blue}; }

// A desktop without a window manager, and Vessa's contexts on it; the test plays the window
// process, hosting a context in a window of its own.
class DesktopContextsTest : public ::testing::Test {
protected:
    void SetUp() override {
        desktop = VirtualDesktop::start({.width = 800, .height = 600, .window_manager = false, .session_bus = false});
        x = desktop->x_display();
        contexts = DesktopContexts::open(desktop->display_name());
        ASSERT_TRUE(contexts);
    }

    XWindowAttributes attributes(std::uint32_t window) {
        XWindowAttributes seen{};
        XGetWindowAttributes(x, window, &seen);
        return seen;
    }

    // The window process's canvas: a mapped window at 100, 80 that hosts the context.
    Window host_at(int left, int top) {
        Window host = XCreateSimpleWindow(x, DefaultRootWindow(x), left, top, 700, 500, 0, 0, 0x000000);
        XMapWindow(x, host);
        XSync(x, False);
        return host;
    }

    std::unique_ptr<VirtualDesktop> desktop;
    Display* x = nullptr;
    std::unique_ptr<DesktopContexts> contexts;
};

TEST_F(DesktopContextsTest, AContextIsAnUnmappedWindowThatSelectsNoInput) {
    auto context = contexts->create(640, 400);
    ASSERT_TRUE(context);
    EXPECT_NE(*context, 0u);
    // The server has it by the time its id is known.
    auto seen = attributes(*context);
    EXPECT_EQ(seen.map_state, IsUnmapped);
    EXPECT_EQ(seen.width, 640);
    EXPECT_EQ(seen.height, 400);
    EXPECT_EQ(seen.all_event_masks, 0) << "no client, Vessa included, selects input on it";
    EXPECT_TRUE(seen.override_redirect);
    auto other = contexts->create(0, 0);
    ASSERT_TRUE(other);
    EXPECT_NE(*other, *context);
    EXPECT_EQ(attributes(*other).width, 1) << "at least a pixel";
}

TEST_F(DesktopContextsTest, EachPictureShowsAtItsSizeWhereTheHostPutsTheContext) {
    auto context = contexts->create(640, 400);
    ASSERT_TRUE(context);
    Window host = host_at(50, 40);
    // The window process hosts it, as the embedder does: reparented into its canvas and mapped.
    XReparentWindow(x, *context, host, 30, 20);
    XMapWindow(x, *context);
    XSync(x, False);
    struct Case {
        std::uint32_t width, height;
    };
    // Growing and shrinking: each picture's frame runs along its own bounds and nothing of an
    // older, larger picture shows past them.
    for (const auto& c : {Case{320, 200}, Case{600, 420}, Case{250, 150}}) {
        SCOPED_TRACE(picture::size_words(c.width, c.height));
        contexts->show(*context, c.width, c.height, picture::WindowContent{.program = "Notes"}, true);
        EXPECT_EQ(contexts->shown_size(*context), (std::array<std::uint32_t, 2>{c.width, c.height}));
        auto seen = attributes(*context);
        EXPECT_EQ(seen.width, static_cast<int>(c.width));
        EXPECT_EQ(seen.height, static_cast<int>(c.height));
        auto shot = desktop->screenshot();
        auto frame = shot.bounds_of(colour(picture::palette::edge));
        ASSERT_TRUE(frame);
        EXPECT_EQ(*frame, (PictureRect{80, 60, static_cast<int>(c.width), static_cast<int>(c.height)}));
        EXPECT_EQ(shot.at(80 + static_cast<int>(c.width) / 2, 60 + static_cast<int>(c.height) / 2), colour(picture::palette::paper));
        EXPECT_EQ(shot.at(80 + static_cast<int>(c.width) + 2, 60 + 2), (Colour{0, 0, 0})) << "the host's ground past the bound";
    }
    // The server repaints it by itself when it shows again.
    XUnmapWindow(x, *context);
    XSync(x, False);
    EXPECT_EQ(desktop->screenshot().count(colour(picture::palette::edge)), 0);
    XMapWindow(x, *context);
    XSync(x, False);
    EXPECT_TRUE(vessa_testing::wait_until([&] { return desktop->screenshot().count(colour(picture::palette::paper)) > 10000; }, 5s));
}

TEST_F(DesktopContextsTest, AContextGivenBackToTheRootIsUnmapped) {
    auto context = contexts->create(200, 100);
    ASSERT_TRUE(context);
    contexts->show(*context, 200, 100, picture::WindowContent{.program = "Notes"}, true);
    Window host = host_at(10, 10);
    XReparentWindow(x, *context, host, 0, 0);
    XMapWindow(x, *context);
    XSync(x, False);
    // As the server does with a save-set window whose host's client ended: to the root, mapped.
    XReparentWindow(x, *context, DefaultRootWindow(x), 300, 300);
    XMapWindow(x, *context);
    XSync(x, False);
    EXPECT_TRUE(vessa_testing::wait_until([&] { return attributes(*context).map_state == IsUnmapped; }, 5s));
}

TEST_F(DesktopContextsTest, ADestroyedContextIsGoneAndAnUnknownOneIsPassedOver) {
    auto context = contexts->create(200, 100);
    ASSERT_TRUE(context);
    contexts->destroy(*context);
    contexts->destroy(12345);  // never made
    contexts->show(*context, 300, 200, picture::WindowContent{}, true);  // gone: nothing is drawn
    EXPECT_FALSE(desktop->window_rect(*context));
    EXPECT_FALSE(contexts->shown_size(*context));
    // Later contexts are made as before.
    EXPECT_TRUE(contexts->create(10, 10));
}

TEST_F(DesktopContextsTest, PicturesNobodyWaitsForMayBeReplacedButTheLastOneShows) {
    auto context = contexts->create(100, 100);
    ASSERT_TRUE(context);
    for (std::uint32_t size = 101; size <= 160; ++size) {
        contexts->show(*context, size, size, picture::WindowContent{}, false);
    }
    contexts->show(*context, 170, 120, picture::WindowContent{}, true);
    auto seen = attributes(*context);
    EXPECT_EQ(seen.width, 170);
    EXPECT_EQ(seen.height, 120);
}

TEST(DesktopContexts, NoDisplayNoContexts) {
    EXPECT_FALSE(DesktopContexts::open(":99999"));
    auto environment = [](std::map<std::string, std::string> values) {
        return [values](const char* name) -> std::optional<std::string> {
            auto found = values.find(name);
            return found == values.end() ? std::nullopt : std::optional(found->second);
        };
    };
    EXPECT_FALSE(DesktopContexts::open_if_used(environment({})));
    EXPECT_FALSE(DesktopContexts::open_if_used(environment({{"DISPLAY", ""}})));
    EXPECT_FALSE(DesktopContexts::open_if_used(environment({{"DISPLAY", ":99999"}, {"VESSA_EMBEDDER", "gtk"}})));
    auto desktop = VirtualDesktop::start({.window_manager = false, .session_bus = false});
    EXPECT_FALSE(DesktopContexts::open_if_used(environment({{"DISPLAY", desktop->display_name()}, {"VESSA_EMBEDDER", "headless"}})));
    EXPECT_TRUE(DesktopContexts::open_if_used(environment({{"DISPLAY", desktop->display_name()}})));
    EXPECT_TRUE(DesktopContexts::open_if_used(environment({{"DISPLAY", desktop->display_name()}, {"VESSA_EMBEDDER", "gtk"}})));
}

}  // namespace
}  // namespace vessa_peer
