#pragma once

// The pointer devices that Vessa has been told about for one prompt's canvas, and the
// translation of the framework's pointer events into Vessa's prompt pointers. A device is
// announced (`Add`) with its first event and withdrawn (`Remove`) when it leaves the canvas or a
// touch ends; positions, lengths and scroll and pan deltas go out in physical pixels. Main thread
// only.

#include <cstdint>
#include <set>
#include <vector>

#include "from_window.h"
#include "ui/pointer_widgets.h"

namespace vessa_window {

class PromptPointers {
public:
    // The prompt pointers that `event` makes at `scale` physical pixels per point, in order: none,
    // one, or an announcement or withdrawal beside the event's own.
    std::vector<vessa_window_messages::PromptPointer> translate(const ui::LocalPointerEvent& event, double scale);

    [[nodiscard]] bool announced(std::int64_t device) const { return announced_.contains(device); }

private:
    std::set<std::int64_t> announced_;
};

}  // namespace vessa_window
