#pragma once

// Out-of-line regions: how a message's large payloads travel.
//
// A region travels as a memfd sealed against shrinking and growing, so that no mapping of it can
// fault: a control page, whose first word says whether the receiver still uses the region (1) or
// has given it back (0), and then the region's bytes. A sender keeps its memfds and their
// mappings and fills one again for a later message to the same queue once its receiver has given
// it back; a receiver keeps its mappings of the memfds it was sent. A steady flow of large
// messages thus costs one copy on each side and no page faults. A sender can still write to a
// region that it sent, so a receiver copies what it needs before it trusts it.

#include <mach/mach.h>
#include <sys/types.h>

#include <memory>

#include "fd.h"

namespace mach {

// The largest region a message carries.
constexpr uint64_t max_region_size = uint64_t{256} << 20;

struct Segment;

// A region copied for a message that is being sent.
struct Staged {
    std::shared_ptr<Segment> segment;
    [[nodiscard]] int fd() const;
};

// What the regions that a task has sent to one queue and that were not given back yet may hold
// in all: beyond it, a send fails as to a full queue. A single region is always let through.
constexpr uint64_t held_bytes_limit = uint64_t{64} << 20;

// Copies `size` bytes at `address` for a message to the queue whose sending end is `destination`;
// KERN_NO_SPACE when the regions held for that queue would pass held_bytes_limit.
kern_return_t stage(ino_t destination, const void* address, size_t size, Staged& staged);

// The message went: the copy is the receiver's until it gives it back, and counts as held till then.
void sent(Staged& staged);

// The queue whose sending end is `destination` is gone: what it held is not waited for.
void forget_destination(ino_t destination);

// The message was not sent: the copy may serve another message.
void unstage(Staged& staged);

// The message came back (a full queue): the copy is the caller's now, as if received; returns its
// address.
void* hand_back(Staged& staged);

// A copy of `size` bytes at `address` in memory of the caller's own, as a region handed back that
// could not be staged; nullptr when the task is out of memory.
void* copy_out(const void* address, size_t size);

// Checks that `fd` is a region of at least `size` bytes that can be mapped safely.
bool fit_region(int fd, uint64_t size);

// Maps `size` bytes of the region of a checked `fd`, or reads them when it has holes (so that they
// cost nothing); nullptr when the task is out of memory.
void* map_region(int fd, uint64_t size);

// Gives a region back (mach_vm_deallocate).
kern_return_t deallocate_region(void* address, uint64_t size);

}  // namespace mach
