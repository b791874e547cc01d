#pragma once

// The elements of the multi-view root: the root itself, with one view root per platform view,
// and each view root, which lays its tree out over the view, keeps the window scope of its
// window and remembers the focus node focused in the view.

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "element.h"
#include "ui/basic_widgets.h"
#include "ui/focus.h"
#include "ui/multi_view.h"

namespace ui {

class ViewElement final : public SingleChildElement {
public:
    [[nodiscard]] bool is_view() const override { return true; }
    [[nodiscard]] const std::shared_ptr<View>& view() const { return view_; }
    // The platform said the view's window changed: the window scope changes with it.
    void window_changed();
    // Lays the view's tree out tight to the view's size.
    void lay_out_view();

    // The node last focused in this view (the focus manager checks that it is still here).
    [[nodiscard]] std::shared_ptr<FocusNode> focused_node() const { return focused_node_.lock(); }
    void set_focused_node(const std::shared_ptr<FocusNode>& node) { focused_node_ = node; }

protected:
    void first_build() override;
    void updated(const AnyWidget& old) override;
    void perform_rebuild() override;
    void before_unmount() override;

private:
    [[nodiscard]] WindowScopeData read_window() const;
    void build_scope();

    std::shared_ptr<View> view_;
    WindowScopeData window_;
    std::uint64_t changes_ = 0;
    std::weak_ptr<FocusNode> focused_node_;
};

// The composition layers that a laid-out view's tree shows, bottom first, where they are in it.
void collect_shown_layers(Element& view, std::vector<ShownLayer>& layers);

class MultiViewAppElement final : public Element {
public:
    void visit_children(const std::function<void(Element&)>& visit) override {
        for (auto& [order, child] : children_) visit(*child);
    }
    bool close_requested(ViewId view);
    // A view came or went: only its tree is built or unmounted, in the next pass.
    void view_came(const std::shared_ptr<View>& view);
    void view_went(ViewId view);

protected:
    void first_build() override;
    void updated(const AnyWidget& old) override;
    void perform_rebuild() override;
    void before_unmount() override {
        children_.clear();
        order_of_.clear();
    }

private:
    // Builds a tree for every view there is, with the builder of the widget as it stands.
    void build_views();
    void add_view(const std::shared_ptr<View>& view);
    void remove_view(ViewId view);

    // The views' trees in the order the views came.
    std::map<std::uint64_t, std::shared_ptr<Element>> children_;
    std::unordered_map<ViewId, std::uint64_t> order_of_;
    std::uint64_t next_order_ = 0;
    // Views that came (with their view) or went (without) since the last pass, in order.
    std::vector<std::pair<ViewId, std::shared_ptr<View>>> pending_;
};

}  // namespace ui
