// Pointer routing: listeners along hit-test paths, captured drags and pan/zooms, focus asked for
// on a down, mouse regions entered and left per device, and the cursor they choose.

#include <gtest/gtest.h>

#include "ui/basic_widgets.h"
#include "ui/focus.h"
#include "ui/pointer_widgets.h"
#include "widget_fixture.h"

namespace ui {
namespace {

using testing::Desk;
using Lines = std::vector<std::string>;
using Kind = PointerEventKind;

std::string kind_name(Kind kind) {
    static const char* const names[] = {"added", "removed", "enter", "exit", "hover", "down", "move", "up",
                                        "cancel", "scroll", "inertia", "scale", "start", "update", "end"};
    // The kind's numeric value is the index, so the names must stand in the order of the
    // enumerators. A kind added without a name here would shift the others or read past the end.
    return names[static_cast<int>(kind)];
}

// Writes "kind name device (x,y)" with the position in the widget's own coordinates, for example
// "hover inner 1 (10,10)". The log is held by reference and must outlive the widgets.
PointerCallback writer(Lines& log, std::string name) {
    return [&log, name](const LocalPointerEvent& e) {
        log.push_back(fmt::format("{} {} {} ({},{})", kind_name(e.kind), name, e.device, e.local_position.x,
                                  e.local_position.y));
    };
}

AnyWidget listening(Lines& log, std::string name, AnyWidget child, HitTestBehavior behavior = HitTestBehavior::DeferToChild) {
    // One callback serves nearly all slots, because the line takes its first word from the event's
    // own kind. An event delivered to the wrong slot would still be named for what it is.
    auto w = writer(log, name);
    return PointerListener::make({.on_pointer_down = w,
                                  .on_pointer_move = w,
                                  .on_pointer_up = w,
                                  .on_pointer_hover = w,
                                  .on_pointer_cancel = w,
                                  .on_pointer_signal = w,
                                  .on_pointer_pan_zoom_start = w,
                                  .on_pointer_pan_zoom_update = [&log, name](const LocalPointerEvent& e) {
                                      // An update is written with its pan instead of device and
                                      // position, since the pan is what this event brings.
                                      log.push_back(fmt::format("update {} pan ({},{})", name, e.local_pan.x, e.local_pan.y));
                                  },
                                  .on_pointer_pan_zoom_end = w,
                                  .behavior = behavior,
                                  .child = std::move(child)});
}

AnyWidget box(double width, double height, AnyWidget child = nullptr) {
    return SizedBox::make({.width = width, .height = height, .child = std::move(child)});
}

// A box that pointers hit, as a canvas showing a layer is.
AnyWidget solid(double width, double height) { return box(width, height, CompositionLayerView::make({})); }

// A canvas-like widget: its state owns a focus node and asks for focus on every pointer down.
struct Canvas final : StatefulWidget {
    explicit Canvas(Lines* log) : log(log) {}
    struct S final : State<Canvas> {
        // The node is made once per state and not in `build`, so the focus survives a rebuild. It
        // is disposed together with the state.
        void init_state() override { node = FocusNode::create("canvas"); }
        void dispose() override { node->dispose(); }
        AnyWidget build(BuildContext&) override {
            Lines* log = widget().log;
            auto listener = PointerListener::make({.on_pointer_down =
                                                       [this, log](const LocalPointerEvent& e) {
                                                           // The focus is asked for before the line is written,
                                                           // so "focused true" shows that the node has it
                                                           // within the same call, ahead of any
                                                           // `on_focus_change`.
                                                           node->request_focus();
                                                           log->push_back(fmt::format("down ({},{}) focused {}",
                                                                                      e.local_position.x, e.local_position.y,
                                                                                      node->has_focus()));
                                                       },
                                                   .child = solid(100, 50)});
            auto focus = Focus::make({.focus_node = node,
                                      .on_focus_change = [log](bool focused) { log->push_back(fmt::format("focus {}", focused)); },
                                      .child = listener});
            return Stack::make({.children = {focus}, .alignment = Alignment::center()});
        }
        std::shared_ptr<FocusNode> node;
    };
    std::unique_ptr<StateBase> create_state() const override { return std::make_unique<S>(); }
    // Not owned: the test's log has to outlive both the widget and the callbacks that copied this
    // pointer.
    Lines* log;
};

TEST(Pointers, ADownReachesTheListenerAfterItAskedForFocus) {
    Desk desk;
    Lines log;
    desk.show([&](BuildContext&, const std::shared_ptr<View>&) { return std::make_shared<Canvas>(&log); });
    ViewId view = desk.open_window();
    // The canvas does not autofocus, so the window has the focus but the node does not. The change
    // to be seen comes from the down alone.
    ASSERT_TRUE(desk.desktop.window(view)->focused);

    // The request made inside the handler takes effect at once, but its callback waits until the
    // handler is done. That is why "focus true" follows the "down" line.
    desk.pointer(view, Kind::Down, {410, 280});
    // The box of 100 × 50 sits in the middle of 900 × 600: the down lands at (10, 5) in it.
    EXPECT_EQ(log, (Lines{"down (10,5) focused true", "focus true"}));
}

TEST(Pointers, EventsReachTheListenersHitInnermostFirstAndDragsStayWithWhatTheyHit) {
    Desk desk;
    Lines log;
    desk.show([&](BuildContext&, const std::shared_ptr<View>&) {
        auto front = listening(log, "outer", listening(log, "inner", solid(100, 100)));
        // An empty box is not hit by itself. `Opaque` makes the listener count as hit over its
        // whole area, so it can catch what misses the front.
        auto back = listening(log, "back", SizedBox::expand(), HitTestBehavior::Opaque);
        // Later children lie on top, so `front` is asked before `back`, and where it is hit `back`
        // hears nothing.
        return Stack::make({.children = {back, front}, .alignment = Alignment::center()});  // front at (400, 250)
    });
    ViewId view = desk.open_window();
    // Sends one event, lets the app settle and returns only the lines that event caused.
    auto send = [&](Kind kind, Point at, Point pan = {}) {
        auto event = desk.mouse(view, kind, at);
        event.pan = pan;
        desk.desktop.pointer(event);
        desk.settle();
        return std::exchange(log, {});
    };

    EXPECT_EQ(send(Kind::Hover, {410, 260}), (Lines{"hover inner 1 (10,10)", "hover outer 1 (10,10)"}));
    EXPECT_EQ(send(Kind::Hover, {10, 10}), (Lines{"hover back 1 (10,10)"}));  // the topmost child hit is the only one
    // The down fixes who hears the rest of the drag. The move to (10, 10) lies over `back` but
    // still goes to `inner` and `outer`, in their coordinates: 10 - 400 = -390 and 10 - 250 =
    // -240.
    EXPECT_EQ(send(Kind::Down, {450, 300}), (Lines{"down inner 1 (50,50)", "down outer 1 (50,50)"}));
    EXPECT_EQ(send(Kind::Move, {10, 10}), (Lines{"move inner 1 (-390,-240)", "move outer 1 (-390,-240)"}));
    EXPECT_EQ(send(Kind::Up, {10, 10}), (Lines{"up inner 1 (-390,-240)", "up outer 1 (-390,-240)"}));
    EXPECT_EQ(send(Kind::Move, {450, 300}), Lines{});  // no down, nothing captured
    EXPECT_EQ(send(Kind::Scroll, {450, 300}), (Lines{"scroll inner 1 (50,50)", "scroll outer 1 (50,50)"}));
    // Scroll and scale are hit-tested afresh each time and capture nothing, so at (10, 10) they
    // reach `back`.
    EXPECT_EQ(send(Kind::Scale, {10, 10}), (Lines{"scale back 1 (10,10)"}));

    // A pan/zoom captures its path just as a down does: the update at (10, 10) still reaches both
    // front listeners. Once it has ended, an update right over them reaches nobody.
    EXPECT_EQ(send(Kind::PanZoomStart, {450, 300}), (Lines{"start inner 1 (50,50)", "start outer 1 (50,50)"}));
    EXPECT_EQ(send(Kind::PanZoomUpdate, {10, 10}, {3, 4}), (Lines{"update inner pan (3,4)", "update outer pan (3,4)"}));
    EXPECT_EQ(send(Kind::PanZoomEnd, {10, 10}), (Lines{"end inner 1 (-390,-240)", "end outer 1 (-390,-240)"}));
    EXPECT_EQ(send(Kind::PanZoomUpdate, {450, 300}, {1, 1}), Lines{});

    // A cancel ends a drag as an up does.
    send(Kind::Down, {450, 300});
    EXPECT_EQ(send(Kind::Cancel, {450, 300}), (Lines{"cancel inner 1 (50,50)", "cancel outer 1 (50,50)"}));
    EXPECT_EQ(send(Kind::Move, {450, 300}), Lines{});
}

TEST(Pointers, ADragWhoseListenerLeftTheTreeReachesNobody) {
    Desk desk;
    Lines log;
    auto shown = desk.app->new_entity<bool>([](Context<bool>&) { return true; });
    desk.show([&](BuildContext& cx, const std::shared_ptr<View>&) -> AnyWidget {
        // Reading the entity through `cx` ties the view to it, so the `notify` below brings a
        // rebuild. With `false` the builder returns no widget and the listener leaves the tree.
        return cx.read(shown) ? listening(log, "canvas", SizedBox::expand(CompositionLayerView::make({}))) : nullptr;
    });
    ViewId view = desk.open_window();
    desk.pointer(view, Kind::Down, {5, 5});
    ASSERT_TRUE(desk.app->update(shown, [](bool& on, Context<bool>& cx) {
        on = false;
        cx.notify();
    }));
    // The drag still belongs to the listener that took the down, but that one is gone. The move
    // and the up are dropped, and the listener gets no cancel in their place.
    desk.pointer(view, Kind::Move, {6, 6});
    desk.pointer(view, Kind::Up, {6, 6});
    EXPECT_EQ(log, (Lines{"down canvas 1 (5,5)"}));
}

// Two regions, one inside the other: the outer 400 × 400 at (250, 100), the inner 100 × 100 at
// (400, 250).
AnyWidget nested_regions(Lines& log, std::optional<SystemCursor> outer_cursor, std::optional<SystemCursor> inner_cursor,
                         bool with_inner = true) {
    // The layer at the bottom makes the whole outer region hittable, also around the inner region
    // and when that one is left out.
    std::vector<AnyWidget> inside{CompositionLayerView::make({})};
    if (with_inner) {
        inside.push_back(MouseRegion::make({.cursor = inner_cursor,
                                            .on_enter = writer(log, "inner"),
                                            .on_exit = writer(log, "inner"),
                                            .child = solid(100, 100)}));
    }
    auto outer = MouseRegion::make(
        {.cursor = outer_cursor,
         .on_enter = writer(log, "outer"),
         .on_exit = writer(log, "outer"),
         .child = box(400, 400, Stack::make({.children = inside, .alignment = Alignment::center()}))});
    return Stack::make({.children = {outer}, .alignment = Alignment::center()});
}

TEST(Pointers, EnterAndExitPairUpPerDevice) {
    Desk desk;
    Lines log;
    desk.show([&](BuildContext&, const std::shared_ptr<View>&) { return nested_regions(log, std::nullopt, std::nullopt); });
    ViewId view = desk.open_window();
    // Built as a mouse event of device 3 and then marked as touch. It lands inside both regions,
    // so a mouse there would have written two enters.
    auto touch = desk.mouse(view, Kind::Down, {450, 300}, 3);
    touch.device_kind = static_cast<std::uint8_t>(PointerDeviceKind::Touch);

    // The pointer comes into the window at (10, 10), which is outside both regions, so this writes
    // nothing.
    desk.pointer(view, Kind::Enter, {10, 10}, 1);
    // Device 1 goes into the outer region first, at (300 - 250, 150 - 100) = (50, 50). Moving on
    // to (450, 300) enters only the inner one, because the outer was never left.
    desk.pointer(view, Kind::Hover, {300, 150}, 1);
    desk.pointer(view, Kind::Hover, {450, 300}, 1);
    // Each device has its own set of entered regions. Device 2 enters both here although device 1
    // is already inside, the outer before the inner.
    desk.pointer(view, Kind::Hover, {450, 300}, 2);
    desk.desktop.pointer(touch);  // a touch enters nothing
    // Leaving goes the other way, inner before outer, and reports where the pointer is now: (10,
    // 10) is (-390, -240) for the inner region and (-240, -90) for the outer.
    desk.pointer(view, Kind::Hover, {10, 10}, 1);
    desk.pointer(view, Kind::Exit, {450, 300}, 2);  // left the window from within both regions
    // Device 1 had already left both regions, so its removal has nothing to report.
    desk.pointer(view, Kind::Removed, {10, 10}, 1);
    desk.pointer(view, Kind::Added, {420, 260}, 4);  // a device that comes in over a region
    EXPECT_EQ(log, (Lines{
                       "enter outer 1 (50,50)",
                       "enter inner 1 (50,50)",
                       "enter outer 2 (200,200)",
                       "enter inner 2 (50,50)",
                       "exit inner 1 (-390,-240)",
                       "exit outer 1 (-240,-90)",
                       "exit inner 2 (50,50)",
                       "exit outer 2 (200,200)",
                       "enter outer 4 (170,160)",
                       "enter inner 4 (20,10)",
                   }));
}

// As a canvas hears them: a drag that leaves the region is an exit first and then a move.
TEST(Pointers, RegionsHearThatThePointerCameOrLeftBeforeListenersHearWhatItDid) {
    Desk desk;
    Lines log;
    desk.show([&](BuildContext&, const std::shared_ptr<View>&) {
        auto region = MouseRegion::make(
            {.on_enter = writer(log, "region"), .on_exit = writer(log, "region"), .child = listening(log, "listener", solid(100, 100))});
        // With no alignment the region sits at the view's origin, so local and view coordinates
        // are the same here.
        return Stack::make({.children = {region}});
    });
    ViewId view = desk.open_window();
    desk.pointer(view, Kind::Hover, {50, 50});
    desk.pointer(view, Kind::Down, {50, 50});
    // The point (150, 50) is outside the 100 × 100 region. The listener captured the drag and
    // still hears the move, but capture does not hold the region: it is left now and entered again
    // at (60, 50), with the button still down.
    desk.pointer(view, Kind::Move, {150, 50});
    desk.pointer(view, Kind::Move, {60, 50});
    EXPECT_EQ(log, (Lines{"enter region 1 (50,50)", "hover listener 1 (50,50)", "down listener 1 (50,50)",
                          "exit region 1 (150,50)", "move listener 1 (150,50)", "enter region 1 (60,50)",
                          "move listener 1 (60,50)"}));
}

TEST(Pointers, ARegionThatLeavesTheTreeIsNotToldAndOneThatComesIsEntered) {
    Desk desk;
    Lines log;
    auto with_inner = desk.app->new_entity<bool>([](Context<bool>&) { return true; });
    desk.show([&](BuildContext& cx, const std::shared_ptr<View>&) {
        return nested_regions(log, std::nullopt, std::nullopt, cx.read(with_inner));
    });
    ViewId view = desk.open_window();
    auto toggle = [&] {
        // `ASSERT_TRUE` returns from the function it stands in, which works here because the
        // lambda returns nothing. A failure leaves the lambda, not the test.
        ASSERT_TRUE(desk.app->update(with_inner, [](bool& on, Context<bool>& cx) {
            on = !on;
            cx.notify();
        }));
        desk.settle();
    };
    desk.pointer(view, Kind::Hover, {450, 300});
    // Drops the two enters written by the hover, so the checks below see only what the toggles
    // cause.
    log.clear();
    toggle();
    EXPECT_EQ(log, Lines{});  // the inner region went without an exit
    // The rebuild checks the regions again at the pointer's last position. The outer region was
    // there all along and is not entered a second time.
    toggle();
    EXPECT_EQ(log, (Lines{"enter inner 1 (50,50)"}));  // the pointer never moved, the region came
}

TEST(Pointers, TheInnermostRegionChoosesTheCursorAndOneWithoutLeavesIt) {
    Desk desk;
    Lines log;
    // The cursor is kept in an entity that the builder reads, so the test can change it later and
    // get a rebuild without moving the pointer.
    auto outer_cursor = desk.app->new_entity<SystemCursor>([](Context<SystemCursor>&) { return SystemCursor::Click; });
    desk.show([&](BuildContext& cx, const std::shared_ptr<View>&) {
        return nested_regions(log, cx.read(outer_cursor), std::nullopt);
    });
    ViewId view = desk.open_window();
    // Reads the cursor the window shows for device 1, the one `desk.pointer` uses unless told
    // otherwise.
    auto cursor = [&] { return desk.desktop.window(view)->cursors.at(1); };

    desk.pointer(view, Kind::Hover, {10, 10});
    EXPECT_EQ(cursor(), SystemCursor::Basic);  // over no region
    desk.pointer(view, Kind::Hover, {300, 150});
    EXPECT_EQ(cursor(), SystemCursor::Click);

    // Inside the inner region the cursor is someone else's: what they set stays.
    desk.pointer(view, Kind::Hover, {450, 300});
    // Sets the cursor past the regions, straight on the view's host, as the content of the inner
    // region might do.
    desk.app->platform()->view(view)->host().activate_system_cursor(1, SystemCursor::Wait);
    // The pointer moves but stays in the inner region, which names no cursor. Falling back to the
    // outer region's `Click` here would overwrite `Wait`.
    desk.pointer(view, Kind::Hover, {460, 310});
    EXPECT_EQ(cursor(), SystemCursor::Wait);
    // Back over the outer region alone, its own cursor applies again and replaces `Wait`.
    desk.pointer(view, Kind::Hover, {300, 150});
    EXPECT_EQ(cursor(), SystemCursor::Click);

    // The region's cursor changes with a rebuild, under a pointer that does not move.
    ASSERT_TRUE(desk.app->update(outer_cursor, [](SystemCursor& c, Context<SystemCursor>& cx) {
        // The pointer still rests at (300, 150) over the outer region, so the new cursor has to
        // come from the rebuild and not from an event.
        c = SystemCursor::Text;
        cx.notify();
    }));
    desk.settle();
    EXPECT_EQ(cursor(), SystemCursor::Text);
}

}  // namespace
}  // namespace ui
