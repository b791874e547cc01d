/*
 * Keeps the widget tree in step with the application: view events and input come in here, and
 * changed elements are built, laid out and their layers placed in flush(). Work gathers in dirty_
 * and to_lay_out_ until a pass takes it. flushing_ and dispatching_ stop passes from nesting; a
 * flush() asked for meanwhile posts a later one if work is waiting. A shared_ptr must own the
 * binding before start(), since the observer and posted flushes reach it through weak_from_this().
 */
#include "binding.h"

#include <algorithm>

#include "log.h"
#include "ui/platform.h"
#include "view_elements.h"

namespace ui {

namespace {

// Rounds 0 to 99 build; elements still dirty at round 100 are given up.
constexpr int max_build_rounds = 100;

// Tells the binding what the application hears, for as long as the binding lives.
class BindingObserver final : public AppObserver {
public:
    // The weak pointer keeps the application's observer list from holding the binding alive. Once
    // the binding is gone, events do nothing and a close request is answered with false.
    explicit BindingObserver(std::weak_ptr<WidgetBinding> binding) : binding_(std::move(binding)) {}
    void view_added(App&, const std::shared_ptr<View>& view) override {
        if (auto b = binding_.lock()) b->view_added(view);
    }
    void view_removed(App&, ViewId view) override {
        if (auto b = binding_.lock()) b->view_removed(view);
    }
    void metrics_changed(App&, ViewId view) override {
        if (auto b = binding_.lock()) b->metrics_changed(view);
    }
    void window_changed(App&, ViewId view) override {
        if (auto b = binding_.lock()) b->window_changed(view);
    }
    void view_focus_changed(App&, const ViewFocusEvent& event) override {
        if (auto b = binding_.lock()) b->view_focus_changed(event);
    }
    bool view_close_requested(App&, ViewId view) override {
        auto b = binding_.lock();
        return b && b->close_requested(view);
    }

private:
    std::weak_ptr<WidgetBinding> binding_;
};

// Null means the item has no text intent here; edit_action() then answers false.
std::unique_ptr<Intent> intent_of(ProvidedMenuItem item) {
    switch (item) {
        case ProvidedMenuItem::Undo: return std::make_unique<UndoTextIntent>();
        case ProvidedMenuItem::Redo: return std::make_unique<RedoTextIntent>();
        case ProvidedMenuItem::Cut: return std::make_unique<CopySelectionTextIntent>(CopySelectionTextIntent::cut());
        case ProvidedMenuItem::Copy: return std::make_unique<CopySelectionTextIntent>(CopySelectionTextIntent::copy());
        case ProvidedMenuItem::Paste: return std::make_unique<PasteTextIntent>();
        case ProvidedMenuItem::SelectAll: return std::make_unique<SelectAllTextIntent>();
        case ProvidedMenuItem::Delete: return std::make_unique<DeleteCharacterIntent>(false);
        default: return nullptr;
    }
}

}  // namespace

WidgetBinding::WidgetBinding(App& app) : app_(app), focus_(*this), pointers_(*this) {}

WidgetBinding::~WidgetBinding() {
    // Set first, because unmounting can still schedule elements: from here on no pass is run or
    // posted.
    torn_down_ = true;
    focus_.stop();
    // Zero means start() never registered an observer.
    if (observer_ != 0) app_.remove_observer(observer_);
    // The states leave with the binding, while the application they reach still stands.
    if (root_) root_->unmount();
}

// Null when there is no input router or it is of another type. The caller gets no ownership.
WidgetBinding* WidgetBinding::of(App& app) { return dynamic_cast<WidgetBinding*>(app.input_router().get()); }

void WidgetBinding::start(AnyWidget root) {
    observer_ = app_.add_observer(std::make_shared<BindingObserver>(weak_from_this()));
    // Views the platform added before; the events of those still on their way change nothing.
    for (auto& view : app_.platform()->views()) {
        if (view_arrival_.contains(view->id())) continue;
        // Arrival numbers are not reused, so views_ iterates in order of arrival: with views 0 and
        // 1 present, removing 0 and adding another gives 2, which sorts last.
        view_arrival_.emplace(view->id(), next_arrival_);
        views_.emplace(next_arrival_++, std::move(view));
    }
    if (!root) return;
    // The first build is a pass like any other: focus callbacks wait until it is done.
    focus_.begin_batch();
    // Set while mounting, so a flush() called from a widget's first build is put off instead of
    // running on a half-built tree.
    flushing_ = true;
    root_ = root->create_element();
    root_->mount(nullptr, *this, std::move(root));
    flushing_ = false;
    // Mounting only queued its views through tree_changed(); this lays them out and builds
    // whatever became dirty meanwhile.
    flush();
    focus_.end_batch();
}

// --- Build passes ---

void WidgetBinding::schedule(Element& element) {
    // Held weakly: an element destroyed before the pass is simply skipped.
    dirty_.push_back(element.weak_from_this());
    request_flush();
}

// Keeps at most one posted flush outstanding, however many elements ask.
void WidgetBinding::request_flush() {
    if (flush_posted_ || torn_down_) return;
    flush_posted_ = true;
    app_.executor().post([weak = weak_from_this()] {
        auto binding = weak.lock();
        if (!binding) return;
        // Cleared before flush(), which may have to put itself off and post again.
        binding->flush_posted_ = false;
        binding->flush();
    });
}

void WidgetBinding::flush() {
    if (torn_down_) return;
    // The queued work stays where it is; an empty queue needs no later turn.
    if (flushing_ || dispatching_ > 0) {
        if (!dirty_.empty() || !to_lay_out_.empty()) request_flush();
        return;
    }
    if (dirty_.empty() && to_lay_out_.empty()) return;
    flushing_ = true;
    focus_.begin_batch();
    // Building comes before layout because rebuilt elements add their views to to_lay_out_, and
    // layers come last because they need the new positions.
    build_dirty();
    place_layers(lay_out_views());
    // Cleared before the focus batch ends, so a flush() from a focus callback is not mistaken for
    // one inside this pass.
    flushing_ = false;
    focus_.end_batch();
    pointers_.update_all_devices();
}

void WidgetBinding::build_dirty() {
    for (int round = 0; !dirty_.empty(); ++round) {
        // Taking the list leaves dirty_ empty, so whatever asks during this round forms the next
        // one.
        auto asked = std::exchange(dirty_, {});
        std::vector<std::shared_ptr<Element>> elements;
        for (const auto& weak : asked) {
            if (auto element = weak.lock(); element && element->mounted() && element->dirty()) {
                elements.push_back(std::move(element));
            }
        }
        if (round == max_build_rounds) {
            // Widgets that ask for each other without end would hang the loop: they wait until
            // something else asks for them.
            LOG_ERROR("ui::widgets", "widgets kept asking to be built again; they were left as they were",
                      vessa::log::display("widgets", elements.size()));
            // Without this they would still count as dirty, and mark_needs_build() would ignore
            // every later request.
            for (auto& element : elements) element->forget_dirty();
            return;
        }
        // Parents go first: building one at depth 1 may update or unmount its child at depth 3,
        // and rebuild_if_dirty() then skips that child. Equal depths keep the order in which they
        // asked.
        std::stable_sort(elements.begin(), elements.end(),
                         [](const auto& a, const auto& b) { return a->depth() < b->depth(); });
        for (auto& element : elements) element->rebuild_if_dirty();
    }
}

// Only marks the view for layout and runs nothing. An element outside a view has no layout to
// renew.
void WidgetBinding::tree_changed(const Element& element) {
    if (const auto* view = element.enclosing_view(); view != nullptr && view->view()) to_lay_out_.insert(view->view()->id());
}

// Ids without a mounted element are returned too, so that place_layers() can withdraw the layers
// they showed. Views queued during layout go into the fresh set, for a later pass.
std::set<ViewId> WidgetBinding::lay_out_views() {
    auto views = std::exchange(to_lay_out_, {});
    for (ViewId view : views) {
        if (auto* element = view_element(view)) element->lay_out_view();
    }
    return views;
}

// Compares what these views show with placed_ and reports only differences. A layer that moves
// from view 1 to view 2, both laid out now, is in shown_now, so it is not reported as gone; it
// gets one change, with its new place.
void WidgetBinding::place_layers(const std::set<ViewId>& views) {
    // Where the layers of these views are now; a view that left shows none.
    std::vector<std::pair<const CompositionLayer*, Placed>> now;
    std::unordered_set<const CompositionLayer*> shown_now;
    for (ViewId view : views) {
        auto* element = view_element(view);
        if (element == nullptr) continue;
        std::vector<ShownLayer> shown;
        collect_shown_layers(*element, shown);
        for (auto& layer : shown) {
            // A layer met twice counts once, at its first place; views are visited in id order.
            if (shown_now.insert(layer.layer.get()).second) {
                now.emplace_back(layer.layer.get(), Placed{layer.layer, {view, layer.rect}});
            }
        }
    }
    auto* compositor = app_.platform()->compositor();
    // Collected first: the compositor may reach back into the application.
    std::vector<std::pair<std::shared_ptr<CompositionLayer>, std::optional<LayerPlace>>> changes;
    for (ViewId view : views) {
        auto in_view = placed_in_view_.find(view);
        if (in_view == placed_in_view_.end()) continue;
        for (const auto* key : in_view->second) {
            auto was = placed_.find(key);
            if (was == placed_.end() || was->second.place.view != view) continue;  // it moved to a view not laid out now
            if (!shown_now.contains(key)) {
                // A layer that no longer exists has nobody to tell; only its entry is erased.
                if (auto layer = was->second.layer.lock()) changes.emplace_back(std::move(layer), std::nullopt);
                placed_.erase(was);
            }
        }
        placed_in_view_.erase(in_view);
    }
    for (auto& [key, is] : now) {
        auto found = placed_.find(key);
        // The key is a bare address, which a new layer can take over from a destroyed one. The
        // expired() test makes the new layer count as changed even at the same place.
        bool same = found != placed_.end() && !found->second.layer.expired() && found->second.place == is.place;
        // The layer is locked here, before the entry is moved into placed_ below.
        if (!same) changes.emplace_back(is.layer.lock(), is.place);
        placed_in_view_[is.place.view].insert(key);
        placed_.insert_or_assign(key, std::move(is));
    }
    // Every place is stored before the compositor hears of the first, so a call back into the
    // application finds them all current. This happens without a compositor too.
    for (auto& [layer, place] : changes) layer->place_ = place;
    if (compositor == nullptr) return;
    for (auto& [layer, place] : changes) compositor->layer_placed(layer, place);
}

// --- Views ---

void WidgetBinding::register_view(ViewElement& element) {
    view_elements_[element.view()->id()] = element.weak_from_this();
}

void WidgetBinding::unregister_view(ViewElement& element) {
    auto found = view_elements_.find(element.view()->id());
    // Another element may have registered for the same view since; its entry must stay.
    if (found != view_elements_.end() && found->second.lock().get() == &element) view_elements_.erase(found);
}

ViewElement* WidgetBinding::view_element(ViewId view) const {
    auto found = view_elements_.find(view);
    if (found == view_elements_.end()) return nullptr;
    auto element = found->second.lock();
    // An element that is registered but not mounted counts as absent. The cast holds because
    // register_view() stores nothing but view elements.
    return element && element->mounted() ? static_cast<ViewElement*>(element.get()) : nullptr;
}

void WidgetBinding::watch_views(MultiViewAppElement& element) {
    view_watchers_.push_back(std::static_pointer_cast<MultiViewAppElement>(element.shared_from_this()));
}

template <typename Tell>
void WidgetBinding::tell_watchers(Tell&& tell) {
    std::erase_if(view_watchers_, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : view_watchers_) {
        if (auto watcher = weak.lock(); watcher && watcher->mounted()) tell(*watcher);
    }
}

// --- What the application tells ---

void WidgetBinding::view_added(const std::shared_ptr<View>& view) {
    // A view announced twice keeps its first number and is not told to the watchers again.
    if (!view_arrival_.contains(view->id())) {
        view_arrival_.emplace(view->id(), next_arrival_);
        views_.emplace(next_arrival_++, view);
        tell_watchers([&](MultiViewAppElement& watcher) { watcher.view_came(view); });
    }
    flush();
}

void WidgetBinding::view_removed(ViewId view) {
    // The view leaves views_ before the watchers hear of it. An id that was not recorded still
    // goes through the steps below.
    if (auto found = view_arrival_.find(view); found != view_arrival_.end()) {
        views_.erase(found->second);
        view_arrival_.erase(found);
    }
    pointers_.forget_view(view);
    focus_.forget_view(view);
    to_lay_out_.insert(view);  // its layers leave with it
    tell_watchers([&](MultiViewAppElement& watcher) { watcher.view_went(view); });
    flush();
}

void WidgetBinding::metrics_changed(ViewId view) {
    to_lay_out_.insert(view);
    flush();
}

void WidgetBinding::window_changed(ViewId view) {
    if (auto* element = view_element(view)) element->window_changed();
    flush();
}

void WidgetBinding::view_focus_changed(const ViewFocusEvent& event) {
    // Keys may have gone up while another window had them.
    if (event.state == ViewFocusState::Focused) keyboard_.sync(app_.platform()->keyboard());
    // The pass comes first, so the focus manager works on the rebuilt tree.
    flush();
    focus_.view_focus_changed(event);
}

bool WidgetBinding::close_requested(ViewId view) {
    std::erase_if(view_watchers_, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : view_watchers_) {
        auto watcher = weak.lock();
        // The first mounted watcher decides alone; with none mounted the answer is false.
        if (auto* root = dynamic_cast<MultiViewAppElement*>(watcher.get()); root && root->mounted()) {
            return root->close_requested(view);
        }
    }
    return false;
}

// --- Input ---

WidgetBinding::Dispatching::Dispatching(WidgetBinding& binding) : binding_(binding) {
    // This must precede the count below, which would make flush() put itself off.
    binding.flush();  // the input meets the tree as it stands now
    // A count rather than a flag, because events can nest: when an inner one ends, 2 becomes 1 and
    // passes still wait.
    ++binding.dispatching_;
    binding.focus_.begin_batch();
}

WidgetBinding::Dispatching::~Dispatching() {
    --binding_.dispatching_;
    binding_.focus_.end_batch();
    // What the callbacks made dirty is built on a later turn, not within the event.
    if (!binding_.dirty_.empty()) binding_.request_flush();
}

bool WidgetBinding::key(ViewId view, const KeyData& key) {
    // Recorded before the guard runs its pass, so widgets built there and the key handlers both
    // see the keyboard with this key in it.
    keyboard_.record(key);
    Dispatching dispatching(*this);
    return focus_.route_key(view, KeyEvent::from_key_data(key));
}

void WidgetBinding::pointer(const PointerEvent& event) {
    Dispatching dispatching(*this);
    pointers_.route(event);
}

bool WidgetBinding::edit_action(ViewId view, ProvidedMenuItem item) {
    auto intent = intent_of(item);
    if (!intent) return false;
    Dispatching dispatching(*this);
    return focus_.invoke(view, *intent);
}

}  // namespace ui
