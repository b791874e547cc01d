#pragma once

// The focus manager: which view has the platform's keyboard focus, which node is focused in
// each view (kept by the view roots), who was last told that it has focus, and the routing of
// keys and intents from a view's focused node upwards.

#include <memory>
#include <optional>
#include <vector>

#include "element.h"
#include "ui/actions.h"
#include "ui/events.h"
#include "ui/focus.h"

namespace ui {

class ViewElement;

// The element of a `Focus` widget: it holds the widget's node in the tree.
class FocusElement final : public ProxyElement {
public:
    [[nodiscard]] const std::shared_ptr<FocusNode>& node() const { return node_; }
    void focus_changed(bool has_focus);
    KeyEventResult handle_key(const KeyEvent& event);

protected:
    [[nodiscard]] const AnyWidget& child_widget() const override { return props().child; }
    void first_build() override;
    void updated(const AnyWidget& old) override;
    void before_unmount() override;

private:
    [[nodiscard]] const Focus::Props& props() const { return static_cast<const Focus&>(*widget()).props(); }
    void attach();
    void detach();
    std::shared_ptr<FocusNode> node_;
    bool leaving_ = false;  // what it loses while leaving the tree is not told
};

class FocusManager {
public:
    explicit FocusManager(WidgetBinding& binding) : binding_(binding) {}

    void view_focus_changed(const ViewFocusEvent& event);
    void forget_view(ViewId view);

    // The node focused in the view, while a `Focus` still holds it in that view's tree.
    [[nodiscard]] static std::shared_ptr<FocusNode> focused_in(const ViewElement& view);
    [[nodiscard]] std::shared_ptr<FocusNode> primary_focus() const;
    // The `Focus` elements from the node's own up to its view, innermost first.
    [[nodiscard]] static std::vector<FocusElement*> chain(const FocusNode& node);

    // From the node focused in the view upwards, until a handler takes the key or skips the rest.
    bool route_key(ViewId view, const KeyEvent& event);
    // From the node focused in the view upwards, to the nearest action for the intent.
    bool invoke(ViewId view, const Intent& intent);

    // Focus moved: the callbacks run now, or when the current batch ends.
    void changed();
    void begin_batch() { ++batch_; }
    void end_batch();
    // The tree is being torn down: nobody is told anything any more.
    void stop() { stopped_ = true; }

private:
    void apply();

    WidgetBinding& binding_;
    std::optional<ViewId> focused_view_;
    std::vector<std::weak_ptr<Element>> told_;  // the `Focus` elements told they have focus
    int batch_ = 0;
    bool pending_ = false;
    bool applying_ = false;
    bool stopped_ = false;
};

}  // namespace ui
