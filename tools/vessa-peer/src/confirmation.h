#pragma once

// A confirmation as Vessa draws it in a prompt's layer context: a message over two buttons, the
// default one on the right. It answers to the pointer (a press and release on a button chooses
// it; over a button the cursor is the pointing hand) and to the keys (Return chooses the default,
// Escape cancels), and is laid out again whenever the prompt's window is resized. It only models
// what it draws; the service hides the prompt once it is answered.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "from_window.h"
#include "to_window.h"

namespace vessa_peer {

enum class Choice { Confirm, Cancel };

std::string_view name_of(Choice choice);

// What a confirmation says: its message and the labels of its buttons.
struct ConfirmationText {
    std::string message;
    std::string confirm = "OK";
    std::string cancel = "Cancel";
};

// One thing drawn, in logical points of the prompt.
struct Shape {
    enum class Kind { Message, Button };
    Kind kind = Kind::Message;
    std::array<double, 4> rect{};  // x, y, width, height
    std::string label;
    std::optional<Choice> choice;  // a button's
    bool is_default = false;
    bool hovered = false;
    bool pressed = false;

    [[nodiscard]] bool contains(double x, double y) const {
        return x >= rect[0] && x < rect[0] + rect[2] && y >= rect[1] && y < rect[1] + rect[3];
    }
};

// The picture in the prompt's layer context, back to front.
using Drawing = std::vector<Shape>;

// A drawing in one line, for the log.
std::string describe(const Drawing& drawing);

// The logical key codes of the keys a confirmation answers to.
inline constexpr std::uint64_t return_key = 0x10000000d;
inline constexpr std::uint64_t numpad_enter_key = 0x20000020d;
inline constexpr std::uint64_t escape_key = 0x10000001b;

class Confirmation {
public:
    // What one report of the prompt's window leads to.
    struct Outcome {
        bool redrawn = false;
        std::optional<vessa_window_messages::PromptCursor> cursor;  // a new cursor over the prompt
        std::optional<Choice> answer;
    };

    Confirmation(ConfirmationText text, std::array<double, 2> size);

    Outcome heard(const vessa_window_messages::PromptReport& report);

    [[nodiscard]] const Drawing& drawing() const { return drawing_; }
    [[nodiscard]] std::optional<Choice> answer() const { return answer_; }
    // The centre of a button, in logical points of the prompt.
    [[nodiscard]] std::array<double, 2> centre_of(Choice choice) const;
    // The prompt's size in logical points, as its window last reported it.
    [[nodiscard]] std::array<double, 2> size() const { return size_; }

private:
    void lay_out();
    Outcome pointer(const vessa_window_messages::PromptPointer& pointer);
    Outcome key(const vessa_window_messages::PromptKey& key);
    Shape* button_at(double x, double y);

    ConfirmationText text_;
    std::array<double, 2> size_;
    double ratio_ = 1;
    Drawing drawing_;
    std::optional<Choice> pressed_;
    std::optional<Choice> hovered_;
    std::optional<Choice> answer_;
};

}  // namespace vessa_peer
