#pragma once

// A port's queue: a fixed number of cells in shared memory, one per message the port may hold (its
// queue limit), so that what a port holds is a count of messages, whatever the kernel lets a
// socket buffer. The receiving task makes it; each sending task maps it, taking the memfd from the
// sending end of a queue socket, on which the receiver left it (ring_fd_datagram).
//
// A cell goes round: a sender takes one from the free stack (or one never used yet), writes the message into it and pushes
// it on the queued stack; the receiver takes the whole queued stack at once (oldest last, so it
// turns it round) and gives each cell back to the free stack once the message is delivered. Taking
// and pushing are single atomic steps, so a sender that dies half way loses at most its own cell
// and never stalls the receiver. The sockets carry only what shared memory cannot: the descriptors
// of a message's rights and regions (one small datagram naming the cell, sent once the cell is
// queued, so that it wakes a receiver that finds the cell at once), wake-ups for a receiver that
// sleeps, and the end of the senders.
//
// Every sender can write every byte of the ring. The receiver therefore reads each cell's fields
// once, checks them, copies the message out before it looks at it, and keeps its own account of
// which cells it holds; a sender checks the ring's size before it maps it and never leaves it.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "fd.h"
#include "liveness.h"

namespace mach {

// The largest message a cell holds: a payload of 64 KiB inline, and up to 4 KiB of header and
// descriptors.
constexpr uint32_t cell_size = 68 * 1024;

// What the receiver tells a sender in the free cell's stead: none is free, or the ring is unfit.
constexpr uint32_t no_cell = UINT32_MAX;

// The header of a cell: the stack link and what the sender says of the message.
struct CellHeader {
    uint32_t next;    // 1 + the index of the cell below it in its stack, or 0
    uint32_t length;  // of the message, in bytes
    uint32_t fds;     // descriptors in the message's datagram; 0: it has none
    uint32_t tag;     // names the message in its datagram
    uint32_t unused[3];  // zero; no sender's word on who it is goes here, as nothing could vouch for it
    uint32_t cancelled;  // ~tag: the sender queued the cell but could not send its descriptors
};
static_assert(sizeof(CellHeader) == 32);

// What a datagram that carries a message's descriptors holds, beside them.
struct DescriptorNote {
    uint32_t cell;
    uint32_t tag;
};

class Ring {
public:
    ~Ring();
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;

    // The receiver's: a new ring of `cells` cells, with its memfd.
    static std::shared_ptr<Ring> create(uint32_t cells);
    // A sender's: the ring of a memfd that came from a receiver, checked; nullptr when unfit.
    static std::shared_ptr<Ring> adopt(int memfd);

    [[nodiscard]] int memfd() const { return memfd_.get(); }
    [[nodiscard]] uint32_t cells() const { return cells_; }
    // Maps the cells' payloads, which the receiver's own ring does only once a message needs them:
    // a port that never carries one (many only ever see their senders end) costs no large mapping.
    bool map_payloads();
    // A cell's payload; map_payloads() was true.
    [[nodiscard]] uint8_t* payload(uint32_t cell) const {
        return payloads_.load(std::memory_order_acquire) + size_t{cell} * cell_size;
    }
    [[nodiscard]] CellHeader& header(uint32_t cell) const { return headers_[cell]; }

    // Sender: a free cell (its tag in `tag`), or no_cell when none is.
    uint32_t take_free(uint32_t& tag);
    // Gives a cell to the free stack: a sender's unsent one, or the receiver's delivered one. False
    // when others keep the stack too busy (the cell is then lost).
    bool give_free(uint32_t cell);
    // Sender: queues a written cell. False as give_free.
    bool push(uint32_t cell);
    // Sender, after pushing: whether the receiver sleeps and must be woken (the flag is cleared).
    bool wake_wanted() { return word(waiting_at).exchange(0, std::memory_order_seq_cst) != 0; }

    // Receiver: takes what is queued, appending the cells oldest first to `cells`, each at most
    // once and none that it holds already (`held`, one flag per cell, kept by the receiver).
    void take_queued(std::deque<uint32_t>& cells, std::vector<uint8_t>& held);
    // Receiver: about to sleep, or awake again.
    void set_waiting(bool waiting) { word(waiting_at).store(waiting ? 1 : 0, std::memory_order_seq_cst); }
    // Receiver: the port is gone; senders see it before they write.
    void end() { word(dead_at).store(1, std::memory_order_release); }
    // Sender: the port is gone, or the task that received on it ended (liveness.h).
    [[nodiscard]] bool ended() {
        return word(dead_at).load(std::memory_order_acquire) != 0 || !lives(word(alive_at).load(std::memory_order_acquire));
    }

    // Receiver: a cell that held `length` bytes goes back; what large messages left in cells that
    // wait is given back to the system once it passes a bound.
    void release(uint32_t cell, uint32_t length);

    // Words of the control page.
    static constexpr size_t magic_at = 0, cells_at = 4, cell_size_at = 8, dead_at = 12, free_top_at = 16,
                            queued_top_at = 24, waiting_at = 28, fresh_at = 32, alive_at = 40;

private:
    Ring() = default;
    bool map(size_t length);
    bool map_with_link(size_t length);
    void unmap();
    std::atomic_ref<uint32_t> word(size_t at) const { return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(base_ + at)); }
    std::atomic_ref<uint64_t> free_top() const { return std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(base_ + free_top_at)); }
    std::atomic_ref<uint32_t> next_of(uint32_t cell) const { return std::atomic_ref<uint32_t>(headers_[cell].next); }

    Fd memfd_;  // the receiver's, for new queues; a sender closes it once mapped
    uint8_t* base_ = nullptr;  // the control page and the headers; a sender's, the payloads too
    uint8_t* link_page_ = nullptr;  // the receiver's: its own page right before base_ (liveness.h)
    size_t length_ = 0;
    uint32_t cells_ = 0;
    CellHeader* headers_ = nullptr;
    std::atomic<uint8_t*> payloads_{nullptr};
    std::mutex mapping_;
    bool payloads_apart_ = false;  // mapped apart from base_
    // The receiver's account of the pages that messages left in its cells.
    std::vector<uint32_t> touched_;
    size_t touched_bytes_ = 0;
};

// The layout of a ring of `cells` cells: where the payloads start and its whole length.
size_t ring_payloads_at(uint32_t cells);
size_t ring_length(uint32_t cells);

// Leaves the ring's memfd on the sending end's side of a new queue socket, for senders to take.
bool offer_ring(int receiver_end, int memfd);
// Takes a copy of the memfd left on a sending end; -1 when there is none.
int take_offered_ring(int sending_end);

}  // namespace mach
