// The debug forms that leave out what the user typed or chose: logs may show that something
// happened, never its content.

#include "from_window.h"
#include "handshake.h"
#include "service_records.h"
#include "shared_records.h"
#include "to_window.h"

namespace vessa_window_messages {
namespace {

// Writes "Name { a: .., b: .., .. }" for the named fields only.
class Partial {
public:
    // Opens the form at once and leaves it open: the text is whole only when this object is
    // destroyed. It keeps a reference, so `out` must outlive it.
    Partial(std::string& out, std::string_view name) : out_(out) {
        out_ += name;
        out_ += " { ";
    }
    // Returns the same object so that calls chain on one temporary. Each field writes its own
    // trailing comma, which the closing ".." then follows.
    template <typename T>
    Partial& field(std::string_view name, const T& value) {
        out_ += name;
        out_ += ": ";
        debug_into(out_, value);
        out_ += ", ";
        return *this;
    }
    // Runs at the end of the full expression, so each write_debug below has the closing mark in
    // `out` by the time it returns.
    ~Partial() { out_ += ".. }"; }

private:
    std::string& out_;
};

}  // namespace

// For a kind that prints as Down this gives "KeyEvent { kind: Down, .. }".
void KeyEvent::write_debug(std::string& out) const { Partial(out, "KeyEvent").field("kind", kind); }

void TextEditingValue::write_debug(std::string& out) const {
    Partial(out, "TextEditingValue").field("selection", selection).field("composing", composing);
}

void text_input_call::SetEditingState::write_debug(std::string& out) const {
    Partial(out, "SetEditingState").field("selection", selection).field("composing", composing);
}

void Activation::write_debug(std::string& out) const { Partial(out, "Activation").field("id", id).field("action", action); }

void PromptPointer::write_debug(std::string& out) const {
    Partial(out, "PromptPointer").field("device", device).field("change", change);
}

void PromptKey::write_debug(std::string& out) const { Partial(out, "PromptKey").field("event_type", event_type); }

void view_report::Pointer::write_debug(std::string& out) const {
    // Reaches into the nested event, so `change` reads like the report's own field.
    Partial(out, "Pointer").field("change", event.change);
}

// META | SHIFT, or (empty).
void Wire<ShortcutModifiers>::debug(std::string& out, ShortcutModifiers value) {
    // The order of this table is the order of the output.
    static constexpr std::pair<std::uint8_t, std::string_view> names[] = {
        {ShortcutModifiers::meta, "META"},
        {ShortcutModifiers::control, "CONTROL"},
        {ShortcutModifiers::alt, "ALT"},
        {ShortcutModifiers::shift, "SHIFT"},
    };
    bool any = false;
    // Bits 9, which is 1 + 8, give META first, then the separator and SHIFT.
    for (auto [flag, name] : names) {
        if (!value.has(flag)) continue;
        if (any) out += " | ";
        out += name;
        any = true;
    }
    // Also reached when only bits outside the table are set, such as 16, since `bits` is not
    // masked here.
    if (!any) out += "(empty)";
}

}  // namespace vessa_window_messages
