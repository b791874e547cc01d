#pragma once

// A window's queue of the program's view calls: the link sends into it, the window's shown view
// works it off in order. It ends when every sending end is gone (the window is unrouted).

#include <utility>

#include "to_window.h"
#include "ui/channel.h"

namespace vessa_program_window::logic {

using ViewCallSender = ui::Sender<vessa_window_messages::ViewCall>;
using ViewCallReceiver = ui::Receiver<vessa_window_messages::ViewCall>;

inline std::pair<ViewCallSender, ViewCallReceiver> view_call_queue() {
    return ui::unbounded<vessa_window_messages::ViewCall>();
}

}  // namespace vessa_program_window::logic
