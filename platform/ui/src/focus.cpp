// Focus nodes, the `Focus` widget, the focus manager, key events and the hardware keyboard.

#include <algorithm>

#include "binding.h"
#include "ui/platform.h"
#include "view_elements.h"

namespace ui {

// --- Key events ---

KeyEvent KeyEvent::from_key_data(const KeyData& data) {
    // A release carries no character even when the platform data has one, and a repeat never
    // counts as synthesized. Both fields are normalised here, so key_data() on the result does not
    // always give back the original data.
    KeyEvent event;
    event.type = data.type;
    event.timestamp = data.timestamp;
    event.physical = data.physical;
    event.logical = data.logical;
    if (data.type != KeyEventType::Up) event.character = data.character;
    event.synthesized = data.type != KeyEventType::Repeat && data.synthesized;
    event.device_type = data.device_type;
    event.modifiers = data.modifiers;
    return event;
}

KeyData KeyEvent::key_data() const {
    KeyData data;
    data.timestamp = timestamp;
    data.type = type;
    data.device_type = device_type;
    data.physical = physical;
    data.logical = logical;
    data.character = character;
    data.synthesized = synthesized;
    data.modifiers = modifiers;
    return data;
}

// --- The hardware keyboard ---

std::vector<std::uint64_t> HardwareKeyboard::physical_keys_pressed() const {
    std::vector<std::uint64_t> keys;
    keys.reserve(pressed_.size());
    for (const auto& [physical, logical] : pressed_) keys.push_back(physical);
    return keys;
}

std::optional<std::uint64_t> HardwareKeyboard::look_up_layout(std::uint64_t physical) const {
    auto found = pressed_.find(physical);
    if (found == pressed_.end()) return std::nullopt;
    return found->second;
}

// A repeat is stored like a press, so a key whose press was missed counts as held from its first
// repeat. Releasing a key that is not in the map changes nothing.
void HardwareKeyboard::record(const KeyData& key) {
    if (key.type == KeyEventType::Up) {
        pressed_.erase(key.physical);
    } else {
        pressed_[key.physical] = key.logical;
    }
}

// Replaces the whole map with the platform's state. A held key for which the platform knows no
// logical key is left out.
void HardwareKeyboard::sync(const Keyboard& keyboard) {
    pressed_.clear();
    for (auto physical : keyboard.pressed_physical_keys()) {
        if (auto logical = keyboard.logical_key_of(physical)) pressed_[physical] = *logical;
    }
}

// --- Focus nodes ---

std::shared_ptr<FocusNode> FocusNode::create(std::string debug_label) {
    return std::make_shared<FocusNode>(Private{}, std::move(debug_label));
}

// The request is dropped, not remembered, when no mounted `Focus` holds the node. It moves the
// focus only within the node's own view, so has_focus() stays false until that view has the
// platform's focus too.
void FocusNode::request_focus() {
    auto element = element_.lock();
    if (disposed_ || !element || !element->mounted()) return;
    auto* view = element->enclosing_view();
    if (view == nullptr) return;
    view->set_focused_node(shared_from_this());
    element->binding().focus().changed();
}

// Also works for a node above the focused one: with the focus on a field inside a panel, unfocus()
// on the panel's node clears the field's focus. It looks at the node's own view, whether or not
// that view has the platform's focus.
void FocusNode::unfocus() {
    auto element = element_.lock();
    if (!element || !element->mounted()) return;
    auto* view = element->enclosing_view();
    if (view == nullptr) return;
    auto focused = FocusManager::focused_in(*view);
    if (!focused) return;
    auto chain = FocusManager::chain(*focused);
    bool holds = std::any_of(chain.begin(), chain.end(), [&](FocusElement* e) { return e->node().get() == this; });
    if (!holds) return;
    view->set_focused_node(nullptr);
    element->binding().focus().changed();
}

// True for the primary node and for the nodes of the `Focus` elements above it, but only in the
// view that has the platform's focus.
bool FocusNode::has_focus() const {
    auto element = element_.lock();
    if (!element || !element->mounted()) return false;
    auto primary = element->binding().focus().primary_focus();
    if (!primary) return false;
    auto chain = FocusManager::chain(*primary);
    return std::any_of(chain.begin(), chain.end(), [&](FocusElement* e) { return e->node().get() == this; });
}

bool FocusNode::has_primary_focus() const {
    auto element = element_.lock();
    return element && element->mounted() && element->binding().focus().primary_focus().get() == this;
}

void FocusNode::dispose() {
    if (disposed_) return;
    disposed_ = true;
    // The link is cut first, so from here on requests on this node find no element and do nothing.
    auto element = std::exchange(element_, {}).lock();
    if (!element || !element->mounted()) return;
    // Compared with the view's raw entry, because focused_in() already hides a disposed node and
    // would leave it stored in the view.
    if (auto* view = element->enclosing_view(); view != nullptr && view->focused_node().get() == this) {
        view->set_focused_node(nullptr);
    }
    element->binding().focus().changed();
}

// --- The Focus widget ---

std::shared_ptr<Element> Focus::create_element() const { return std::make_shared<FocusElement>(); }

void FocusElement::first_build() {
    attach();
    if (props().autofocus && node_) {
        auto* view = enclosing_view();
        // The first to ask wins: autofocus never takes the focus from a node that holds it. As
        // this runs before the child is built, an outer autofocus comes before an inner one.
        if (view != nullptr && !FocusManager::focused_in(*view)) {
            view->set_focused_node(node_);
            binding().focus().changed();
        }
    }
    ProxyElement::first_build();
}

void FocusElement::updated(const AnyWidget& old) {
    // Two null nodes compare equal, so an element that made its own node keeps it, and its focus,
    // across updates. A different node starts unfocused, since detach() clears the old one's focus
    // and attach() does not pass it on.
    if (props().focus_node != static_cast<const Focus&>(*old).props().focus_node) {
        detach();
        attach();
    }
    ProxyElement::updated(old);
}

void FocusElement::before_unmount() {
    // Set before detach(), whose changed() may reach focus_changed() on this very element.
    leaving_ = true;
    detach();
    ProxyElement::before_unmount();
}

void FocusElement::attach() {
    node_ = props().focus_node ? props().focus_node : FocusNode::create("Focus");
    // If another `Focus` holds the node, this one takes it over; the other's detach() then sees
    // that the link is no longer its own.
    if (!node_->disposed_) node_->element_ = weak_from_this();
}

void FocusElement::detach() {
    if (!node_) return;
    // node_ is emptied before anyone is told, so callbacks run by changed() no longer find the
    // node here. The local handle keeps it alive until the end.
    auto node = std::exchange(node_, nullptr);
    if (node->element_.lock().get() != this) return;  // another `Focus` holds it now
    node->element_.reset();
    if (auto* view = enclosing_view(); view != nullptr && view->focused_node() == node) {
        view->set_focused_node(nullptr);
    }
    binding().focus().changed();
}

void FocusElement::focus_changed(bool has_focus) {
    if (!mounted() || leaving_) return;
    auto callback = props().on_focus_change;  // the widget may change while it runs
    if (callback) callback(has_focus);
}

KeyEventResult FocusElement::handle_key(const KeyEvent& event) {
    auto handler = props().on_key_event;
    if (!handler || !node_) return KeyEventResult::Ignored;
    // Keeps the node alive while the handler runs, since the handler may make this element let go
    // of it.
    auto node = node_;
    return handler(*node, event);
}

// --- The focus manager ---

std::shared_ptr<FocusNode> FocusManager::focused_in(const ViewElement& view) {
    // The view's entry may be stale, so it counts only while the node is undisposed and its
    // element is mounted in this same view. A node taken over by a `Focus` in another view is not
    // focused here.
    auto node = view.focused_node();
    if (!node || node->disposed()) return nullptr;
    auto element = node->element_.lock();
    if (!element || !element->mounted() || element->enclosing_view() != &view) return nullptr;
    return node;
}

std::shared_ptr<FocusNode> FocusManager::primary_focus() const {
    if (!focused_view_) return nullptr;
    const auto* view = binding_.view_element(*focused_view_);
    return view != nullptr ? focused_in(*view) : nullptr;
}

std::vector<FocusElement*> FocusManager::chain(const FocusNode& node) {
    // The pointers are raw and hold only while the tree stands still. Callers that run handlers or
    // callbacks turn them into weak or shared handles first.
    std::vector<FocusElement*> elements;
    auto start = node.element_.lock();
    for (Element* e = start.get(); e != nullptr && e->mounted(); e = e->parent()) {
        if (auto* focus = dynamic_cast<FocusElement*>(e)) elements.push_back(focus);
        if (e->is_view()) break;
    }
    return elements;
}

void FocusManager::view_focus_changed(const ViewFocusEvent& event) {
    // The two events of a switch may come in either order. If view 2 reports focus before view 1
    // reports its loss, the loss does not match focused_view_ and view 2 keeps the focus.
    if (event.state == ViewFocusState::Focused) {
        focused_view_ = event.view;
    } else if (focused_view_ == event.view) {
        focused_view_.reset();
    }
    changed();
}

void FocusManager::forget_view(ViewId view) {
    if (focused_view_ == view) focused_view_.reset();
    changed();
}

bool FocusManager::route_key(ViewId view, const KeyEvent& event) {
    const auto* root = binding_.view_element(view);
    auto focused = root != nullptr ? focused_in(*root) : nullptr;
    if (!focused) return false;
    // Each handler is asked in turn; a handler may change the tree, so each is checked again.
    std::vector<std::weak_ptr<Element>> handlers;
    for (auto* element : chain(*focused)) handlers.push_back(element->weak_from_this());
    for (const auto& weak : handlers) {
        auto element = weak.lock();
        if (!element || !element->mounted()) continue;
        switch (static_cast<FocusElement&>(*element).handle_key(event)) {
            case KeyEventResult::Handled: return true;
            // Ends the routing like Handled, but tells the caller that the key was not taken.
            case KeyEventResult::SkipRemainingHandlers: return false;
            case KeyEventResult::Ignored: break;
        }
    }
    return false;
}

bool FocusManager::invoke(ViewId view, const Intent& intent) {
    const auto* root = binding_.view_element(view);
    auto focused = root != nullptr ? focused_in(*root) : nullptr;
    if (!focused) return false;
    auto start = focused->element_.lock();
    return start && Actions::invoke(*start, intent);
}

void FocusManager::changed() {
    if (stopped_) return;
    // During a batch or a running apply() the change is only noted, so several moves in one batch
    // lead to a single comparison of the end state.
    if (batch_ > 0 || applying_) {
        pending_ = true;
        return;
    }
    apply();
}

void FocusManager::end_batch() {
    // Batches nest; only the end of the outermost one applies, and only if something changed
    // meanwhile.
    if (--batch_ == 0 && std::exchange(pending_, false)) apply();
}

// Compares the focused chain with the elements last told and calls only those that differ. When
// the focus moves from A to B, both inside P, A hears false, B hears true and P hears nothing.
void FocusManager::apply() {
    applying_ = true;
    // A callback may move the focus again; that is told in another round, a bounded number.
    for (int round = 0; round < 8; ++round) {
        pending_ = false;
        std::vector<std::shared_ptr<Element>> now;
        if (auto primary = primary_focus()) {
            for (auto* element : chain(*primary)) now.push_back(element->shared_from_this());
        }
        // Strong handles keep the elements alive through the callbacks; those already destroyed
        // drop out and are not told.
        std::vector<std::shared_ptr<Element>> before;
        for (const auto& weak : told_) {
            if (auto element = weak.lock()) before.push_back(std::move(element));
        }
        // Recorded before the callbacks run, so another round compares with what this one tells.
        told_.clear();
        for (const auto& element : now) told_.push_back(element);
        auto in = [](const std::vector<std::shared_ptr<Element>>& list, const std::shared_ptr<Element>& element) {
            return std::find(list.begin(), list.end(), element) != list.end();
        };
        for (const auto& element : before) {
            if (!in(now, element)) static_cast<FocusElement&>(*element).focus_changed(false);
        }
        // The chain is innermost first, so walking it backwards tells outer elements of their gain
        // before inner ones. Losses above go innermost first.
        for (auto element = now.rbegin(); element != now.rend(); ++element) {
            if (!in(before, *element)) static_cast<FocusElement&>(**element).focus_changed(true);
        }
        if (!pending_) break;
    }
    // After the eighth round a move still pending is dropped, so callbacks that keep taking the
    // focus from each other cannot loop forever. The next changed() compares afresh with told_.
    pending_ = false;
    applying_ = false;
}

}  // namespace ui
