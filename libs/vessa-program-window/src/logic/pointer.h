#pragma once

// The program's pointer events from the platform's: in physical pixels (the platform's logical
// values times the view's pixel ratio), with the change the program expects and the devices it
// has been told about. Main thread only.

#include <chrono>
#include <cstdint>
#include <set>
#include <vector>

#include "shared_records.h"
#include "ui/pointer_widgets.h"

namespace vessa_program_window::logic {

// An event time as the program counts it: seconds × 10⁹ + nanoseconds, the largest u64 when
// that does not fit.
std::uint64_t saturating_nanoseconds(std::uint64_t seconds, std::uint32_t nanoseconds);
// The platform's event time in nanoseconds; a time before the clock's start is 0.
std::uint64_t timestamp_of(std::chrono::nanoseconds time);

// The change a platform event stands for: hovers and signals are `Move` while a button is down.
vessa_window_messages::PointerChange change_of(const ui::PointerEvent& event);

// One platform event as the program's, with the given change, at the given pixel ratio.
vessa_window_messages::PointerEvent translated(const ui::LocalPointerEvent& event,
                                               vessa_window_messages::PointerChange change, double ratio);

// The pointer devices that the program has been told about: a device is added before its first
// event and removed by its exit, each once.
class KnownPointers {
public:
    // The program's events for a platform event: none, the event, or a made-up `Add` and then
    // the event.
    std::vector<vessa_window_messages::PointerEvent> translate(const ui::LocalPointerEvent& event, double ratio);
    [[nodiscard]] bool knows(std::int64_t device) const { return devices_.count(device) != 0; }

private:
    std::set<std::int64_t> devices_;
};

}  // namespace vessa_program_window::logic
