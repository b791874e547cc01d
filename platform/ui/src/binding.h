#pragma once

// The widget binding: the application's widget tree and everything that drives it. It hears the
// view events (as an observer of the application), routes the views' input (as the application's
// input router), and runs the build passes.
//
// A pass builds every element that asked for it (parents before children; whatever asks again
// during the pass is built in the same pass), lays out every view tight to its size, tells the
// focus changes, and brings the mouse regions and cursors up to date. A pass runs at once after a
// view event and before every input event, and otherwise on a later turn of the loop; never
// inside another pass or inside an input event's callbacks. Main thread only.

#include <map>
#include <memory>
#include <vector>

#include "element.h"
#include "focus_manager.h"
#include "pointer_routing.h"
#include "ui/focus.h"
#include "ui/layers.h"
#include "ui/shell.h"

namespace ui {

class ViewElement;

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
    void tree_changed() { needs_layout_ = true; }
    void flush();

    // --- Views ---
    [[nodiscard]] const std::vector<std::shared_ptr<View>>& views() const { return views_; }
    // The element is built again whenever a view comes or goes.
    void watch_views(Element& element) { view_watchers_.push_back(element.weak_from_this()); }
    void register_view(ViewElement& element);
    void unregister_view(ViewElement& element);
    [[nodiscard]] ViewElement* view_element(ViewId view) const;
    [[nodiscard]] FocusManager& focus() { return focus_; }
    [[nodiscard]] const HardwareKeyboard& keyboard() const { return keyboard_; }

    // --- What the application tells ---
    void view_added(const std::shared_ptr<View>& view);
    void view_removed(ViewId view);
    void metrics_changed();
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
    void lay_out_views();
    // Tells the compositor where the layout moved each composition layer, and which left.
    void place_layers();
    void tell_watchers();

    App& app_;
    App::ObserverId observer_ = 0;
    std::shared_ptr<Element> root_;
    std::vector<std::weak_ptr<Element>> dirty_;
    bool needs_layout_ = false;
    bool flushing_ = false;
    bool flush_posted_ = false;
    bool torn_down_ = false;
    int dispatching_ = 0;

    std::vector<std::shared_ptr<View>> views_;
    std::vector<std::weak_ptr<Element>> view_watchers_;
    std::map<ViewId, std::weak_ptr<Element>> view_elements_;
    struct Placed {
        std::weak_ptr<CompositionLayer> layer;
        LayerPlace place;
    };
    std::map<const CompositionLayer*, Placed> placed_;

    HardwareKeyboard keyboard_;
    FocusManager focus_;
    PointerRouter pointers_;
};

}  // namespace ui
