#pragma once

// Elements: the live tree behind the widgets. Each element holds its widget, its children, what
// it depends on (entities it read, inherited widgets it looked up) and the result of its last
// layout. Parents own their children; a child knows its parent only while both are mounted.
// Elements are shared so that routing and callbacks can hold them weakly: a weak handle whose
// element has left the tree finds it unmounted and does nothing with it.

#include <functional>
#include <memory>
#include <optional>
#include <typeindex>
#include <utility>
#include <vector>

#include "ui/layout.h"
#include "ui/widget.h"

namespace ui {

class WidgetBinding;
class ViewElement;
class InheritedElement;

// A widget that a pointer hit, with the place of its origin in the view at the time.
struct HitEntry {
    std::weak_ptr<Element> target;
    Point origin;
};
// Innermost first.
using HitTestResult = std::vector<HitEntry>;

class Element : public BuildContext, public std::enable_shared_from_this<Element> {
public:
    Element() = default;
    ~Element() override = default;

    // --- BuildContext ---
    [[nodiscard]] App& app() const override;
    [[nodiscard]] bool mounted() const override { return mounted_; }
    [[nodiscard]] std::optional<ViewId> view_id() const override;
    [[nodiscard]] std::optional<Size> size() const override;
    [[nodiscard]] std::optional<Transform> transform_to_root() const override;
    [[nodiscard]] std::weak_ptr<BuildContext> weak() override { return weak_from_this(); }
    [[nodiscard]] const HardwareKeyboard& hardware_keyboard() const override;

    // --- The tree ---
    [[nodiscard]] const AnyWidget& widget() const { return widget_; }
    [[nodiscard]] Element* parent() const { return parent_; }
    [[nodiscard]] int depth() const { return depth_; }
    [[nodiscard]] WidgetBinding& binding() const { return *binding_; }

    void mount(Element* parent, WidgetBinding& binding, AnyWidget widget);
    // A new widget of the same type and key takes the old one's place.
    void update(AnyWidget widget);
    // Leaves the tree, after every descendant has.
    void unmount();
    void mark_needs_build();
    void rebuild_if_dirty();
    [[nodiscard]] bool dirty() const { return dirty_; }
    // The element is built (or the pass gave up on it): what asked for it is answered.
    void forget_dirty() { dirty_ = false; }
    // An inherited widget this element looked up has changed.
    virtual void did_change_dependency() { mark_needs_build(); }

    virtual void visit_children(const std::function<void(Element&)>& visit) { (void)visit; }
    [[nodiscard]] virtual bool is_view() const { return false; }
    // The view root whose tree holds this element (itself, for a view root).
    [[nodiscard]] ViewElement* enclosing_view() const;

    // --- Layout and hit testing ---
    Size layout(const BoxConstraints& constraints);
    [[nodiscard]] bool laid_out() const { return laid_out_; }
    [[nodiscard]] Size laid_out_size() const { return size_; }
    // Where the element's origin lies in its view; nothing unless it and its ancestors up to
    // the view are laid out.
    [[nodiscard]] std::optional<Point> origin_in_view() const;
    // Adds the targets hit at `position` (in this element's coordinates; `origin` is this
    // element's origin in the view) to `result`, innermost first; true when something was hit.
    virtual bool hit_test(HitTestResult& result, Point position, Point origin);

protected:
    virtual void first_build() {}
    virtual void updated(const AnyWidget& old) { (void)old; }
    // Runs after the descendants have left, while the element is still mounted.
    virtual void before_unmount() {}
    virtual void perform_rebuild() {}
    // Lays the children out over each other at the origin; the element takes the first one's
    // size, or the smallest size without children.
    virtual Size perform_layout(const BoxConstraints& constraints);

    [[nodiscard]] bool contains(Point position) const;
    [[nodiscard]] std::vector<Element*> children() {
        std::vector<Element*> all;
        visit_children([&](Element& child) { all.push_back(&child); });
        return all;
    }
    // Tries the children, the last (topmost) first, and stops at the first that is hit.
    bool hit_test_children(HitTestResult& result, Point position, Point origin);
    // Hit-testing for widgets that are targets themselves.
    bool hit_test_with(HitTestBehavior behavior, HitTestResult& result, Point position, Point origin);
    static void place(Element& child, Point offset) { child.offset_ = offset; }

    std::shared_ptr<Element> update_child(const std::shared_ptr<Element>& child, const AnyWidget& widget);
    // Keyed children are matched by key, the others in order; those left over leave the tree.
    std::vector<std::shared_ptr<Element>> update_children(const std::vector<std::shared_ptr<Element>>& old,
                                                          const std::vector<AnyWidget>& widgets);

    // While one is open, entities read through this element become its dependencies: those read
    // in a build are dropped when a later build no longer reads them, the others stay.
    enum class Reading { None, Build, Lifecycle };
    class ReadScope {
    public:
        ReadScope(Element& element, Reading reading);
        ~ReadScope();
        ReadScope(const ReadScope&) = delete;
        ReadScope& operator=(const ReadScope&) = delete;

    private:
        Element& element_;
        Reading was_;
        bool build_;
    };

    void depend_on_entity(EntityId id, std::optional<std::uint64_t> part,
                          const std::function<Subscription(std::function<void()> changed)>& observe) override;
    const Widget* depend_on_inherited(std::type_index type) override;

private:
    // An entity read whole (no part) or one part of it.
    struct EntityRead {
        EntityId id;
        std::optional<std::uint64_t> part;
        friend bool operator==(const EntityRead&, const EntityRead&) = default;
    };
    using EntityReads = std::vector<std::pair<EntityRead, Subscription>>;

    AnyWidget widget_;
    Element* parent_ = nullptr;
    WidgetBinding* binding_ = nullptr;
    int depth_ = 0;
    bool mounted_ = false;
    bool dirty_ = false;
    bool laid_out_ = false;
    Size size_;
    Point offset_;
    Reading reading_ = Reading::None;
    EntityReads build_reads_;
    EntityReads previous_reads_;
    EntityReads kept_reads_;
};

class SingleChildElement : public Element {
public:
    void visit_children(const std::function<void(Element&)>& visit) override {
        if (child_) visit(*child_);
    }

protected:
    void before_unmount() override { child_.reset(); }
    std::shared_ptr<Element> child_;
};

// An element whose child comes from a build.
class ComponentElement : public SingleChildElement {
protected:
    [[nodiscard]] virtual AnyWidget build() = 0;
    void first_build() override { build_child(); }
    void updated(const AnyWidget&) override { build_child(); }
    void perform_rebuild() override { build_child(); }
    void build_child();
};

// An element whose child is given by its widget.
class ProxyElement : public SingleChildElement {
protected:
    [[nodiscard]] virtual const AnyWidget& child_widget() const = 0;
    void first_build() override { child_ = update_child(nullptr, child_widget()); }
    void updated(const AnyWidget&) override { child_ = update_child(child_, child_widget()); }
};

class StatelessElement final : public ComponentElement {
protected:
    AnyWidget build() override { return static_cast<const StatelessWidget&>(*widget()).build(*this); }
};

class StatefulElement final : public ComponentElement {
public:
    void did_change_dependency() override;

protected:
    AnyWidget build() override { return state_->build(*this); }
    void first_build() override;
    void updated(const AnyWidget& old) override;
    void perform_rebuild() override;
    void before_unmount() override;

private:
    void build_with_dependencies();
    std::unique_ptr<StateBase> state_;
    bool dependencies_changed_ = false;
};

class InheritedElement final : public ProxyElement {
public:
    void add_dependent(Element& dependent);

protected:
    const AnyWidget& child_widget() const override { return static_cast<const InheritedWidget&>(*widget()).child(); }
    void updated(const AnyWidget& old) override;

private:
    std::vector<std::weak_ptr<Element>> dependents_;
};

}  // namespace ui
