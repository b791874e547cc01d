#pragma once

// Whether the task that receives on a port still lives, as its senders see it without a system
// call: a word in the port's ring that holds the id of one thread of the receiving task, and that
// the kernel clears when the task ends, however it ends (a SIGKILL included). The word is a robust
// futex on the list of a thread that does nothing else: it waits for the task's end, and the
// kernel marks every futex on the list of a thread that ends as its owner's death.
//
// The list runs through memory of the receiver's own: the link of each word lies in a private
// page mapped right before the ring's control page, at the word's own offset, so that a sender
// that writes the ring may change the word but never the list.

#include <linux/futex.h>

#include <cstdint>

namespace mach {

// The word a sender sees while the receiver lives: the thread's id bits are set.
inline bool lives(uint32_t word) { return (word & FUTEX_TID_MASK) != 0; }

// Receiver: makes `word` (one page after `link`, 8-byte aligned) say that this task lives until it
// ends or forget_life(link) is called. False when it cannot be watched (the word then still says
// that the task lives: senders learn its end only as before).
bool watch_life(uint32_t* word, void* link);

// Receiver: takes the word of `link` off the list before its memory goes.
void forget_life(void* link);

}  // namespace mach
