// Layout: stacks and sized boxes over a view's size, a widget's laid-out size and its transform
// to the view's root, and what a view shows.

#include <gtest/gtest.h>

#include "ui/basic_widgets.h"
#include "widget_fixture.h"

namespace ui {
namespace {

using testing::Desk;
using testing::Journal;
using testing::Probe;

// What a case expects of the probe: its size, and its top-left corner in the coordinates of the
// view's root.
struct Placed {
    Size size;
    Point origin;
};

// In a column-major 4 × 4 matrix, elements 12 and 13 are the x and y translation. That is enough
// here, since these layouts only move widgets and neither scale nor turn them.
Point origin_of(const Transform& transform) { return {transform.m[12], transform.m[13]}; }

// Each case wraps the same probe in other parents. The probe leaves its place in the journal under
// its name, and the test reads size and transform from there.
TEST(Layout, WidgetsTakeTheSizeAndPlaceTheirParentsGiveThem) {
    struct Case {
        const char* name;
        std::function<AnyWidget(AnyWidget probe)> around;
        Placed expected;
    };
    auto box = [](double width, double height, AnyWidget child = nullptr) {
        return SizedBox::make({.width = width, .height = height, .child = std::move(child)});
    };
    // The window is 900 × 600. A loose stack lets a child keep its own size, whereas
    // `StackFit::Expand` overrides it: the box of 100 × 50 becomes 900 × 600.
    const std::vector<Case> cases = {
        {"a view's tree fills the view", [](AnyWidget probe) { return probe; }, {{900, 600}, {0, 0}}},
        {"a box centred in a loose stack",
         [&](AnyWidget probe) {
             // Centring halves what is left over: (900 - 100) / 2 = 400 and (600 - 50) / 2 = 275.
             return Stack::make({.children = {box(100, 50, probe)}, .alignment = Alignment::center()});
         },
         {{100, 50}, {400, 275}}},
        {"an expanding stack forces its children to its size",
         [&](AnyWidget probe) { return Stack::make({.children = {box(100, 50, probe)}, .fit = StackFit::Expand}); },
         {{900, 600}, {0, 0}}},
        {"an infinite box takes all it is given",
         [](AnyWidget probe) { return Stack::make({.children = {SizedBox::expand(probe)}}); },
         {{900, 600}, {0, 0}}},
        {"an empty box in the bottom-right corner",
         [&](AnyWidget probe) {
             // An empty box has nothing to subtract, so its origin is the corner itself, (900,
             // 600). It still has a size of zero, which differs from having no size.
             return Stack::make({.children = {box(0, 0, probe)}, .alignment = Alignment::bottom_right()});
         },
         {{0, 0}, {900, 600}}},
        {"a loose stack is as large as its largest child",
         [&](AnyWidget probe) {
             // The inner stack takes 300 × 40 from its larger child, so the small box lands at
             // (300 - 50) / 2 = 125 and (40 - 20) / 2 = 10. The outer stack has no alignment set
             // and leaves the inner one at its origin.
             auto inner = Stack::make({.children = {box(300, 40), box(50, 20, probe)}, .alignment = Alignment::center()});
             return Stack::make({.children = {inner}});
         },
         {{50, 20}, {125, 10}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk;
        auto journal = std::make_shared<Journal>();
        desk.show([&](BuildContext&, const std::shared_ptr<View>&) {
            return c.around(Probe::make({.name = "probe", .journal = journal}));
        });
        desk.open_window();
        auto probe = journal->place("probe");
        ASSERT_TRUE(probe);
        // Size and transform are empty for a widget that is not laid out, so both are asserted
        // before they are dereferenced. A failed assert ends the whole test, not just this case.
        ASSERT_TRUE(probe->size().has_value());
        EXPECT_EQ(*probe->size(), c.expected.size);
        ASSERT_TRUE(probe->transform_to_root().has_value());
        EXPECT_EQ(origin_of(*probe->transform_to_root()), c.expected.origin);
    }
}

TEST(Layout, AViewIsLaidOutAgainWhenItsSizeChanges) {
    Desk desk;
    auto journal = std::make_shared<Journal>();
    desk.show([&](BuildContext&, const std::shared_ptr<View>&) {
        auto probe = Probe::make({.name = "probe", .journal = journal});
        return Stack::make({.children = {SizedBox::make({.width = 100, .height = 100, .child = probe})},
                            .alignment = Alignment::center()});
    });
    ViewId view = desk.open_window();
    desk.desktop.resize(view, 400, 300);
    desk.settle();
    auto probe = journal->place("probe");
    // The new size gives (400 - 100) / 2 = 150 and (300 - 100) / 2 = 100. Had the old layout
    // stayed, the origin would still be (400, 250).
    EXPECT_EQ(origin_of(*probe->transform_to_root()), (Point{150, 100}));
    EXPECT_EQ(probe->view_id(), view);

    // The probe's handle is still held after its view is gone. It has to answer with nothing
    // rather than with the last layout.
    desk.desktop.remove_view(view);
    desk.settle();
    EXPECT_FALSE(probe->size().has_value());  // gone from the tree: no layout
    EXPECT_FALSE(probe->transform_to_root().has_value());
}

TEST(Layout, AViewShowsItsCompositionLayersAndOverlayStyles) {
    Desk desk;
    auto below = desk.app->platform()->compositor()->make_layer(true);
    auto above = desk.app->platform()->compositor()->make_layer(false);
    SystemOverlayStyle dark_icons{.status_bar_brightness = Brightness::Light, .status_bar_icon_brightness = Brightness::Dark};
    desk.show([&](BuildContext&, const std::shared_ptr<View>&) {
        auto corner = AnnotatedRegion::make(
            {.value = dark_icons,
             .child = SizedBox::make({.width = 200, .height = 100, .child = CompositionLayerView::make({.layer = above})})});
        return Stack::make({.children = {CompositionLayerView::make({.layer = below}), corner}});
    });
    ViewId view = desk.open_window();

    // Layers are listed from back to front, in the order of the stack's children. The first has no
    // box around it and fills the view; the second takes the 200 × 100 of its box.
    auto layers = shown_layers(*desk.app, view);
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].layer, below);
    EXPECT_EQ(layers[0].rect, (Rect{{0, 0}, {900, 600}}));
    EXPECT_EQ(layers[1].layer, above);
    EXPECT_EQ(layers[1].rect, (Rect{{0, 0}, {200, 100}}));

    // The point (10, 10) lies inside the annotated 200 × 100 corner and (500, 300) outside it.
    // Outside there is no style at all, not a default one.
    EXPECT_EQ(overlay_style_at(*desk.app, view, {10, 10}), dark_icons);
    EXPECT_EQ(overlay_style_at(*desk.app, view, {500, 300}), std::nullopt);
    // Only one window is open, so the next id names no view, and asking for its layers gives an
    // empty list.
    EXPECT_TRUE(shown_layers(*desk.app, view + 1).empty());
}

TEST(Layers, TheCompositorIsToldWhereTheLayoutPutsEachLayerAndWhenItLeaves) {
    Desk desk;
    auto layer = desk.app->platform()->compositor()->make_layer(true);
    desk.show([&](BuildContext&, const std::shared_ptr<View>&) {
        auto box = SizedBox::make({.width = 200, .height = 100, .child = CompositionLayerView::make({.layer = layer})});
        return Stack::make({.children = {box}, .alignment = Alignment::center()});
    });
    ViewId view = desk.open_window();
    // This reads what the desktop was told, while `layer->place()` is what the layer itself
    // reports. Comparing the two shows that a new layout gets through to the compositor. Index 0
    // will do, as the test makes one layer.
    auto told = [&] { return desk.desktop.composition_layers().at(0).place; };
    // Centred in 900 × 600, the box starts at (900 - 200) / 2 = 350 and (600 - 100) / 2 = 250.
    // After the resize to 400 × 300 both come to 100.
    EXPECT_EQ(layer->place(), (LayerPlace{view, {{350, 250}, {200, 100}}}));
    EXPECT_EQ(told(), layer->place());

    desk.desktop.resize(view, 400, 300);
    desk.settle();
    EXPECT_EQ(told(), (LayerPlace{view, {{100, 100}, {200, 100}}}));

    desk.desktop.remove_view(view);  // the window goes, and with it what it showed
    desk.settle();
    // The test still holds the layer, so it outlives the window and remains in the desktop's list,
    // only without a place.
    EXPECT_EQ(layer->place(), std::nullopt);
    EXPECT_EQ(told(), std::nullopt);
}

TEST(Layers, AnEmbedderHearsOnceWhenAHostLayerIsReleased) {
    std::vector<std::uint32_t> released;
    auto host = std::make_shared<HostLayer>();
    host->set_context_id(77);
    // The handler runs when the last `shared_ptr` goes, and it can still read the layer's context
    // id. `released` is declared before the layer and therefore outlives it.
    host->set_release_handler([&](const HostLayer& layer) { released.push_back(layer.context_id()); });
    auto second_holder = host;
    host.reset();
    EXPECT_TRUE(released.empty());  // somebody still holds it
    second_holder.reset();
    EXPECT_EQ(released, std::vector<std::uint32_t>{77});
}

}  // namespace
}  // namespace ui
