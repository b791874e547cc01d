// Stacks, sized boxes, composition-layer views and annotated regions, and what a view shows.

#include "ui/basic_widgets.h"

#include <algorithm>
#include <cmath>

#include "binding.h"
#include "view_elements.h"

namespace ui {

namespace {

// Lays every child out under the same constraints, settles its own size, and only then places the
// children, since the alignment works on the space each one leaves free.
class StackElement final : public Element {
public:
    void visit_children(const std::function<void(Element&)>& visit) override {
        for (auto& child : children_) visit(*child);
    }

protected:
    void first_build() override { children_ = update_children({}, props().children); }
    // The present elements are handed in along with the new widgets, so that those whose type and
    // key still match keep their state.
    void updated(const AnyWidget&) override { children_ = update_children(children_, props().children); }
    void before_unmount() override { children_.clear(); }

    Size perform_layout(const BoxConstraints& constraints) override {
        const auto& p = props();
        BoxConstraints given = p.fit == StackFit::Expand ? BoxConstraints::tight(constraints.biggest()) : constraints.loosen();
        // An expanded stack has its size from the start; a loose one starts at the minimum and
        // grows to the widest and the tallest child. From a zero minimum, children of 100x40 and
        // 60x80 make it 100x80.
        Size size = p.fit == StackFit::Expand ? constraints.biggest() : Size{constraints.min_width, constraints.min_height};
        std::vector<Size> sizes;
        for (auto& child : children_) {
            Size child_size = child->layout(given);
            sizes.push_back(child_size);
            if (p.fit == StackFit::Loose) {
                size.width = std::max(size.width, child_size.width);
                size.height = std::max(size.height, child_size.height);
            }
        }
        if (children_.empty() && p.fit == StackFit::Loose) {
            // With nothing in it a stack takes all it may, where that is finite.
            Size biggest = constraints.biggest();
            // Each axis is decided alone: with a maximum width of 300, an unbounded height and a
            // zero minimum the stack is 300x0.
            size = {std::isfinite(biggest.width) ? biggest.width : size.width,
                    std::isfinite(biggest.height) ? biggest.height : size.height};
        }
        // Has to come before the placing, because the offsets are worked out from the final size.
        // In the 100x80 case the second child leaves 40x0 for the alignment to share out.
        size = constraints.constrain(size);
        for (std::size_t i = 0; i < children_.size(); ++i) {
            place(*children_[i], p.alignment.along({size.width - sizes[i].width, size.height - sizes[i].height}));
        }
        return size;
    }

private:
    [[nodiscard]] const Stack::Props& props() const { return static_cast<const Stack&>(*widget()).props(); }
    std::vector<std::shared_ptr<Element>> children_;
};

class SizedBoxElement final : public ProxyElement {
protected:
    [[nodiscard]] const AnyWidget& child_widget() const override { return props().child; }

    Size perform_layout(const BoxConstraints& constraints) override {
        // The wanted width and height are fitted into the parent's constraints, so the parent has
        // the last word.
        auto inner = BoxConstraints::tight_for(props().width, props().height).enforce(constraints);
        if (child_) {
            Size size = child_->layout(inner);
            place(*child_, {0, 0});
            return size;
        }
        // Without a child the box takes the size nearest to zero that the combined constraints
        // allow.
        return inner.constrain({0, 0});
    }

private:
    [[nodiscard]] const SizedBox::Props& props() const { return static_cast<const SizedBox&>(*widget()).props(); }
};

}  // namespace

class CompositionLayerViewElement final : public Element {
public:
    [[nodiscard]] const std::shared_ptr<CompositionLayer>& layer() const {
        return static_cast<const CompositionLayerView&>(*widget()).props().layer;
    }
    // Answers for its own bounds only and adds nothing to the result.
    bool hit_test(HitTestResult&, Point position, Point) override { return contains(position); }

protected:
    // Fills each axis that has a finite maximum and falls back to the minimum on an unbounded one,
    // so the size never becomes infinite through the maximum.
    Size perform_layout(const BoxConstraints& constraints) override {
        Size biggest = constraints.biggest();
        Size smallest = constraints.smallest();
        return {std::isfinite(biggest.width) ? biggest.width : smallest.width,
                std::isfinite(biggest.height) ? biggest.height : smallest.height};
    }
};

// Takes no part in layout beyond what a proxy does; it carries a value that region_at finds by the
// element's type.
class AnnotatedRegionElement final : public ProxyElement {
public:
    [[nodiscard]] const SystemOverlayStyle& value() const { return props().value; }

protected:
    [[nodiscard]] const AnyWidget& child_widget() const override { return props().child; }

private:
    [[nodiscard]] const AnnotatedRegion::Props& props() const {
        return static_cast<const AnnotatedRegion&>(*widget()).props();
    }
};

std::shared_ptr<Element> Stack::create_element() const { return std::make_shared<StackElement>(); }
std::shared_ptr<Element> SizedBox::create_element() const { return std::make_shared<SizedBoxElement>(); }
std::shared_ptr<Element> CompositionLayerView::create_element() const {
    return std::make_shared<CompositionLayerViewElement>();
}
std::shared_ptr<Element> AnnotatedRegion::create_element() const { return std::make_shared<AnnotatedRegionElement>(); }

// --- What a view shows ---

namespace {

ViewElement* laid_out_view(App& app, ViewId view) {
    auto* binding = WidgetBinding::of(app);
    if (binding == nullptr) return nullptr;
    // Flushed before the lookup, so that the element and its layout are those after the pending
    // work. The pointer is borrowed from the tree and is meant for use right away.
    binding->flush();
    auto* element = binding->view_element(view);
    return element != nullptr && element->laid_out() ? element : nullptr;
}

// Lists a parent's layer before those of its children, and siblings in visiting order. Each origin
// comes from the child in view coordinates, so nothing is added up on the way down. An element
// that is not laid out, or a child without an origin, leaves out its whole subtree.
void collect_layers(Element& element, Point origin, std::vector<ShownLayer>& layers) {
    if (!element.laid_out()) return;
    if (auto* view = dynamic_cast<CompositionLayerViewElement*>(&element); view && view->layer()) {
        layers.push_back({view->layer(), {origin, element.laid_out_size()}});
    }
    element.visit_children([&](Element& child) {
        auto at = child.origin_in_view();
        if (at) collect_layers(child, *at, layers);
    });
}

// The topmost, innermost region at `position` (local to `element`).
const AnnotatedRegionElement* region_at(Element& element, Point position) {
    Size size = element.laid_out_size();
    // The right and bottom edges are outside: at a width of 100, x = 99.5 is in and x = 100 is
    // not. A child that reaches beyond its parent is not found there, because the parent turns the
    // point down first.
    if (!element.laid_out() || position.x < 0 || position.y < 0 || position.x >= size.width || position.y >= size.height) {
        return nullptr;
    }
    std::vector<Element*> children;
    element.visit_children([&](Element& child) { children.push_back(&child); });
    auto origin = element.origin_in_view().value_or(Point{});
    // Later children lie on top, so they are asked first. A child without a region at the point
    // does not hide its siblings; the search goes on below it.
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
        auto at = (*child)->origin_in_view();
        if (!at) continue;
        // Both origins are in view coordinates, so their difference is the child's offset in this
        // element. With the element at (10, 20), the child at (30, 20) and a position of (25, 5),
        // the point inside the child is (5, 5).
        Point inside{position.x - (at->x - origin.x), position.y - (at->y - origin.y)};
        if (const auto* found = region_at(**child, inside)) return found;
    }
    // Reached only when no child had a region, which lets the innermost one win. Any other kind of
    // element gives null here, and the caller tries the next sibling.
    return dynamic_cast<const AnnotatedRegionElement*>(&element);
}

}  // namespace

void collect_shown_layers(Element& view, std::vector<ShownLayer>& layers) { collect_layers(view, {0, 0}, layers); }

std::vector<ShownLayer> shown_layers(App& app, ViewId view) {
    std::vector<ShownLayer> layers;
    if (auto* element = laid_out_view(app, view)) collect_shown_layers(*element, layers);
    return layers;
}

// The point is in the view's coordinates. The style is returned by value, so it does not depend on
// the region staying in the tree; nothing is returned when the view is not laid out or no region
// lies at the point.
std::optional<SystemOverlayStyle> overlay_style_at(App& app, ViewId view, Point point) {
    auto* element = laid_out_view(app, view);
    const auto* region = element != nullptr ? region_at(*element, point) : nullptr;
    if (region == nullptr) return std::nullopt;
    return region->value();
}

}  // namespace ui
