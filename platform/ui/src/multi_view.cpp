// The multi-view root: a tree per platform view, each in its window scope.

#include "ui/multi_view.h"

#include "binding.h"
#include "view_elements.h"

namespace ui {

namespace {

// What the window builder makes of one view.
class ViewContent final : public StatelessWidget {
public:
    ViewContent(MultiViewApp::WindowBuilder builder, std::shared_ptr<View> view)
        : builder_(std::move(builder)), view_(std::move(view)) {}
    // Without a builder the view's content is a null widget.
    AnyWidget build(BuildContext& cx) const override { return builder_ ? builder_(cx, view_) : nullptr; }

private:
    MultiViewApp::WindowBuilder builder_;
    std::shared_ptr<View> view_;
};

// The root of one view's tree.
class ViewWidget final : public Widget {
public:
    ViewWidget(std::shared_ptr<View> view, AnyWidget content)
        : Widget(Key::value(view->id())), view_(std::move(view)), content_(std::move(content)) {}
    [[nodiscard]] const std::shared_ptr<View>& view() const { return view_; }
    [[nodiscard]] const AnyWidget& content() const { return content_; }
    [[nodiscard]] std::shared_ptr<Element> create_element() const override { return std::make_shared<ViewElement>(); }

private:
    std::shared_ptr<View> view_;
    AnyWidget content_;
};

}  // namespace

std::shared_ptr<Element> MultiViewApp::create_element() const { return std::make_shared<MultiViewAppElement>(); }

// --- The root ---

void MultiViewAppElement::first_build() {
    binding().watch_views(*this);
    build_views();
}

void MultiViewAppElement::updated(const AnyWidget&) {
    build_views();  // a new builder builds every view again
}

void MultiViewAppElement::perform_rebuild() {
    // Cleared before the work, so a view that comes or goes meanwhile can mark the element again.
    // The queue is swapped out for the same reason: new entries wait for the next rebuild.
    forget_dirty();
    // Replayed in order of arrival, so a view that came and went before the rebuild is added and
    // then removed. A null view stands for a departure.
    for (auto& [view, came] : std::exchange(pending_, {})) {
        if (came) {
            add_view(came);
        } else {
            remove_view(view);
        }
    }
}

void MultiViewAppElement::view_came(const std::shared_ptr<View>& view) {
    pending_.emplace_back(view->id(), view);
    mark_needs_build();
}

void MultiViewAppElement::view_went(ViewId view) {
    pending_.emplace_back(view, nullptr);
    mark_needs_build();
}

void MultiViewAppElement::build_views() {
    // The binding's list is the full current state, so queued arrivals and departures are already
    // covered by it.
    pending_.clear();
    std::unordered_map<ViewId, std::uint64_t> now;
    for (const auto& [arrival, view] : binding().views()) now.emplace(view->id(), 0);
    // Collected first, because remove_view() erases from the map being walked here.
    std::vector<ViewId> gone;
    for (const auto& [view, order] : order_of_) {
        if (!now.contains(view)) gone.push_back(view);
    }
    for (ViewId view : gone) remove_view(view);
    for (const auto& [arrival, view] : binding().views()) add_view(view);
}

void MultiViewAppElement::add_view(const std::shared_ptr<View>& view) {
    const auto& props = static_cast<const MultiViewApp&>(*widget()).props();
    auto widget = std::make_shared<ViewWidget>(view, std::make_shared<ViewContent>(props.window_builder, view));
    // A view already shown keeps its element and order number; only its widget is replaced. This
    // also makes adding a view twice harmless to the order.
    if (auto kept = order_of_.find(view->id()); kept != order_of_.end()) {
        auto& child = children_.at(kept->second);
        child = update_child(child, widget);
        return;
    }
    // Numbers only grow, so a view that leaves and returns under the same id goes behind those
    // already there.
    auto order = next_order_++;
    order_of_.emplace(view->id(), order);
    children_.emplace(order, update_child(nullptr, widget));
}

void MultiViewAppElement::remove_view(ViewId view) {
    auto found = order_of_.find(view);
    if (found == order_of_.end()) return;
    auto child = children_.find(found->second);
    // Both maps forget the view before the element unmounts, so code that runs during the unmount
    // does not find it here. The local handle keeps the element alive until then.
    auto element = std::move(child->second);
    children_.erase(child);
    order_of_.erase(found);
    if (element) element->unmount();
}

bool MultiViewAppElement::close_requested(ViewId view) {
    auto handler = static_cast<const MultiViewApp&>(*widget()).props().on_close_request;
    // Without a handler the answer is false.
    return handler && handler(app(), view);
}

// --- A view's root ---

void ViewElement::first_build() {
    view_ = static_cast<const ViewWidget&>(*widget()).view();
    // Read before build_scope(), which hands window_ down to the content.
    window_ = read_window();
    binding().register_view(*this);
    build_scope();
}

void ViewElement::updated(const AnyWidget&) {
    view_ = static_cast<const ViewWidget&>(*widget()).view();
    window_ = read_window();
    build_scope();
}

void ViewElement::perform_rebuild() {
    forget_dirty();
    build_scope();
}

void ViewElement::before_unmount() {
    // Unregistered while the view's child is still held; the base class lets go of it afterwards.
    binding().unregister_view(*this);
    SingleChildElement::before_unmount();
}

void ViewElement::window_changed() {
    // The count travels in the scope data, so two reads differ even when the frame and every flag
    // are the same. The scope itself is built again later, in perform_rebuild().
    ++changes_;
    window_ = read_window();
    mark_needs_build();
}

WindowScopeData ViewElement::read_window() const {
    WindowScopeData data;
    data.view = view_;
    data.changes = changes_;
    // A view without a window leaves the frame and the flags at their defaults.
    if (auto window = view_->window()) {
        data.frame = window->frame();
        data.minimized = window->is_minimized();
        data.occluded = window->is_occluded();
        data.maximized = window->is_maximized();
        data.fullscreen = window->is_fullscreen();
    }
    return data;
}

void ViewElement::build_scope() {
    const auto& content = static_cast<const ViewWidget&>(*widget()).content();
    // The scope widget is new each time, but the content inside is the same object until the view
    // gets a new ViewWidget.
    child_ = update_child(child_, std::make_shared<WindowScope>(window_, content));
}

void ViewElement::lay_out_view() {
    auto metrics = view_->metrics();
    // Layout works in logical units: 3000 by 2000 physical pixels at a ratio of 2 give 1500 by
    // 1000. A ratio of zero or less counts as 1, which avoids dividing by zero. The constraints
    // are tight, so the root fills the view exactly.
    double ratio = metrics.device_pixel_ratio > 0 ? metrics.device_pixel_ratio : 1;
    layout(BoxConstraints::tight({metrics.physical_size.width / ratio, metrics.physical_size.height / ratio}));
}

// --- Mounting ---

void mount_root_widget(App& app, AnyWidget root) {
    auto binding = std::make_shared<WidgetBinding>(app);
    app.set_input_router(binding);  // the tree before, if any, leaves before this one is built
    binding->start(std::move(root));
}

}  // namespace ui
