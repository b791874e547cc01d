// Hosting what another process draws: its unmapped X window goes into the canvas at the layer's
// place, follows the layer, goes back when the host layer is released, and a process that dies
// leaves an empty canvas behind. Only such a window of the context's owner is taken in: the
// window of another process, a mapped or managed one, one inside another window and one of the
// window process's own stay where they are. The services here are this test's own connections,
// so their owner is this process.

#include <unistd.h>

#include <functional>

#include "canvas.h"
#include "gtk_fixture.h"
#include "x11.h"

namespace gtk_desktop::testing {
namespace {

using vessa_testing::Colour;
using vessa_testing::PictureRect;

constexpr Colour red{220, 30, 30};
constexpr Colour white{255, 255, 255};

// A process that draws: a connection of its own with an unmapped window of one colour, which
// selects no input, as a service makes it.
struct Service {
    Display* x = nullptr;
    Window window = 0;

    Service(const std::string& display, int width, int height, Colour colour) {
        x = XOpenDisplay(display.c_str());
        unsigned long pixel = (static_cast<unsigned long>(colour.red) << 16) | (colour.green << 8) | colour.blue;
        window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, width, height, 0, 0, pixel);
        XSync(x, False);
    }
    ~Service() { end(); }
    // Whether its window is the root's child (its own, not ours).
    bool at_root() const { return parent() == DefaultRootWindow(x); }
    Window parent(Window of = 0) const {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        XQueryTree(x, of != 0 ? of : window, &root, &parent, &children, &count);
        if (children != nullptr) XFree(children);
        return parent;
    }
    int map_state(Window of = 0) const {
        XWindowAttributes attributes{};
        XGetWindowAttributes(x, of != 0 ? of : window, &attributes);
        return attributes.map_state;
    }
    // The process ends: the server destroys its windows.
    void end() {
        if (x != nullptr) XCloseDisplay(x);
        x = nullptr;
    }
};

class LayerTest : public GtkTest {
protected:
    ui::WindowConfig config(std::string title) {
        ui::WindowConfig config;
        config.title = std::move(title);
        config.size = {400, 300};
        config.position = ui::Point{100, 100};
        return config;
    }
    vessa_testing::Screenshot screen() { return virtual_desktop().screenshot(); }
    LayerHosts& hosts() { return static_cast<LayerHosts&>(*platform_->compositor()); }
    // The part of the screen over the canvas at `rect` of the view.
    PictureRect on_screen(const std::shared_ptr<ui::View>& view, ui::Rect rect) {
        auto canvas = canvas_rect(view);
        return {canvas.x + int(rect.origin.x), canvas.y + int(rect.origin.y), int(rect.size.width),
                int(rect.size.height)};
    }
    // Shows `window` in `layer` through a new host layer, the layer placed at `rect` of the view;
    // the host layer, which shows it for as long as it is held.
    std::shared_ptr<ui::HostLayer> hosted(const std::shared_ptr<ui::CompositionLayer>& layer, Window window,
                                          const std::shared_ptr<ui::View>& view, ui::Rect rect,
                                          std::optional<int> owner = ::getpid()) {
        auto host = std::make_shared<ui::HostLayer>();
        host->set_context_id(static_cast<std::uint32_t>(window));
        host->set_context_owner(owner);
        platform_->layer_hosting()->show_system_layer(layer, host);
        platform_->compositor()->layer_placed(layer, ui::LayerPlace{view->id(), rect});
        return host;
    }
    // Whether all of `area` comes to show `colour`.
    bool shows(PictureRect area, Colour colour) {
        return run_until([&] { return screen().count(area, colour, 8) == area.width * area.height; });
    }
};

TEST_F(LayerTest, TheServicesWindowShowsAtTheLayersPlaceAndFollowsIt) {
    auto view = open_view(config("Host"));
    ASSERT_NE(view, nullptr);
    Service service(virtual_desktop().display_name(), 120, 80, red);
    auto layer = platform_->compositor()->make_layer(true);
    ui::Rect rect{{30, 40}, {120, 80}};
    auto host = hosted(layer, service.window, view, rect);
    auto area = on_screen(view, rect);
    ASSERT_TRUE(shows(area, red)) << screen().count(area, red, 8);
    // Only there: the rest of the canvas stays blank.
    auto canvas = canvas_rect(view);
    EXPECT_EQ(screen().count({canvas.x, canvas.y, canvas.width, canvas.height}, red, 8), 120 * 80);
    // The service's window is a child of ours, mapped, and in our save-set's care.
    EXPECT_FALSE(service.at_root());

    // A layout moves it, and a smaller place clips it.
    ui::Rect moved{{200, 150}, {60, 50}};
    platform_->compositor()->layer_placed(layer, ui::LayerPlace{view->id(), moved});
    ASSERT_TRUE(shows(on_screen(view, moved), red));
    EXPECT_TRUE(run_until([&] { return screen().count({canvas.x, canvas.y, canvas.width, canvas.height}, red, 8) == 60 * 50; }));

    // Released, it goes back to the root, unmapped, and the canvas is blank again.
    host.reset();
    ASSERT_TRUE(run_until([&] { return screen().count({canvas.x, canvas.y, canvas.width, canvas.height}, red, 8) == 0; }));
    EXPECT_TRUE(service.at_root());
    XWindowAttributes attributes{};
    XGetWindowAttributes(service.x, service.window, &attributes);
    EXPECT_EQ(attributes.map_state, IsUnmapped);
}

TEST_F(LayerTest, ALayerShownNowhereGivesTheWindowBackUntilItIsPlacedAgain) {
    auto view = open_view(config("Away"));
    ASSERT_NE(view, nullptr);
    Service service(virtual_desktop().display_name(), 100, 100, red);
    auto layer = platform_->compositor()->make_layer(true);
    ui::Rect rect{{0, 0}, {100, 100}};
    auto host = hosted(layer, service.window, view, rect);
    auto area = on_screen(view, rect);
    ASSERT_TRUE(shows(area, red));
    platform_->compositor()->layer_placed(layer, std::nullopt);
    ASSERT_TRUE(run_until([&] { return screen().count(area, red, 8) == 0; }));
    EXPECT_FALSE(hosts().hosted().front().shown_in.has_value());
    platform_->compositor()->layer_placed(layer, ui::LayerPlace{view->id(), rect});
    EXPECT_TRUE(shows(area, red));
}

TEST_F(LayerTest, AServiceThatDiesLeavesAnEmptyCanvas) {
    auto view = open_view(config("Dead"));
    ASSERT_NE(view, nullptr);
    auto layer = platform_->compositor()->make_layer(true);
    ui::Rect rect{{10, 10}, {150, 100}};

    // It dies while its window is shown.
    auto service = std::make_unique<Service>(virtual_desktop().display_name(), 150, 100, red);
    auto host = hosted(layer, service->window, view, rect);
    auto area = on_screen(view, rect);
    ASSERT_TRUE(shows(area, red));
    service->end();
    ASSERT_TRUE(shows(area, white));
    // Layouts and the release of its host go on without an X error ending the process.
    platform_->compositor()->layer_placed(layer, ui::LayerPlace{view->id(), {{20, 20}, {100, 100}}});
    host.reset();

    // It was gone before its window was ever shown: a context id of no window at all.
    Service brief(virtual_desktop().display_name(), 10, 10, red);
    brief.end();
    auto ghost = hosted(layer, brief.window, view, rect);
    run_for(100ms);
    EXPECT_EQ(screen().count(area, white, 8), 150 * 100);
    EXPECT_NE(platform_->view(view->id()), nullptr);
}

TEST_F(LayerTest, AClosedWindowGivesItsHostedWindowsBackFirst) {
    auto view = open_view(config("Closing host"));
    ASSERT_NE(view, nullptr);
    Service service(virtual_desktop().display_name(), 100, 100, red);
    auto layer = platform_->compositor()->make_layer(true);
    auto host = hosted(layer, service.window, view, {{0, 0}, {100, 100}});
    ASSERT_TRUE(run_until([&] { return !service.at_root(); }));
    view->window()->close();
    ASSERT_TRUE(run_until([&] { return platform_->view(view->id()) == nullptr; }));
    XSync(service.x, False);
    // Destroying our window would have destroyed the service's with it.
    XWindowAttributes attributes{};
    EXPECT_NE(XGetWindowAttributes(service.x, service.window, &attributes), 0);
    EXPECT_EQ(attributes.map_state, IsUnmapped);
}

// A window that a context id must not take: made by `make` (which may map it or put it inside
// another), asked for as the context of `owner`.
struct NotTheOwners {
    const char* name;
    std::function<Window(Service&, Display* ours)> make;
    std::function<std::optional<int>()> owner = [] { return ::getpid(); };
};
void PrintTo(const NotTheOwners& c, std::ostream* out) { *out << c.name; }

class LayerRefused : public LayerTest, public ::testing::WithParamInterface<NotTheOwners> {};

TEST_P(LayerRefused, TheWindowStaysWhereItIsAndTheCanvasBlank) {
    auto view = open_view(config("Refusing host"));
    ASSERT_NE(view, nullptr);
    Service service(virtual_desktop().display_name(), 100, 100, red);
    Display* ours = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    Window window = GetParam().make(service, ours);
    Window parent = service.parent(window);
    int map_state = service.map_state(window);
    auto layer = platform_->compositor()->make_layer(true);
    ui::Rect rect{{0, 0}, {100, 100}};
    auto host = hosted(layer, window, view, rect, GetParam().owner());
    run_for(300ms);
    EXPECT_TRUE(hosts().hosted().empty());
    XSync(service.x, False);
    EXPECT_EQ(service.parent(window), parent);
    EXPECT_EQ(service.map_state(window), map_state);
    EXPECT_EQ(screen().count(on_screen(view, rect), red, 8), 0);
    host.reset();
    XSync(service.x, False);
    EXPECT_EQ(service.parent(window), parent);
}

// Waits until the window manager has put WM_STATE on `window`.
bool managed(Service& service, Window window) {
    Atom wm_state = XInternAtom(service.x, "WM_STATE", False);
    return vessa_testing::wait_until(
        [&] {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, left = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(service.x, window, wm_state, 0, 0, False, AnyPropertyType, &type, &format, &items, &left, &data);
            if (data != nullptr) XFree(data);
            return type != 0;
        },
        10s);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, LayerRefused,
    ::testing::Values(
        NotTheOwners{"OfAnotherProcess", [](Service& s, Display*) { return s.window; }, [] { return int(::getppid()); }},
        NotTheOwners{"WithNoOwnerVouchedFor", [](Service& s, Display*) { return s.window; },
                     [] { return std::optional<int>(); }},
        NotTheOwners{"Mapped",
                     [](Service& s, Display*) {
                         XMapWindow(s.x, s.window);
                         managed(s, s.window);
                         return s.window;
                     }},
        NotTheOwners{"ManagedThoughUnmapped",
                     [](Service& s, Display*) {
                         XMapWindow(s.x, s.window);
                         managed(s, s.window);
                         XIconifyWindow(s.x, s.window, DefaultScreen(s.x));
                         vessa_testing::wait_until([&] { return s.map_state(s.window) == IsUnmapped; }, 10s);
                         return s.window;
                     }},
        NotTheOwners{"InsideAnotherWindow",
                     [](Service& s, Display*) {
                         Window inside = XCreateSimpleWindow(s.x, s.window, 0, 0, 50, 50, 0, 0, 0);
                         XSync(s.x, False);
                         return inside;
                     }},
        NotTheOwners{"OfTheWindowProcess",
                     [](Service&, Display* ours) {
                         Window own = XCreateSimpleWindow(ours, DefaultRootWindow(ours), 0, 0, 100, 100, 0, 0, 0xdc1e1e);
                         XSync(ours, False);
                         return own;
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LayerTest, FencePortsAreRealPorts) {
    auto layer = platform_->compositor()->make_layer(true);
    ASSERT_NE(layer->context(), nullptr);
    auto first = layer->context()->create_fence_port();
    auto second = layer->context()->create_fence_port();
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, 0u);
    EXPECT_NE(first, second);
}

}  // namespace
}  // namespace gtk_desktop::testing
