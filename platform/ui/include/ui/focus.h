#pragma once

// Keyboard focus and key events.
//
// A focus node is placed in the tree by a `Focus` widget; its parent is the nearest enclosing
// `Focus`. Each view remembers the node focused in it (the last one that asked, or the first
// autofocus one); the view that has the platform's keyboard focus makes its node the primary
// focus. A node has focus when it or a node below it is the primary focus. Focus changes take
// effect at once (`has_focus` answers the new state); the focus-change callbacks run once the
// current build pass, input event or view event is done, or at once outside of them.
//
// A key event for a view goes to the node focused in that view, then up its ancestors, until a
// key handler answers Handled (the key is taken) or SkipRemainingHandlers (nobody else is asked);
// a key that nobody took goes back to the shell, which offers a down or repeat to the menu bar.
// The hardware keyboard follows the routed key events: which physical keys are down, and the
// logical key that the layout gave each.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/keys.h"
#include "ui/widget.h"

namespace ui {

// A key event as the widgets get it. An up carries no character; a repeat is never synthesized.
struct KeyEvent {
    KeyEventType type = KeyEventType::Down;
    std::chrono::nanoseconds timestamp{0};
    std::uint64_t physical = 0;
    std::uint64_t logical = 0;
    std::optional<std::string> character;
    bool synthesized = false;
    std::uint8_t device_type = 0;
    KeyModifiers modifiers;  // held when the key happened

    static KeyEvent from_key_data(const KeyData& data);
    // The framework's key data for the event (as the menu bar's key equivalents take it).
    [[nodiscard]] KeyData key_data() const;
    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

enum class KeyEventResult { Handled, Ignored, SkipRemainingHandlers };

class HardwareKeyboard {
public:
    // The physical keys that are down, in code order.
    [[nodiscard]] std::vector<std::uint64_t> physical_keys_pressed() const;
    // The logical key that the layout gave a physical key that is down; nothing for a key that
    // is up.
    [[nodiscard]] std::optional<std::uint64_t> look_up_layout(std::uint64_t physical) const;

private:
    friend class WidgetBinding;
    void record(const KeyData& key);
    // Starts again from the platform's keyboard (a view gained focus: keys may have gone up
    // while another application had them).
    void sync(const Keyboard& keyboard);
    std::map<std::uint64_t, std::uint64_t> pressed_;
};

class FocusNode : public std::enable_shared_from_this<FocusNode> {
    struct Private {};

public:
    static std::shared_ptr<FocusNode> create(std::string debug_label = {});
    FocusNode(Private, std::string debug_label) : label_(std::move(debug_label)) {}

    // Becomes the node focused in its view (the primary focus if the view has the platform's
    // focus). Nothing for a node that no `Focus` holds in the tree, or one disposed.
    void request_focus();
    // Gives up the focus of its view if it or a node below it has it.
    void unfocus();
    [[nodiscard]] bool has_focus() const;
    [[nodiscard]] bool has_primary_focus() const;
    // Leaves the focus tree for good: it loses any focus it had and never takes focus again.
    void dispose();
    [[nodiscard]] bool disposed() const { return disposed_; }
    [[nodiscard]] const std::string& debug_label() const { return label_; }

private:
    friend class FocusElement;
    friend class FocusManager;
    std::weak_ptr<Element> element_;  // the Focus widget's element that holds the node
    std::string label_;
    bool disposed_ = false;
};

using KeyHandler = std::function<KeyEventResult(FocusNode&, const KeyEvent&)>;

// Puts a focus node into the tree (its own, when none is given) and handles the keys that reach
// it. Autofocus makes the node the one focused in its view if the view has none yet.
class Focus final : public Widget {
public:
    struct Props {
        Key key{};
        std::shared_ptr<FocusNode> focus_node{};
        bool autofocus = false;
        std::function<void(bool has_focus)> on_focus_change{};
        KeyHandler on_key_event{};
        AnyWidget child{};
    };
    explicit Focus(Props props) : Widget(props.key), props_(std::move(props)) {}
    static AnyWidget make(Props props) { return std::make_shared<Focus>(std::move(props)); }
    [[nodiscard]] const Props& props() const { return props_; }
    [[nodiscard]] std::shared_ptr<Element> create_element() const override;

private:
    Props props_;
};

}  // namespace ui
