#pragma once

// The widgets that lay out and show: a stack of children, a box of a given size, a view of a
// composition layer, and a region that carries a system overlay style. Each is made from its
// props: `ui::Stack::make({.children = {...}, .fit = ui::StackFit::Expand})`.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ui/events.h"
#include "ui/layers.h"
#include "ui/layout.h"
#include "ui/widget.h"

namespace ui {

// Children laid over each other, the first at the bottom. The stack is as large as its biggest
// child (loose fit) or as large as it may be (expand fit, which forces every child to that size);
// each child sits where the alignment puts it. Pointers hit the topmost child under them.
class Stack final : public Widget {
public:
    struct Props {
        Key key{};
        std::vector<AnyWidget> children{};
        Alignment alignment = Alignment::top_left();
        StackFit fit = StackFit::Loose;
        Clip clip = Clip::HardEdge;
    };
    explicit Stack(Props props) : Widget(props.key), props_(std::move(props)) {}
    static AnyWidget make(Props props) { return std::make_shared<Stack>(std::move(props)); }
    [[nodiscard]] const Props& props() const { return props_; }
    [[nodiscard]] std::shared_ptr<Element> create_element() const override;

private:
    Props props_;
};

// A box of the given width and height, each kept within what its parent allows: an infinite one
// takes all the room it is given, an absent one leaves that dimension to the child (or 0).
class SizedBox final : public Widget {
public:
    struct Props {
        Key key{};
        std::optional<double> width{};
        std::optional<double> height{};
        AnyWidget child{};
    };
    explicit SizedBox(Props props) : Widget(props.key), props_(std::move(props)) {}
    static AnyWidget make(Props props) { return std::make_shared<SizedBox>(std::move(props)); }
    // A box that takes all the room it is given.
    static AnyWidget expand(AnyWidget child = nullptr) { return make({{}, infinity, infinity, std::move(child)}); }
    [[nodiscard]] const Props& props() const { return props_; }
    [[nodiscard]] std::shared_ptr<Element> create_element() const override;

private:
    Props props_;
};

// Shows a composition layer (whatever the compositor presents in it) over all the room it is
// given. Pointers over it hit it.
class CompositionLayerView final : public Widget {
public:
    struct Props {
        Key key{};
        std::shared_ptr<CompositionLayer> layer{};
    };
    explicit CompositionLayerView(Props props) : Widget(props.key), props_(std::move(props)) {}
    static AnyWidget make(Props props) { return std::make_shared<CompositionLayerView>(std::move(props)); }
    [[nodiscard]] const Props& props() const { return props_; }
    [[nodiscard]] std::shared_ptr<Element> create_element() const override;

private:
    Props props_;
};

// How the system should draw its bars over a region: the bars' colours (0xAARRGGBB), the
// brightness of the bars and of their icons, and whether the system keeps them readable. An
// absent field is left to the system.
struct SystemOverlayStyle {
    std::optional<std::uint32_t> status_bar_color{};
    std::optional<Brightness> status_bar_brightness{};
    std::optional<Brightness> status_bar_icon_brightness{};
    std::optional<bool> system_status_bar_contrast_enforced{};
    std::optional<std::uint32_t> system_navigation_bar_color{};
    std::optional<std::uint32_t> system_navigation_bar_divider_color{};
    std::optional<Brightness> system_navigation_bar_icon_brightness{};
    std::optional<bool> system_navigation_bar_contrast_enforced{};
    friend bool operator==(const SystemOverlayStyle&, const SystemOverlayStyle&) = default;
};

// Marks the area of its child with a system overlay style, for the platform's system bars.
class AnnotatedRegion final : public Widget {
public:
    struct Props {
        Key key{};
        SystemOverlayStyle value{};
        AnyWidget child{};
    };
    explicit AnnotatedRegion(Props props) : Widget(props.key), props_(std::move(props)) {}
    static AnyWidget make(Props props) { return std::make_shared<AnnotatedRegion>(std::move(props)); }
    [[nodiscard]] const Props& props() const { return props_; }
    [[nodiscard]] std::shared_ptr<Element> create_element() const override;

private:
    Props props_;
};

// What a view shows, as the last layout left it.

struct ShownLayer {
    std::shared_ptr<CompositionLayer> layer;
    Rect rect;  // in the view, logical points
};

// The composition layers that the view's widgets show, bottom first.
std::vector<ShownLayer> shown_layers(App& app, ViewId view);
// The style of the topmost annotated region at `point` of the view, if any.
std::optional<SystemOverlayStyle> overlay_style_at(App& app, ViewId view, Point point);

}  // namespace ui
