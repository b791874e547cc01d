/*
 * Keeps a tree of elements in step with the widgets that describe it, and lays out and hit-tests
 * that tree. update_child() decides whether an element is kept, updated, replaced or removed,
 * through mount(), update() and unmount(). mark_needs_build() only queues an element; the
 * binding's pass later calls rebuild_if_dirty(). Entities read inside a ReadScope are observed,
 * and a change in one leads back to mark_needs_build().
 */
#include "element.h"

#include <algorithm>

#include "binding.h"
#include "view_elements.h"

namespace ui {

namespace {
// An element, with any state it holds, passes to a new widget only if exact type and key both
// agree.
bool can_update(const Widget& old, const Widget& fresh) { return typeid(old) == typeid(fresh) && old.key() == fresh.key(); }
}  // namespace

// --- BuildContext ---

App& Element::app() const { return binding_->app(); }

const HardwareKeyboard& Element::hardware_keyboard() const { return binding_->keyboard(); }

std::optional<ViewId> Element::view_id() const {
    const ViewElement* view = enclosing_view();
    if (view == nullptr) return std::nullopt;
    return view->view()->id();
}

// This is the size from the last layout, which can lag behind a rebuild until the pass lays the
// view out again.
std::optional<Size> Element::size() const {
    if (!mounted_ || !laid_out_) return std::nullopt;
    return size_;
}

std::optional<Transform> Element::transform_to_root() const {
    auto origin = origin_in_view();
    if (!origin) return std::nullopt;
    Transform transform;
    transform.m[12] = origin->x;  // column-major: the translation is the last column
    transform.m[13] = origin->y;
    return transform;
}

// --- The tree ---

void Element::mount(Element* parent, WidgetBinding& binding, AnyWidget widget) {
    // The links and the depth are set before first_build(), because children mounted there take
    // their depth from this one and look up through parent_.
    parent_ = parent;
    binding_ = &binding;
    depth_ = parent != nullptr ? parent->depth_ + 1 : 0;
    widget_ = std::move(widget);
    mounted_ = true;
    binding.tree_changed(*this);
    first_build();
}

void Element::update(AnyWidget widget) {
    // The old widget is kept until updated() returns, since that compares it with the new one.
    auto old = std::exchange(widget_, std::move(widget));
    updated(old);
    binding_->tree_changed(*this);
}

void Element::unmount() {
    if (!mounted_) return;
    // Children go first, so their clean-up still finds this element in place. A second unmount()
    // does nothing.
    visit_children([](Element& child) { child.unmount(); });
    before_unmount();
    // Dropping the reads drops their subscriptions, so entities stop asking this element to build.
    previous_reads_.clear();
    build_reads_.clear();
    kept_reads_.clear();
    mounted_ = false;
    dirty_ = false;
    laid_out_ = false;
    // Must come before parent_ is cleared: the view to lay out is found by climbing the parents.
    binding_->tree_changed(*this);
    parent_ = nullptr;
}

void Element::mark_needs_build() {
    // The dirty_ test keeps an element from being queued again while it waits for its build.
    if (!mounted_ || dirty_) return;
    dirty_ = true;
    binding_->schedule(*this);
}

void Element::rebuild_if_dirty() {
    if (!mounted_ || !dirty_) return;
    perform_rebuild();
    binding_->tree_changed(*this);
}

ViewElement* Element::enclosing_view() const {
    // The search starts at the element itself, so a view element finds itself.
    for (const Element* e = this; e != nullptr; e = e->parent_) {
        if (e->is_view()) return static_cast<ViewElement*>(const_cast<Element*>(e));
    }
    return nullptr;
}

std::shared_ptr<Element> Element::update_child(const std::shared_ptr<Element>& child, const AnyWidget& widget) {
    if (!widget) {
        if (child) child->unmount();
        return nullptr;
    }
    if (child) {
        // The very same widget object means there is nothing new to pass down, so the whole
        // subtree is left alone. Elements in it that are dirty are in the binding's queue anyway.
        if (child->widget_ == widget) return child;
        if (can_update(*child->widget_, *widget)) {
            child->update(widget);
            return child;
        }
        child->unmount();
    }
    auto fresh = widget->create_element();
    fresh->mount(this, *binding_, widget);
    return fresh;
}

// Pairs old elements with new widgets before touching either. Keyed widgets find their element at
// any position; unkeyed ones are paired in order. Null widgets are passed over, so the result can
// be shorter than `widgets`.
std::vector<std::shared_ptr<Element>> Element::update_children(const std::vector<std::shared_ptr<Element>>& old,
                                                               const std::vector<AnyWidget>& widgets) {
    std::vector<bool> taken(old.size(), false);
    std::vector<std::shared_ptr<Element>> matched(widgets.size());
    std::size_t next_unkeyed = 0;
    for (std::size_t i = 0; i < widgets.size(); ++i) {
        const auto& widget = widgets[i];
        if (!widget) continue;
        if (widget->key()) {
            for (std::size_t j = 0; j < old.size(); ++j) {
                if (!taken[j] && can_update(*old[j]->widget_, *widget)) {
                    taken[j] = true;
                    matched[i] = old[j];
                    break;
                }
            }
            continue;
        }
        while (next_unkeyed < old.size() && (taken[next_unkeyed] || old[next_unkeyed]->widget_->key())) ++next_unkeyed;
        // On a mismatch next_unkeyed stays where it is. Old unkeyed types A, B against new B, B:
        // both new widgets are compared with A, so neither is matched, and A and the old B are
        // unmounted.
        if (next_unkeyed < old.size() && can_update(*old[next_unkeyed]->widget_, *widget)) {
            taken[next_unkeyed] = true;
            matched[i] = old[next_unkeyed++];
        }
    }
    // What is left over goes before anything new comes, as a replaced child does.
    for (std::size_t j = 0; j < old.size(); ++j) {
        if (!taken[j]) old[j]->unmount();
    }
    std::vector<std::shared_ptr<Element>> children;
    children.reserve(widgets.size());
    for (std::size_t i = 0; i < widgets.size(); ++i) {
        // A matched element is updated in place; a null match makes update_child() create a new
        // one.
        if (widgets[i]) children.push_back(update_child(matched[i], widgets[i]));
    }
    return children;
}

// --- Dependencies ---

Element::ReadScope::ReadScope(Element& element, Reading reading)
    : element_(element), was_(element.reading_), build_(reading == Reading::Build) {
    // The last build's reads are set aside for depend_on_entity() to take over. If that build read
    // X and Y and this one reads only X, X keeps its subscription and Y's ends with the scope.
    if (build_) element.previous_reads_ = std::exchange(element.build_reads_, {});
    element.reading_ = reading;
}

Element::ReadScope::~ReadScope() {
    if (build_) element_.previous_reads_.clear();  // no longer read: no longer observed
    // Scopes can nest, so the outer one's mode is restored rather than None.
    element_.reading_ = was_;
}

void Element::depend_on_entity(EntityId id, std::optional<std::uint64_t> part,
                               const std::function<Subscription(std::function<void()>)>& observe) {
    // A read outside a scope, or on an unmounted element, is not observed.
    if (reading_ == Reading::None || !mounted_) return;
    EntityRead read{id, part};
    auto find = [read](EntityReads& reads) {
        return std::find_if(reads.begin(), reads.end(), [read](const auto& r) { return r.first == read; });
    };
    if (find(kept_reads_) != kept_reads_.end() || find(build_reads_) != build_reads_.end()) return;
    // Build reads last until a build no longer repeats them; lifecycle reads stay until unmount,
    // because init_state() does not run again to renew them.
    auto& into = reading_ == Reading::Build ? build_reads_ : kept_reads_;
    if (auto before = find(previous_reads_); before != previous_reads_.end()) {
        into.push_back(std::move(*before));
        previous_reads_.erase(before);
        return;
    }
    // The element owns this subscription, so the callback refers to it weakly rather than keeping
    // it alive.
    into.emplace_back(read, observe([weak = weak_from_this()] {
                          if (auto element = weak.lock()) element->mark_needs_build();
                      }));
}

// Finds the nearest ancestor whose widget has exactly this type; a derived type does not match.
// The asking element is registered for changes. The pointer belongs to the ancestor, so it should
// not be kept past that widget.
const Widget* Element::depend_on_inherited(std::type_index type) {
    for (Element* e = parent_; e != nullptr; e = e->parent_) {
        auto* inherited = dynamic_cast<InheritedElement*>(e);
        const Widget& widget = *e->widget_;
        if (inherited != nullptr && std::type_index(typeid(widget)) == type) {
            inherited->add_dependent(*this);
            return e->widget_.get();
        }
    }
    return nullptr;
}

// --- Layout and hit testing ---

Size Element::layout(const BoxConstraints& constraints) {
    size_ = perform_layout(constraints);
    laid_out_ = true;
    return size_;
}

// By default every child gets the same constraints and sits at the origin, and the first child
// sets the size. Without children the smallest allowed size is used.
Size Element::perform_layout(const BoxConstraints& constraints) {
    std::optional<Size> first;
    visit_children([&](Element& child) {
        Size size = child.layout(constraints);
        place(child, {0, 0});
        if (!first) first = size;
    });
    return first.value_or(constraints.smallest());
}

// Adds up offsets below the view: (10, 5) inside a parent at (20, 0) gives (30, 5). There is no
// answer if a step on the way is not laid out or no view is found.
std::optional<Point> Element::origin_in_view() const {
    Point origin;
    for (const Element* e = this; e != nullptr; e = e->parent_) {
        if (!e->mounted_ || !e->laid_out_) return std::nullopt;
        if (e->is_view()) return origin;
        origin.x += e->offset_.x;
        origin.y += e->offset_.y;
    }
    return std::nullopt;
}

// The right and bottom edges are outside: a width of 100 takes in x = 0 but not x = 100, so two
// neighbours never both claim their shared edge.
bool Element::contains(Point position) const {
    return laid_out_ && position.x >= 0 && position.y >= 0 && position.x < size_.width && position.y < size_.height;
}

bool Element::hit_test(HitTestResult& result, Point position, Point origin) {
    return contains(position) && hit_test_children(result, position, origin);
}

bool Element::hit_test_children(HitTestResult& result, Point position, Point origin) {
    auto all = children();
    // Later children are asked first and the first hit ends the search, so the later of two
    // overlapping children wins.
    for (auto child = all.rbegin(); child != all.rend(); ++child) {
        // The position becomes relative to the child while the origin moves out to it: position
        // (12, 8) and offset (10, 5) give (2, 3), and origin (0, 0) becomes (10, 5).
        Point offset = (*child)->offset_;
        if ((*child)->hit_test(result, {position.x - offset.x, position.y - offset.y},
                               {origin.x + offset.x, origin.y + offset.y})) {
            return true;
        }
    }
    return false;
}

bool Element::hit_test_with(HitTestBehavior behavior, HitTestResult& result, Point position, Point origin) {
    if (!contains(position)) return false;
    bool hit = hit_test_children(result, position, origin) || behavior == HitTestBehavior::Opaque;
    // Translucent records the element yet returns false when no child was hit, so siblings behind
    // it are still asked. Children add themselves first, so the result runs from the deepest
    // outwards.
    if (hit || behavior == HitTestBehavior::Translucent) result.push_back({weak_from_this(), origin});
    return hit;
}

// --- Components ---

void ComponentElement::build_child() {
    AnyWidget built;
    {
        // The scope closes before the child is updated: only what build() itself reads belongs to
        // this build.
        ReadScope reading(*this, Reading::Build);
        built = build();
    }
    // What asked for a build before now is answered by this one; what the children's updates ask
    // for is not.
    forget_dirty();
    child_ = update_child(child_, built);
}

void StatefulElement::first_build() {
    const auto& widget = static_cast<const StatefulWidget&>(*this->widget());
    state_ = widget.create_state();
    // Linked before init_state(), since context() is fatal without an element.
    state_->element_ = this;
    state_->widget_ = std::static_pointer_cast<const StatefulWidget>(this->widget());
    {
        ReadScope reading(*this, Reading::Lifecycle);
        state_->init_state();
        state_->did_change_dependencies();
    }
    build_child();
}

void StatefulElement::updated(const AnyWidget& old) {
    // The state already holds the new widget when did_update_base() hands it the old one.
    state_->widget_ = std::static_pointer_cast<const StatefulWidget>(widget());
    {
        ReadScope reading(*this, Reading::Lifecycle);
        state_->did_update_base(static_cast<const StatefulWidget&>(*old));
    }
    build_with_dependencies();
}

void StatefulElement::perform_rebuild() { build_with_dependencies(); }

void StatefulElement::did_change_dependency() {
    // Only noted here; the state is told just before its next build, so several changes until then
    // make one call.
    dependencies_changed_ = true;
    mark_needs_build();
}

void StatefulElement::build_with_dependencies() {
    if (std::exchange(dependencies_changed_, false)) {
        ReadScope reading(*this, Reading::Lifecycle);
        state_->did_change_dependencies();
    }
    build_child();
}

void StatefulElement::before_unmount() {
    // dispose() runs while the state can still use its context; after that the link is cut for
    // anyone still holding the state.
    state_->dispose();
    state_->element_ = nullptr;
    state_.reset();
    ComponentElement::before_unmount();
}

void InheritedElement::add_dependent(Element& dependent) {
    std::erase_if(dependents_, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : dependents_) {
        // One entry per element is enough, however often its builds ask.
        if (weak.lock().get() == &dependent) return;
    }
    dependents_.push_back(dependent.weak_from_this());
}

void InheritedElement::updated(const AnyWidget& old) {
    if (static_cast<const InheritedWidget&>(*widget()).update_should_notify(static_cast<const InheritedWidget&>(*old))) {
        // Works on a copy, so the list may change while dependents are told. They are told before
        // the new child goes down the tree, so those that this update reaches run
        // did_change_dependencies() in that same build.
        auto dependents = dependents_;
        for (const auto& weak : dependents) {
            if (auto dependent = weak.lock(); dependent && dependent->mounted()) dependent->did_change_dependency();
        }
    }
    ProxyElement::updated(old);
}

// --- Widgets and states ---

std::shared_ptr<Element> StatelessWidget::create_element() const { return std::make_shared<StatelessElement>(); }
std::shared_ptr<Element> StatefulWidget::create_element() const { return std::make_shared<StatefulElement>(); }
std::shared_ptr<Element> InheritedWidget::create_element() const { return std::make_shared<InheritedElement>(); }

BuildContext& StateBase::context() const {
    if (element_ == nullptr) detail::fatal("a state's context was used after the state left the tree");
    return *element_;
}

bool StateBase::mounted() const { return element_ != nullptr && element_->mounted(); }

// Unlike context(), this does nothing after the state has left, so a late callback may still call
// it.
void StateBase::mark_needs_build() {
    if (element_ != nullptr) element_->mark_needs_build();
}

}  // namespace ui
