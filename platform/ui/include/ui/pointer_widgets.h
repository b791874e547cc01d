#pragma once

// Widgets that hear the pointer.
//
// A pointer listener is told of the pointer events that hit it: a down (and a pan/zoom start)
// hit-tests the view and the pointer's later moves, up or cancel (updates and end) go to what it
// hit, wherever the pointer has gone since; hovers and signals (scroll, scroll inertia cancel,
// scale) go to what is under the pointer. Every widget hit is told, innermost first.
//
// A mouse region is told when a pointer other than a touch enters and leaves it (enter and exit
// alternate per device), and chooses the system cursor over it: the innermost region under the
// pointer decides; a region without a cursor leaves it to someone else (the framework sets none),
// and where no region is, the cursor is the basic arrow. A region that leaves the tree is not told
// of its exit.

#include <functional>
#include <memory>
#include <optional>

#include "ui/layout.h"
#include "ui/pointer.h"
#include "ui/view.h"
#include "ui/widget.h"

namespace ui {

// A pointer event as a widget gets it: the platform's event (positions in the view) and its
// positions in the widget's own coordinates.
struct LocalPointerEvent : PointerEvent {
    Point local_position;
    Point local_pan;  // pan/zoom updates
    friend bool operator==(const LocalPointerEvent&, const LocalPointerEvent&) = default;
};

using PointerCallback = std::function<void(const LocalPointerEvent&)>;

class PointerListener final : public Widget {
public:
    struct Props {
        Key key{};
        PointerCallback on_pointer_down{};
        PointerCallback on_pointer_move{};
        PointerCallback on_pointer_up{};
        PointerCallback on_pointer_hover{};
        PointerCallback on_pointer_cancel{};
        // Scroll, scroll inertia cancel and scale (the event's kind tells which).
        PointerCallback on_pointer_signal{};
        PointerCallback on_pointer_pan_zoom_start{};
        PointerCallback on_pointer_pan_zoom_update{};
        PointerCallback on_pointer_pan_zoom_end{};
        HitTestBehavior behavior = HitTestBehavior::DeferToChild;
        AnyWidget child{};
    };
    explicit PointerListener(Props props) : Widget(props.key), props_(std::move(props)) {}
    static AnyWidget make(Props props) { return std::make_shared<PointerListener>(std::move(props)); }
    [[nodiscard]] const Props& props() const { return props_; }
    [[nodiscard]] std::shared_ptr<Element> create_element() const override;

private:
    Props props_;
};

class MouseRegion final : public Widget {
public:
    struct Props {
        Key key{};
        // The system cursor over the region; none leaves the cursor to someone else.
        std::optional<SystemCursor> cursor{};
        PointerCallback on_enter{};
        PointerCallback on_exit{};
        // Opaque without a child, DeferToChild with one, unless given.
        std::optional<HitTestBehavior> behavior{};
        AnyWidget child{};
    };
    explicit MouseRegion(Props props) : Widget(props.key), props_(std::move(props)) {}
    static AnyWidget make(Props props) { return std::make_shared<MouseRegion>(std::move(props)); }
    [[nodiscard]] const Props& props() const { return props_; }
    [[nodiscard]] std::shared_ptr<Element> create_element() const override;

private:
    Props props_;
};

}  // namespace ui
