#pragma once

// The text input through GTK's input methods. One client is attached at a time, as on every
// desktop; the input method of the window that shows it (each canvas has a GtkIMContext) gives
// the keys it takes to this service as committed text and composing text, which edit the
// service's copy of the field's value; the client hears each edit on a later turn, and tells
// the service of its own changes with `set_editing_state`. Keys that neither the input method nor
// the view takes do the standard editing of a Linux text field (backspace, delete, the arrows,
// home and end, return). Main thread only.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "ui/executor.h"
#include "ui/text_input.h"
#include "ui/view.h"

namespace gtk_desktop {

class Desktop;

// Editing a value as text fields do (ui/editing.h has the rest); offsets are UTF-16 code units.
namespace editing {
// The standard keys of a text field, by their logical key; nothing when the key does no editing.
std::optional<ui::EditingValue> edited_by_key(const ui::EditingValue& value, std::uint64_t logical, bool shift);
}  // namespace editing

class TextInputService final : public ui::TextInput {
public:
    TextInputService(std::weak_ptr<Desktop> desktop, std::shared_ptr<ui::Executor> executor);
    ~TextInputService() override;

    std::shared_ptr<ui::TextInputConnection> attach(std::shared_ptr<ui::TextInputClient> client,
                                                    const ui::TextInputConfiguration& configuration) override;
    bool key_left(const ui::KeyData& key) override;

    // --- For the canvases ---

    // Whether a client is attached and shown in `view` (its configuration names the view, or
    // names none and the view's window has the keyboard focus).
    [[nodiscard]] bool editing_in(ui::ViewId view) const;
    // The input method committed `text`.
    void commit(const std::string& text);
    // The input method composes `text` (empty: it composes nothing any more), the caret
    // `caret_chars` characters into it.
    void compose(const std::string& text, int caret_chars);
    // A key that neither the input method nor the view took; true when it edited the field or
    // performed its action.
    bool standard_key(std::uint64_t logical, bool shift);
    // The text around the caret, for input methods that read it: the text and the caret's byte.
    [[nodiscard]] std::optional<std::pair<std::string, int>> surrounding() const;
    // Deletes `count` characters from `offset` characters after the caret.
    bool delete_surrounding(int offset, int count);
    // Where the caret is in its view's coordinates, for the candidate window.
    [[nodiscard]] std::optional<ui::Rect> caret_in_view() const;
    // The view's window is gone: its client's input ends.
    void view_removed(ui::ViewId view);

    class Connection;

private:
    friend class Connection;
    [[nodiscard]] ui::EditingValue value() const;
    void send(const ui::EditingValue& value);
    // Tells the canvas of the attached view that where the caret is or whether it edits changed.
    void refresh_canvas() const;

    std::weak_ptr<Desktop> desktop_;
    std::shared_ptr<ui::Executor> executor_;
    std::shared_ptr<Connection> current_;
};

class TextInputService::Connection final : public ui::TextInputConnection {
public:
    Connection(TextInputService& service, std::shared_ptr<ui::TextInputClient> client,
               ui::TextInputConfiguration configuration);

    [[nodiscard]] bool attached() const override { return service_ != nullptr; }
    void show() override;
    void update_config(const ui::TextInputConfiguration& configuration) override;
    void set_editing_state(const ui::EditingValue& value) override;
    void set_caret_rect(ui::Rect rect) override;
    void set_composing_rect(ui::Rect rect) override;
    void set_editable_size_and_transform(ui::Size size, const ui::Transform& transform) override;
    void close() override;
    void connection_closed_received() override {}

private:
    friend class TextInputService;
    TextInputService* service_;
    std::shared_ptr<ui::TextInputClient> client_;
    ui::TextInputConfiguration configuration_;
    bool shown_ = false;
    std::optional<ui::EditingValue> value_;
    // Values sent to the client that it has not echoed back yet, oldest first.
    std::deque<ui::EditingValue> unechoed_;
    std::optional<ui::Rect> caret_;
    std::optional<ui::Rect> composing_rect_;
    ui::Transform transform_;
};

}  // namespace gtk_desktop
