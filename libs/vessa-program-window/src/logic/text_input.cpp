/*
 * Translates text-input records between the program's messages and the UI framework's types, by
 * value and without any state kept. The two sides differ in how they say "nothing": the program
 * uses optionals and unsigned offsets, the platform signed offsets where a negative one means
 * absent. Editing values therefore pass through a clamp on the way out and a sign check on the way
 * back.
 */
#include "logic/text_input.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <variant>

namespace vessa_program_window::logic {
namespace {

namespace messages = vessa_window_messages;

constexpr std::uint32_t most_offset = std::numeric_limits<std::int32_t>::max();

// The clamp comes before the cast, so a large offset cannot turn negative and be read as absent:
// 3,000,000,000 becomes 2,147,483,647.
std::int32_t offset_of(std::uint32_t offset) { return static_cast<std::int32_t>(std::min(offset, most_offset)); }

ui::TextInputType type_of(const messages::TextInputType& type) {
    ui::TextInputType out;
    // The kind is the position of the alternative in the variant, so the variant's alternatives
    // and the enumerators of ui::TextInputKind must stay in the same order. Inserting one on a
    // single side shifts the ones after it.
    out.kind = static_cast<ui::TextInputKind>(type.index());
    if (const auto* number = std::get_if<messages::text_input_type::Number>(&type)) {
        out.signed_number = number->format.is_signed;
        out.decimal_number = number->format.decimal;
    }
    return out;
}

// A value other than Upstream becomes Downstream, here and in the overload for the other
// direction.
ui::TextAffinity affinity_of(messages::TextAffinity affinity) {
    return affinity == messages::TextAffinity::Upstream ? ui::TextAffinity::Upstream : ui::TextAffinity::Downstream;
}

messages::TextAffinity affinity_of(ui::TextAffinity affinity) {
    return affinity == ui::TextAffinity::Upstream ? messages::TextAffinity::Upstream : messages::TextAffinity::Downstream;
}

}  // namespace

ui::TextInputConfiguration configuration_of(const messages::TextInputConfiguration& configuration, ui::ViewId view) {
    ui::TextInputConfiguration out;
    // The id 2,147,483,647 still passes; 2,147,483,648 leaves view_id at its default.
    if (view <= static_cast<ui::ViewId>(std::numeric_limits<std::int32_t>::max())) {
        out.view_id = static_cast<std::int64_t>(view);
    }
    out.input_type = type_of(configuration.input_type);
    // Cast by number, as the capitalization is below: the enumerators on both sides must carry the
    // same values.
    out.input_action = static_cast<ui::TextInputAction>(configuration.input_action);
    out.obscure_text = configuration.obscure_text;
    out.autocorrect = configuration.autocorrect;
    out.enable_suggestions = configuration.enable_suggestions;
    out.text_capitalization = static_cast<ui::TextCapitalization>(configuration.text_capitalization);
    out.read_only = configuration.read_only;
    out.smart_dashes = !configuration.obscure_text;
    out.smart_quotes = !configuration.obscure_text;
    return out;
}

ui::EditingValue platform_value_of(const messages::TextEditingValue& value) {
    ui::EditingValue out;
    out.text = value.text;
    // Without a selection the fields keep the defaults of ui::EditingValue, and program_value_of
    // must be able to read those back as absent.
    if (value.selection) {
        out.selection_base = offset_of(value.selection->base_offset);
        out.selection_extent = offset_of(value.selection->extent_offset);
        out.selection_affinity = affinity_of(value.selection->affinity);
        out.selection_is_directional = value.selection->is_directional;
    }
    if (value.composing) {
        out.composing_start = offset_of(value.composing->start);
        out.composing_end = offset_of(value.composing->end);
    }
    return out;
}

messages::TextEditingValue program_value_of(const ui::EditingValue& value) {
    messages::TextEditingValue out;
    out.text = value.text;
    // Both ends must be given before the casts to unsigned, since −1 would become 4,294,967,295. A
    // base of 3 with an extent of −1 thus yields no selection.
    if (value.selection_base >= 0 && value.selection_extent >= 0) {
        out.selection = messages::TextSelection{
            .base_offset = static_cast<std::uint32_t>(value.selection_base),
            .extent_offset = static_cast<std::uint32_t>(value.selection_extent),
            .affinity = affinity_of(value.selection_affinity),
            .is_directional = value.selection_is_directional,
        };
    }
    if (value.composing_start >= 0 && value.composing_end >= 0) {
        out.composing = messages::TextRange{static_cast<std::uint32_t>(value.composing_start),
                                            static_cast<std::uint32_t>(value.composing_end)};
    }
    return out;
}

// The edges are divided first and the size is taken from the divided edges. With x 10, width 20
// and ratio 2, the left edge is 5, the right 15 and the width 10. The ratio must not be zero.
ui::Rect logical_rect_of(const messages::PixelRect& rect, double ratio) {
    double left = rect.x / ratio;
    double top = rect.y / ratio;
    double right = (rect.x + rect.width) / ratio;
    double bottom = (rect.y + rect.height) / ratio;
    return {{left, top}, {right - left, bottom - top}};
}

}  // namespace vessa_program_window::logic
