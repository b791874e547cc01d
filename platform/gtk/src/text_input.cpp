/*
 * Turns keys and input method text into new editing values for the one attached client. Commits,
 * compositions, deletions and standard keys start from value() and end in send(), which stores the
 * result, remembers it as not yet echoed, posts it to the client and tells the canvases. The
 * client's answers return through set_editing_state, which tells echoes from changes of its own. A
 * Connection points back at the service until it is replaced, closed or loses its view; from then
 * on its calls do nothing.
 */
#include "text_input.h"

#include <glib.h>

#include <algorithm>

#include "canvas.h"
#include "desktop.h"
#include "ui/editing.h"
#include "windows.h"

namespace gtk_desktop {

namespace editing {

// Gives the value after an editing key, or nothing for other keys and for a deletion with nothing
// to delete. Offsets are UTF-16 units, and steps go from one boundary of the text to the next, so
// that a surrogate pair is never split.
std::optional<ui::EditingValue> edited_by_key(const ui::EditingValue& given, std::uint64_t logical, bool shift) {
    constexpr std::uint64_t backspace = 0x100000008, del = 0x10000007f, left = 0x100000302, right = 0x100000303,
                            home = 0x100000306, end = 0x100000305;
    if (logical != backspace && logical != del && logical != left && logical != right && logical != home &&
        logical != end) {
        return std::nullopt;
    }
    ui::EditingValue value = given;
    auto marks = ui::utf16_boundaries(value.text);
    std::int32_t length = marks.back();
    // A negative offset stands for the end of the text, and one beyond the text is pulled back to
    // it.
    std::int32_t base = std::clamp(value.selection_base < 0 ? length : value.selection_base, 0, length);
    std::int32_t extent = std::clamp(value.selection_extent < 0 ? length : value.selection_extent, 0, length);
    // The nearest boundary strictly before `at`. In "a😀" the boundaries are 0, 1 and 3, so
    // backspace at 3 erases from 1 and takes both units of the emoji.
    auto before = [&](std::int32_t at) {
        auto found = std::lower_bound(marks.begin(), marks.end(), at);
        return found == marks.begin() ? 0 : *std::prev(found);
    };
    auto after = [&](std::int32_t at) {
        auto found = std::upper_bound(marks.begin(), marks.end(), at);
        return found == marks.end() ? length : *found;
    };
    auto erase = [&](std::int32_t from, std::int32_t to) {
        // The selection counts UTF-16 units while the string is UTF-8, so both ends become byte
        // indices before the text changes.
        std::size_t first = ui::utf8_index(value.text, from);
        std::size_t last = ui::utf8_index(value.text, to);
        value.text.erase(first, last - first);
        value.selection_base = value.selection_extent = from;
        value.selection_is_directional = false;
    };
    std::int32_t low = std::min(base, extent), high = std::max(base, extent);
    // A handled key ends any composition, as its range would no longer fit the edited text.
    value.composing_start = value.composing_end = -1;
    if (logical == backspace || logical == del) {
        if (low != high) {
            erase(low, high);
        } else if (logical == backspace) {
            if (low == 0) return std::nullopt;
            erase(before(low), low);
        } else {
            if (high == length) return std::nullopt;
            erase(high, after(high));
        }
        return value;
    }
    std::int32_t moved;
    if (logical == left) {
        // Without Shift an arrow collapses a selection to its edge instead of stepping: with base
        // 2 and extent 5, left gives 2 and right gives 5. With Shift the base stays and the extent
        // steps on from 5.
        moved = (!shift && low != high) ? low : before(extent);
    } else if (logical == right) {
        moved = (!shift && low != high) ? high : after(extent);
    } else if (logical == home) {
        moved = 0;
    } else {
        moved = length;
    }
    value.selection_extent = moved;
    if (!shift) value.selection_base = moved;
    value.selection_is_directional = shift && value.selection_base != value.selection_extent;
    return value;
}

}  // namespace editing

TextInputService::TextInputService(std::weak_ptr<Desktop> desktop, std::shared_ptr<ui::Executor> executor)
    : desktop_(std::move(desktop)), executor_(std::move(executor)) {}

TextInputService::~TextInputService() {
    // The client's side may hold the connection longer than the service lives, so the pointer back
    // is cleared.
    if (current_) current_->service_ = nullptr;
}

std::shared_ptr<ui::TextInputConnection> TextInputService::attach(std::shared_ptr<ui::TextInputClient> client,
                                                                  const ui::TextInputConfiguration& configuration) {
    if (current_) current_->service_ = nullptr;  // any earlier one is detached
    current_ = std::make_shared<Connection>(*this, std::move(client), configuration);
    refresh_canvas();
    return current_;
}

TextInputService::Connection::Connection(TextInputService& service, std::shared_ptr<ui::TextInputClient> client,
                                         ui::TextInputConfiguration configuration)
    : service_(&service), client_(std::move(client)), configuration_(std::move(configuration)) {}

void TextInputService::Connection::show() {
    if (service_ == nullptr) return;
    shown_ = true;
    service_->refresh_canvas();
}

void TextInputService::Connection::update_config(const ui::TextInputConfiguration& configuration) {
    if (service_ == nullptr) return;
    configuration_ = configuration;
    service_->refresh_canvas();
}

void TextInputService::Connection::set_editing_state(const ui::EditingValue& value) {
    if (service_ == nullptr) return;
    // The client echoes what it was sent; an echo of an older value must not undo a newer edit.
    auto echoed = std::find(unechoed_.begin(), unechoed_.end(), value);
    if (echoed != unechoed_.end()) {
        unechoed_.erase(unechoed_.begin(), echoed + 1);
        if (!unechoed_.empty()) return;
    } else {
        unechoed_.clear();
    }
    value_ = value;
    service_->refresh_canvas();
}

void TextInputService::Connection::set_caret_rect(ui::Rect rect) {
    if (service_ == nullptr) return;
    caret_ = rect;
    service_->refresh_canvas();
}

void TextInputService::Connection::set_composing_rect(ui::Rect rect) {
    if (service_ == nullptr) return;
    composing_rect_ = rect;
    service_->refresh_canvas();
}

void TextInputService::Connection::set_editable_size_and_transform(ui::Size, const ui::Transform& transform) {
    if (service_ == nullptr) return;
    transform_ = transform;
    service_->refresh_canvas();
}

void TextInputService::Connection::close() {
    if (service_ == nullptr) return;
    // The pointer is kept in a local, since the canvases are still to be told after this
    // connection has let go of the service.
    auto* service = std::exchange(service_, nullptr);
    service->current_.reset();  // the caller still holds this connection
    service->refresh_canvas();
}

// A configuration that names a view edits in that view only; one without a view edits in whichever
// window is the key window.
bool TextInputService::editing_in(ui::ViewId view) const {
    if (!current_ || !current_->shown_) return false;
    if (current_->configuration_.view_id) return static_cast<ui::ViewId>(*current_->configuration_.view_id) == view;
    auto desktop = desktop_.lock();
    return desktop && desktop->key_window() == view;
}

ui::EditingValue TextInputService::value() const {
    // Needs an attached connection, which the callers check. The stored value comes before the
    // client's, which may not have received the latest posted edits; this way quick keystrokes
    // build on each other.
    if (current_->value_) return *current_->value_;
    auto held = current_->client_->current_editing_value();
    return held.value_or(ui::EditingValue{});
}

void TextInputService::send(const ui::EditingValue& value) {
    current_->value_ = value;
    current_->unechoed_.push_back(value);
    // At most a few edits are ever in flight; a client that never echoes must not grow this.
    if (current_->unechoed_.size() > 64) current_->unechoed_.pop_front();
    // The task holds the client and a copy of the value, so the edit is still delivered if the
    // connection is replaced or closed meanwhile.
    executor_->post([client = current_->client_, value] { client->update_editing_value(value); });
    refresh_canvas();
}

void TextInputService::commit(const std::string& text) {
    if (!current_) return;
    send(ui::replaced(value(), text, false));
}

void TextInputService::compose(const std::string& text, int caret_chars) {
    if (!current_) return;
    auto now = value();
    if (text.empty() && now.composing_start < 0) return;  // nothing was composed, nothing is
    // The caret arrives in characters and is needed in UTF-16 units, by way of bytes. For "é😀x"
    // and 2 characters the prefix is 6 bytes long, which makes 3 units. `caret_chars` must lie
    // within the text, as the pointer walk does not look for its end.
    std::int32_t caret = ui::utf16_length(
        std::string_view(text).substr(0, static_cast<std::size_t>(g_utf8_offset_to_pointer(text.c_str(), caret_chars) -
                                                                  text.c_str())));
    send(ui::replaced(now, text, true, caret));
}

bool TextInputService::key_left(const ui::KeyData& key) {
    // A release is not taken, so one key stroke does not edit twice.
    return key.type != ui::KeyEventType::Up && standard_key(key.logical, key.modifiers.shift);
}

// True means that the key was used up here; false leaves it to the caller.
bool TextInputService::standard_key(std::uint64_t logical, bool shift) {
    if (!current_ || !current_->shown_) return false;
    constexpr std::uint64_t enter = 0x10000000d, numpad_enter = 0x20000020d;
    if (logical == enter || logical == numpad_enter) {
        const auto& configuration = current_->configuration_;
        if (configuration.input_type.kind == ui::TextInputKind::Multiline &&
            configuration.input_action == ui::TextInputAction::Newline) {
            send(ui::replaced(value(), "\n", false));
            return true;
        }
        // Any other Enter leaves the text alone and asks the client for the configured action, on
        // a later turn like the edits.
        executor_->post([client = current_->client_, action = configuration.input_action] {
            client->perform_action(action);
        });
        return true;
    }
    // The remaining keys delete or move the caret, and a read-only field takes neither.
    if (current_->configuration_.read_only) return false;
    auto edited = editing::edited_by_key(value(), logical, shift);
    if (!edited) return false;
    send(*edited);
    return true;
}

std::optional<std::pair<std::string, int>> TextInputService::surrounding() const {
    if (!current_) return std::nullopt;
    auto now = value();
    std::int32_t caret = now.selection_extent < 0 ? ui::utf16_length(now.text) : now.selection_extent;
    // The caret is returned as a byte index into the UTF-8 text, not in the UTF-16 units of the
    // selection.
    return std::pair{now.text, static_cast<int>(ui::utf8_index(now.text, caret))};
}

bool TextInputService::delete_surrounding(int offset, int count) {
    if (!current_ || count <= 0) return false;
    auto now = value();
    std::size_t caret_byte = surrounding()->second;
    glong caret_chars = g_utf8_pointer_to_offset(now.text.c_str(), now.text.c_str() + caret_byte);
    glong total = g_utf8_strlen(now.text.c_str(), static_cast<gssize>(now.text.size()));
    // Offset and count are characters, relative to the caret. In "hello" with the caret at 3,
    // offset -2 and count 2 give the range 1 to 3, which leaves "hlo" with the caret at 1.
    glong from = std::clamp<glong>(caret_chars + offset, 0, total);
    glong to = std::clamp<glong>(from + count, 0, total);
    std::size_t first = static_cast<std::size_t>(g_utf8_offset_to_pointer(now.text.c_str(), from) - now.text.c_str());
    std::size_t last = static_cast<std::size_t>(g_utf8_offset_to_pointer(now.text.c_str(), to) - now.text.c_str());
    now.text.erase(first, last - first);
    // The text before `first` is untouched by the erasure, so its length is the new caret.
    std::int32_t at = ui::utf16_length(std::string_view(now.text).substr(0, first));
    now.selection_base = now.selection_extent = at;
    now.composing_start = now.composing_end = -1;
    send(now);
    return true;
}

std::optional<ui::Rect> TextInputService::caret_in_view() const {
    if (!current_) return std::nullopt;
    // While a composing rectangle is known it comes before the caret's.
    auto rect = current_->composing_rect_ ? current_->composing_rect_ : current_->caret_;
    if (!rect) return std::nullopt;
    // The editable's transform (column-major) takes its points into the view.
    const double* m = current_->transform_.m;
    auto map = [&](double x, double y) {
        double w = m[3] * x + m[7] * y + m[15];
        // Keeps the division defined where the transform gives no usable w.
        if (w == 0) w = 1;
        return ui::Point{(m[0] * x + m[4] * y + m[12]) / w, (m[1] * x + m[5] * y + m[13]) / w};
    };
    auto origin = map(rect->origin.x, rect->origin.y);
    // Two opposite corners are mapped and the size is their difference. With a scale of 2 and a
    // shift of (10, 20), a 1x10 caret at (5, 5) runs from (20, 30) to (22, 50), so it becomes
    // 2x20.
    auto corner = map(rect->origin.x + rect->size.width, rect->origin.y + rect->size.height);
    return ui::Rect{origin, {corner.x - origin.x, corner.y - origin.y}};
}

void TextInputService::view_removed(ui::ViewId view) {
    if (!current_ || !current_->configuration_.view_id ||
        static_cast<ui::ViewId>(*current_->configuration_.view_id) != view) {
        return;
    }
    // Detached before the client hears of it, so that late calls on the connection find no
    // service. A connection that names no view is not affected by a removal.
    auto connection = std::exchange(current_, nullptr);
    connection->service_ = nullptr;
    executor_->post([client = connection->client_] { client->connection_closed(); });
}

void TextInputService::refresh_canvas() const {
    auto desktop = desktop_.lock();
    if (!desktop) return;
    // Every canvas learns whether it edits now: the one that did may have stopped.
    for (const auto& shown : desktop->views()) {
        // A window may have no canvas, and is then passed over.
        if (auto* canvas = shown->desktop_window().canvas()) canvas->text_input_changed();
    }
}

}  // namespace gtk_desktop
