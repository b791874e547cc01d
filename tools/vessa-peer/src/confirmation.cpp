/*
 * Turns the reports of a prompt's window into a two-button dialog's state, without painting
 * anything itself. Reports enter through `heard`, which stores new metrics itself and passes
 * pointer and key reports on; the returned Outcome tells the caller what changed. `lay_out`
 * rebuilds the whole drawing from the size, the hovered button and the pressed button, so a change
 * to one of them shows only after it runs again. Once an answer is stored, later reports change
 * nothing.
 */
#include "confirmation.h"

#include <fmt/format.h>

#include "debug_text.h"

namespace vessa_peer {
namespace {

namespace messages = vessa_window_messages;
namespace report = messages::prompt_report;
namespace change = messages::prompt_pointer_change;

constexpr double margin = 20;
constexpr double button_width = 96;
constexpr double button_height = 28;
constexpr double button_gap = 12;

}  // namespace

std::string_view name_of(Choice choice) { return choice == Choice::Confirm ? "Confirm" : "Cancel"; }

std::string describe(const Drawing& drawing) {
    std::string out;
    for (const auto& shape : drawing) {
        if (!out.empty()) out += "; ";
        out += fmt::format("{} {} at {} {} {}x{}", shape.kind == Shape::Kind::Message ? "text" : "button", vessa::quoted(shape.label),
                           shape.rect[0], shape.rect[1], shape.rect[2], shape.rect[3]);
        if (shape.is_default) out += " default";
        if (shape.hovered) out += " hovered";
        if (shape.pressed) out += " pressed";
    }
    return out;
}

// `size` is in logical points. Laying out here gives `drawing()` and `centre_of` real rectangles
// before the window's first report.
Confirmation::Confirmation(ConfirmationText text, std::array<double, 2> size) : text_(std::move(text)), size_(size) {
    lay_out();
}

// Places the buttons from the bottom right corner and gives the message what is left above them.
// For 400 x 160: top = 160 - 20 - 28 = 112, confirm_x = 400 - 20 - 96 = 284, cancel_x = 284 - 12 -
// 96 = 176, and the message gets 360 x 72 at 20, 20.
void Confirmation::lay_out() {
    double width = size_[0];
    double height = size_[1];
    double top = height - margin - button_height;
    double confirm_x = width - margin - button_width;
    double cancel_x = confirm_x - button_gap - button_width;
    drawing_ = {
        {.kind = Shape::Kind::Message, .rect = {margin, margin, width - 2 * margin, top - 2 * margin}, .label = text_.message},
        {.kind = Shape::Kind::Button,
         .rect = {cancel_x, top, button_width, button_height},
         .label = text_.cancel,
         .choice = Choice::Cancel,
         .hovered = hovered_ == Choice::Cancel,
         .pressed = pressed_ == Choice::Cancel},
        {.kind = Shape::Kind::Button,
         .rect = {confirm_x, top, button_width, button_height},
         .label = text_.confirm,
         .choice = Choice::Confirm,
         .is_default = true,
         .hovered = hovered_ == Choice::Confirm,
         .pressed = pressed_ == Choice::Confirm},
    };
}

std::array<double, 2> Confirmation::centre_of(Choice choice) const {
    for (const auto& shape : drawing_) {
        if (shape.choice == choice) return {shape.rect[0] + shape.rect[2] / 2, shape.rect[1] + shape.rect[3] / 2};
    }
    return {0, 0};
}

// The pointer goes into `drawing_`, so it must not be used after the next `lay_out`, which
// replaces the shapes.
Shape* Confirmation::button_at(double x, double y) {
    for (auto& shape : drawing_) {
        if (shape.choice && shape.contains(x, y)) return &shape;
    }
    return nullptr;
}

Confirmation::Outcome Confirmation::heard(const messages::PromptReport& heard) {
    if (answer_) return {};  // answered: what comes after is not its business
    if (const auto* shown = std::get_if<report::Shown>(&heard)) {
        // A ratio that is not above zero counts as 1, which keeps the divisions here and in
        // `pointer` defined. A physical 800 x 320 at ratio 2 becomes 400 x 160.
        ratio_ = shown->metrics.device_pixel_ratio > 0 ? shown->metrics.device_pixel_ratio : 1;
        size_ = {shown->metrics.physical_size[0] / ratio_, shown->metrics.physical_size[1] / ratio_};
        lay_out();
        return {.redrawn = true};
    }
    if (const auto* changed = std::get_if<report::MetricsChanged>(&heard)) {
        ratio_ = changed->metrics.device_pixel_ratio > 0 ? changed->metrics.device_pixel_ratio : 1;
        size_ = {changed->metrics.physical_size[0] / ratio_, changed->metrics.physical_size[1] / ratio_};
        lay_out();
        return {.redrawn = true};
    }
    if (const auto* pointer = std::get_if<report::Pointer>(&heard)) return this->pointer(pointer->pointer);
    if (const auto* key = std::get_if<report::Key>(&heard)) return this->key(key->key);
    return {};
}

Confirmation::Outcome Confirmation::pointer(const messages::PromptPointer& pointer) {
    double x = pointer.position[0] / ratio_;
    double y = pointer.position[1] / ratio_;
    auto before_hovered = hovered_;
    auto before_pressed = pressed_;
    Shape* under = button_at(x, y);
    std::optional<Choice> at = under ? under->choice : std::nullopt;
    Outcome outcome;
    // Leaving the prompt keeps the press, so coming back and releasing on the same button still
    // chooses it.
    if (std::holds_alternative<change::Remove>(pointer.change)) {
        hovered_.reset();
    } else if (std::holds_alternative<change::Down>(pointer.change)) {
        hovered_ = at;
        pressed_ = at;
    } else if (std::holds_alternative<change::Up>(pointer.change)) {
        hovered_ = at;
        // A press and a release on the same button choose it.
        if (pressed_ && pressed_ == at) outcome.answer = at;
        // Any release ends the press, so one made off the button chooses nothing.
        pressed_.reset();
    } else if (std::holds_alternative<change::Cancel>(pointer.change)) {
        pressed_.reset();
    } else if (!std::holds_alternative<change::Add>(pointer.change)) {
        // A plain move leaves `pressed_` on its button even when the pointer is dragged off it.
        hovered_ = at;
    }
    if (hovered_ != before_hovered) {
        outcome.cursor = hovered_ ? messages::PromptCursor::Click : messages::PromptCursor::Basic;
    }
    if (hovered_ != before_hovered || pressed_ != before_pressed) {
        lay_out();
        outcome.redrawn = true;
    }
    if (outcome.answer) answer_ = outcome.answer;
    return outcome;
}

Confirmation::Outcome Confirmation::key(const messages::PromptKey& key) {
    if (key.event_type != messages::KeyKind::Down) return {};
    if (key.logical == return_key || key.logical == numpad_enter_key) answer_ = Choice::Confirm;
    if (key.logical == escape_key) answer_ = Choice::Cancel;
    // `heard` lets no key through once answered, so for any other key this is still empty.
    return {.answer = answer_};
}

}  // namespace vessa_peer
