#pragma once

// The program's text input in the platform's terms and back: the configuration of a field,
// editing values both ways and the caret and composing rectangles.

#include <optional>

#include "shared_records.h"
#include "ui/geometry.h"
#include "ui/text_input.h"
#include "ui/view.h"

namespace vessa_program_window::logic {

// The platform's configuration for the program's field in view `view`; a view id beyond 31 bits
// is left out. Smart dashes and quotes are on exactly when the text is not obscured.
ui::TextInputConfiguration configuration_of(const vessa_window_messages::TextInputConfiguration& configuration,
                                            ui::ViewId view);

// The program's value as the platform takes it: offsets beyond 31 bits are the largest the
// platform holds, an absent selection or composing range is −1, −1.
ui::EditingValue platform_value_of(const vessa_window_messages::TextEditingValue& value);
// The platform's value as the program takes it: a negative offset means no selection, and a
// composing range only when both its ends are given.
vessa_window_messages::TextEditingValue program_value_of(const ui::EditingValue& value);

// A rectangle of the program's, in physical pixels, in logical points at pixel ratio `ratio`.
ui::Rect logical_rect_of(const vessa_window_messages::PixelRect& rect, double ratio);

}  // namespace vessa_program_window::logic
