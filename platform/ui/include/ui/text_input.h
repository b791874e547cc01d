#pragma once

// The platform's text input: the input method, dead keys and composition, palettes and
// dictation. A client attaches with a configuration and gets a connection; the platform calls
// the client back on the main thread while the connection is attached.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/geometry.h"
#include "ui/keys.h"

namespace ui {

enum class TextInputKind {
    Text,
    Multiline,
    Number,
    Phone,
    Datetime,
    EmailAddress,
    Url,
    VisiblePassword,
    Name,
    StreetAddress,
    None,
    WebSearch,
    Twitter,
};

struct TextInputType {
    TextInputKind kind = TextInputKind::Text;
    bool signed_number = false;   // Number only
    bool decimal_number = false;  // Number only
    friend bool operator==(const TextInputType&, const TextInputType&) = default;
};

enum class TextInputAction {
    None,
    Unspecified,
    Done,
    Go,
    Search,
    Send,
    Next,
    Previous,
    ContinueAction,
    Join,
    Route,
    EmergencyCall,
    Newline,
};

enum class TextCapitalization { Words, Sentences, Characters, None };
enum class TextAffinity { Upstream, Downstream };

struct AutofillConfiguration {
    std::string unique_identifier;
    std::vector<std::string> hints;
    friend bool operator==(const AutofillConfiguration&, const AutofillConfiguration&) = default;
};

struct TextInputConfiguration {
    std::optional<std::int64_t> view_id;
    TextInputType input_type;
    TextInputAction input_action = TextInputAction::Done;
    bool obscure_text = false;
    bool autocorrect = true;
    bool enable_suggestions = true;
    TextCapitalization text_capitalization = TextCapitalization::None;
    bool read_only = false;
    bool smart_dashes = true;
    bool smart_quotes = true;
    bool enable_interactive_selection = true;
    bool enable_personalized_learning = true;
    std::optional<std::string> action_label;
    std::optional<AutofillConfiguration> autofill;
    std::vector<std::string> content_types;
    friend bool operator==(const TextInputConfiguration&, const TextInputConfiguration&) = default;
};

// An editing value in the platform's form: offsets are UTF-16 code units, −1 for none.
struct EditingValue {
    std::string text;
    std::int32_t selection_base = -1;
    std::int32_t selection_extent = -1;
    TextAffinity selection_affinity = TextAffinity::Downstream;
    bool selection_is_directional = false;
    std::int32_t composing_start = -1;
    std::int32_t composing_end = -1;
    friend bool operator==(const EditingValue&, const EditingValue&) = default;
};

// The text field that takes input; the platform calls it on the main thread.
class TextInputClient {
public:
    virtual ~TextInputClient() = default;
    [[nodiscard]] virtual std::optional<EditingValue> current_editing_value() = 0;
    // The user typed, deleted, composed or moved the selection.
    virtual void update_editing_value(const EditingValue& value) = 0;
    // The action key (return and the like).
    virtual void perform_action(TextInputAction action) = 0;
    // The platform ended the input.
    virtual void connection_closed() = 0;
    virtual void update_floating_cursor(Point) {}
    virtual void show_autocorrection_prompt_rect(int, int) {}
    virtual void perform_private_command(const std::string&) {}
};

class TextInputConnection {
public:
    virtual ~TextInputConnection() = default;
    [[nodiscard]] virtual bool attached() const = 0;
    virtual void show() = 0;
    virtual void update_config(const TextInputConfiguration& configuration) = 0;
    virtual void set_editing_state(const EditingValue& value) = 0;
    virtual void set_caret_rect(Rect rect) = 0;
    virtual void set_composing_rect(Rect rect) = 0;
    virtual void set_editable_size_and_transform(Size size, const Transform& transform) = 0;
    virtual void close() = 0;
    // Acknowledges that the platform closed the connection.
    virtual void connection_closed_received() = 0;
};

class TextInput {
public:
    virtual ~TextInput() = default;
    // Attaching a client detaches any earlier one.
    virtual std::shared_ptr<TextInputConnection> attach(std::shared_ptr<TextInputClient> client,
                                                        const TextInputConfiguration& configuration) = 0;
    // A key that the application left (its view took none of it, nor did a menu as a shortcut):
    // a desktop whose fields edit with such keys (Return as the field's action, Backspace, the
    // arrows) edits the attached field with it; whether it did.
    virtual bool key_left(const KeyData& key) {
        (void)key;
        return false;
    }
};

}  // namespace ui
