#pragma once

// Widgets: immutable descriptions of part of a view's content. For every widget in place the
// framework keeps an element, the live node that holds its state and children, hears what it
// depends on, and is laid out and hit-tested. A widget rebuilt with one of the same type and key
// updates its element in place; any other widget replaces the element (and its state).
//
// A stateful widget's state lives through:
// - init_state, once, when it is inserted into the tree;
// - did_change_dependencies, right after init_state and again whenever an inherited widget that
//   it looked up (the window scope, say) changes;
// - build, whenever the widget must be built again (its parent rebuilt it, an entity it read
//   notified, it asked to be, or its dependencies changed);
// - did_update_widget, when its parent rebuilds it with a new widget of the same type and key;
// - dispose, once, when it leaves the tree, after everything below it has left.
// Builds run in passes on the main thread, never inside another callback: whatever asks for a
// rebuild meanwhile is collected and done in the next pass. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <typeindex>
#include <utility>

#include "ui/app.h"
#include "ui/entity.h"
#include "ui/geometry.h"
#include "ui/view.h"

namespace ui {

class Element;
class HardwareKeyboard;

// Tells widgets of one type apart among their siblings; a widget whose key differs from the
// one before gets a new element, and so a new state.
class Key {
public:
    Key() = default;  // no key
    // A key made of a value; keys of different value types never match.
    template <typename T>
    static Key value(T value) {
        Key key;
        key.value_ = std::make_shared<const Typed<T>>(std::move(value));
        return key;
    }
    explicit operator bool() const { return value_ != nullptr; }
    friend bool operator==(const Key& a, const Key& b) {
        if (!a.value_ || !b.value_) return !a.value_ && !b.value_;
        return a.value_->equals(*b.value_);
    }

private:
    struct Value {
        explicit Value(std::type_index type) : type(type) {}
        virtual ~Value() = default;
        [[nodiscard]] virtual bool equals(const Value& other) const = 0;
        std::type_index type;
    };
    template <typename T>
    struct Typed final : Value {
        explicit Typed(T value) : Value(typeid(T)), value(std::move(value)) {}
        [[nodiscard]] bool equals(const Value& other) const override {
            return other.type == type && static_cast<const Typed&>(other).value == value;
        }
        T value;
    };
    std::shared_ptr<const Value> value_;
};

class Widget {
public:
    explicit Widget(Key key = {}) : key_(std::move(key)) {}
    virtual ~Widget() = default;
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

    [[nodiscard]] const Key& key() const { return key_; }
    // The element that keeps a widget of this kind in place (the framework's business).
    [[nodiscard]] virtual std::shared_ptr<Element> create_element() const = 0;

private:
    Key key_;
};

// A widget as parents hold it; nothing where there is no widget.
using AnyWidget = std::shared_ptr<const Widget>;

// A widget's place in the tree, as its build and its state see it.
class BuildContext {
public:
    virtual ~BuildContext() = default;

    [[nodiscard]] virtual App& app() const = 0;

    // Reads an entity. Read while building (or in a state's init_state, did_change_dependencies
    // or did_update_widget), it also builds this widget again whenever the entity notifies.
    template <typename T>
    const T& read(const Entity<T>& entity) {
        depend_on_entity(entity.id(), std::nullopt, [&](std::function<void()> changed) {
            return app().observe(entity, [changed = std::move(changed)](App&, const Entity<T>&) { changed(); });
        });
        return app().read(entity);
    }
    // Reads an entity as `read` does, but builds this widget again only when the entity notifies
    // of the whole or of its part `part` (see Context::notify_part).
    template <typename T>
    const T& read_part(const Entity<T>& entity, std::uint64_t part) {
        depend_on_entity(entity.id(), part, [&](std::function<void()> changed) {
            return app().observe_part(entity, part, [changed = std::move(changed)](App&, const Entity<T>&) { changed(); });
        });
        return app().read(entity);
    }

    // The nearest enclosing inherited widget of type `W`, or nothing; from then on a change of
    // it builds this widget again (and tells a state's did_change_dependencies).
    template <typename W>
    const W* depend_on() {
        return static_cast<const W*>(depend_on_inherited(typeid(W)));
    }

    // Whether the widget is still in the tree.
    [[nodiscard]] virtual bool mounted() const = 0;
    // The view whose tree holds the widget; nothing outside every view.
    [[nodiscard]] virtual std::optional<ViewId> view_id() const = 0;
    // The size the widget was laid out at, in logical points; nothing before layout, outside
    // every view or once it has left the tree.
    [[nodiscard]] virtual std::optional<Size> size() const = 0;
    // The transform from the widget's coordinates to its view's, when it is laid out.
    [[nodiscard]] virtual std::optional<Transform> transform_to_root() const = 0;
    // A handle that does not keep the widget's element alive.
    [[nodiscard]] virtual std::weak_ptr<BuildContext> weak() = 0;
    // The keyboard as the key events routed so far left it.
    [[nodiscard]] virtual const HardwareKeyboard& hardware_keyboard() const = 0;

protected:
    virtual void depend_on_entity(EntityId id, std::optional<std::uint64_t> part,
                                  const std::function<Subscription(std::function<void()> changed)>& observe) = 0;
    virtual const Widget* depend_on_inherited(std::type_index type) = 0;
};

class StatelessWidget : public Widget {
public:
    using Widget::Widget;
    // The widgets below this one; nothing for none.
    [[nodiscard]] virtual AnyWidget build(BuildContext& cx) const = 0;
    [[nodiscard]] std::shared_ptr<Element> create_element() const final;
};

class StateBase;

class StatefulWidget : public Widget {
public:
    using Widget::Widget;
    [[nodiscard]] virtual std::unique_ptr<StateBase> create_state() const = 0;
    [[nodiscard]] std::shared_ptr<Element> create_element() const final;
};

// What a stateful widget keeps across builds; derive from `State<YourWidget>`.
class StateBase {
public:
    StateBase() = default;
    virtual ~StateBase() = default;
    StateBase(const StateBase&) = delete;
    StateBase& operator=(const StateBase&) = delete;

    virtual void init_state() {}
    virtual void did_change_dependencies() {}
    [[nodiscard]] virtual AnyWidget build(BuildContext& cx) = 0;
    virtual void dispose() {}

    // The state's place in the tree: valid from init_state until dispose has returned.
    [[nodiscard]] BuildContext& context() const;
    [[nodiscard]] bool mounted() const;
    // Builds the widget again in the next pass.
    void mark_needs_build();

protected:
    [[nodiscard]] const StatefulWidget& base_widget() const { return *widget_; }

private:
    friend class StatefulElement;
    virtual void did_update_base(const StatefulWidget& old) = 0;
    Element* element_ = nullptr;
    std::shared_ptr<const StatefulWidget> widget_;
};

template <typename W>
class State : public StateBase {
public:
    // The widget as it stands now (it changes with did_update_widget).
    [[nodiscard]] const W& widget() const { return static_cast<const W&>(base_widget()); }
    virtual void did_update_widget(const W& /*old*/) {}

private:
    void did_update_base(const StatefulWidget& old) final { did_update_widget(static_cast<const W&>(old)); }
};

// Data that every widget below it may look up (`BuildContext::depend_on`); when a new one
// replaces it and `update_should_notify` says so, those that looked it up are built again.
class InheritedWidget : public Widget {
public:
    InheritedWidget(Key key, AnyWidget child) : Widget(std::move(key)), child_(std::move(child)) {}
    [[nodiscard]] const AnyWidget& child() const { return child_; }
    [[nodiscard]] virtual bool update_should_notify(const InheritedWidget& old) const = 0;
    [[nodiscard]] std::shared_ptr<Element> create_element() const final;

private:
    AnyWidget child_;
};

}  // namespace ui
