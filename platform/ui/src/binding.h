#pragma once

// The widget binding: the application's widget tree and everything that drives it. It hears the
// view events (as an observer of the application), routes the views' input (as the application's
// input router), and runs the build passes.
//
// A pass builds every element that asked for it (parents before children; whatever asks again
// during the pass is built in the same pass), lays out tight to its size every view whose tree or
// size changed and places that view's composition layers, tells the focus changes, and brings the
// mouse regions and cursors up to date. A pass costs what changed, not what the other views hold. A pass runs at once after a
// view event and before every input event, and otherwise on a later turn of the loop; never
// inside another pass or inside an input event's callbacks. Main thread only.

#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "element.h"
#include "focus_manager.h"
#include "pointer_routing.h"
#include "ui/focus.h"
#include "ui/layers.h"
#include "ui/shell.h"

namespace ui {

class ViewElement;
class MultiViewAppElement;

class WidgetBinding final : public InputRouter, public std::enable_shared_from_this<WidgetBinding> {
public:
    explicit WidgetBinding(App& app);
    ~WidgetBinding() override;

    // The binding installed in the application, if any.
    static WidgetBinding* of(App& app);

    [[nodiscard]] App& app() const { return app_; }
    // Starts hearing the application's view events and mounts the root widget.
    void start(AnyWidget root);

    // --- Build passes ---
    void schedule(Element& element);
    // The element's tree changed: its view is laid out again in this pass.
    void tree_changed(const Element& element);
    void flush();

    // --- Views ---
    // The views, by the order they came in.
    [[nodiscard]] const std::map<std::uint64_t, std::shared_ptr<View>>& views() const { return views_; }
    // The element hears of every view that comes or goes.
    void watch_views(MultiViewAppElement& element);
    void register_view(ViewElement& element);
    void unregister_view(ViewElement& element);
    [[nodiscard]] ViewElement* view_element(ViewId view) const;
    [[nodiscard]] FocusManager& focus() { return focus_; }
    [[nodiscard]] const HardwareKeyboard& keyboard() const { return keyboard_; }

    // --- What the application tells ---
    void view_added(const std::shared_ptr<View>& view);
    void view_removed(ViewId view);
    void metrics_changed(ViewId view);
    void window_changed(ViewId view);
    void view_focus_changed(const ViewFocusEvent& event);
    bool close_requested(ViewId view);

    // --- Input ---
    bool key(ViewId view, const KeyData& key) override;
    void pointer(const PointerEvent& event) override;
    bool edit_action(ViewId view, ProvidedMenuItem item) override;

private:
    // An input event on its way: the tree is current, and passes and focus callbacks wait.
    class Dispatching {
    public:
        explicit Dispatching(WidgetBinding& binding);
        ~Dispatching();
        Dispatching(const Dispatching&) = delete;
        Dispatching& operator=(const Dispatching&) = delete;

    private:
        WidgetBinding& binding_;
    };

    void request_flush();
    void build_dirty();
    // Lays out the views whose tree or size changed; returns them.
    std::set<ViewId> lay_out_views();
    // Tells the compositor where the layout moved each composition layer of `views`, and which
    // left them.
    void place_layers(const std::set<ViewId>& views);
    template <typename Tell>
    void tell_watchers(Tell&& tell);

    App& app_;
    App::ObserverId observer_ = 0;
    std::shared_ptr<Element> root_;
    std::vector<std::weak_ptr<Element>> dirty_;
    std::set<ViewId> to_lay_out_;
    bool flushing_ = false;
    bool flush_posted_ = false;
    bool torn_down_ = false;
    int dispatching_ = 0;

    std::map<std::uint64_t, std::shared_ptr<View>> views_;
    std::unordered_map<ViewId, std::uint64_t> view_arrival_;
    std::uint64_t next_arrival_ = 0;
    std::vector<std::weak_ptr<MultiViewAppElement>> view_watchers_;
    std::map<ViewId, std::weak_ptr<Element>> view_elements_;
    struct Placed {
        std::weak_ptr<CompositionLayer> layer;
        LayerPlace place;
    };
    std::unordered_map<const CompositionLayer*, Placed> placed_;
    std::unordered_map<ViewId, std::unordered_set<const CompositionLayer*>> placed_in_view_;

    HardwareKeyboard keyboard_;
    FocusManager focus_;
    PointerRouter pointers_;
};

}  // namespace ui
