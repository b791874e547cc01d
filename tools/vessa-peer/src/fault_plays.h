#pragma once

// The hostile plays: a Vessa that dies at a chosen step, one that floods the window process, one
// that sends what no sound service sends (garbage, wrong numbers, counts that no message holds,
// messages at the transport's size limits, menus nested without end, a prompt number twice). The
// end-to-end fault tests start vessa-peer with them and check that the window process ends or
// goes on in order.

#include <vector>

#include "plays.h"

namespace vessa_peer {

// The hostile plays, each welcoming the first program app (the first dies before it does).
std::vector<Play> fault_plays();

}  // namespace vessa_peer
