#include "ring.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <mach/port.h>

#include "descriptor_passing.h"

namespace mach {
namespace {

constexpr uint32_t ring_magic = 0x56515231;  // "VQR1"
// Contended steps give up after this many tries rather than spin on a stack that a peer keeps busy.
constexpr int tries_limit = 4096;
// What messages may leave in the cells of a ring before the receiver gives it back to the system.
constexpr size_t touched_limit = size_t{16} << 20;

size_t page_size() {
    static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

size_t round_to_page(size_t size) { return (size + page_size() - 1) & ~(page_size() - 1); }

}  // namespace

size_t ring_payloads_at(uint32_t cells) { return page_size() + round_to_page(size_t{cells} * sizeof(CellHeader)); }
size_t ring_length(uint32_t cells) { return ring_payloads_at(cells) + size_t{cells} * cell_size; }

Ring::~Ring() { unmap(); }

// A forked child inherits the mappings and unmaps them as it forgets the parent's rights; kept from
// the child instead, their ranges could hold the child's own mappings by then.
bool Ring::map(size_t length) {
    void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, memfd_.get(), 0);
    if (base == MAP_FAILED) return false;
    base_ = static_cast<uint8_t*>(base);
    length_ = length;
    headers_ = reinterpret_cast<CellHeader*>(base_ + page_size());
    if (length >= ring_length(cells_)) payloads_.store(base_ + ring_payloads_at(cells_), std::memory_order_release);
    return true;
}

void Ring::unmap() {
    uint8_t* payloads = payloads_.load(std::memory_order_acquire);
    if (payloads_apart_ && payloads != nullptr) ::munmap(payloads, size_t{cells_} * cell_size);
    if (link_page_ != nullptr) {
        forget_life(link_page_ + alive_at);
        ::munmap(link_page_, page_size() + length_);
    } else if (base_ != nullptr) {
        ::munmap(base_, length_);
    }
}

// The receiver's mapping: a private page, then the ring, so that the liveness word's link lies in
// the page at the word's own offset.
bool Ring::map_with_link(size_t length) {
    void* whole = ::mmap(nullptr, page_size() + length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (whole == MAP_FAILED) return false;
    auto* first = static_cast<uint8_t*>(whole);
    void* base = ::mmap(first + page_size(), length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, memfd_.get(), 0);
    if (base == MAP_FAILED) {
        ::munmap(whole, page_size() + length);
        return false;
    }
    link_page_ = first;
    base_ = static_cast<uint8_t*>(base);
    length_ = length;
    headers_ = reinterpret_cast<CellHeader*>(base_ + page_size());
    return true;
}

bool Ring::map_payloads() {
    if (payloads_.load(std::memory_order_acquire) != nullptr) return true;
    std::lock_guard lock(mapping_);
    if (payloads_.load(std::memory_order_relaxed) != nullptr) return true;
    if (!memfd_ || cells_ == 0) return cells_ == 0;
    void* payloads = ::mmap(nullptr, size_t{cells_} * cell_size, PROT_READ | PROT_WRITE, MAP_SHARED, memfd_.get(),
                            static_cast<off_t>(ring_payloads_at(cells_)));
    if (payloads == MAP_FAILED) return false;
    payloads_apart_ = true;
    payloads_.store(static_cast<uint8_t*>(payloads), std::memory_order_release);
    return true;
}

std::shared_ptr<Ring> Ring::create(uint32_t cells) {
    std::shared_ptr<Ring> ring(new Ring);
    ring->memfd_ = Fd(::memfd_create("vessa-mach-queue", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!ring->memfd_) return nullptr;
    size_t length = ring_length(cells);
    if (::ftruncate(ring->memfd_.get(), static_cast<off_t>(length)) != 0) return nullptr;
    // Sealed, so that no sender's mapping can fault on a ring made shorter.
    if (::fcntl(ring->memfd_.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) return nullptr;
    ring->cells_ = cells;
    if (!ring->map_with_link(ring_payloads_at(cells))) return nullptr;
    watch_life(reinterpret_cast<uint32_t*>(ring->base_ + alive_at), ring->link_page_ + alive_at);
    ring->word(magic_at).store(ring_magic, std::memory_order_relaxed);
    ring->word(cells_at).store(cells, std::memory_order_relaxed);
    ring->word(cell_size_at).store(cell_size, std::memory_order_relaxed);
    // Every cell is fresh: none is on the free stack yet, and none of their pages is touched.
    ring->touched_.assign(cells, 0);
    return ring;
}

std::shared_ptr<Ring> Ring::adopt(int memfd) {
    std::shared_ptr<Ring> ring(new Ring);
    ring->memfd_ = Fd(memfd);
    struct stat s {};
    if (::fstat(memfd, &s) != 0 || !S_ISREG(s.st_mode)) return nullptr;
    int seals = ::fcntl(memfd, F_GET_SEALS);
    if (seals < 0 || (seals & (F_SEAL_SHRINK | F_SEAL_GROW)) != (F_SEAL_SHRINK | F_SEAL_GROW)) return nullptr;
    uint32_t words[3];
    if (::pread(memfd, words, sizeof words, 0) != sizeof words) return nullptr;
    if (words[0] != ring_magic || words[1] > MACH_PORT_QLIMIT_MAX || words[2] != cell_size) return nullptr;
    ring->cells_ = words[1];
    size_t length = ring_length(ring->cells_);
    if (static_cast<uint64_t>(s.st_size) < length) return nullptr;
    if (!ring->map(length)) return nullptr;
    ring->memfd_.reset();  // the mapping keeps the file
    return ring;
}

uint32_t Ring::take_free(uint32_t& tag) {
    for (int tries = 0; tries < tries_limit; ++tries) {
        uint64_t top = free_top().load(std::memory_order_acquire);
        uint32_t first = static_cast<uint32_t>(top);
        if (first == 0) {
            // None was given back: a cell never used yet, the lowest first, so that a queue that
            // stays short keeps using the same few pages.
            uint32_t fresh = word(fresh_at).load(std::memory_order_relaxed);
            if (fresh >= cells_) return no_cell;
            if (word(fresh_at).compare_exchange_weak(fresh, fresh + 1, std::memory_order_acq_rel)) {
                tag = static_cast<uint32_t>(top >> 32);
                return fresh;
            }
            continue;
        }
        if (first > cells_) return no_cell;
        uint32_t next = next_of(first - 1).load(std::memory_order_relaxed);
        // The count above the index makes a stack that changed and came back to the same top differ.
        uint64_t replaced = (((top >> 32) + 1) << 32) | next;
        if (free_top().compare_exchange_weak(top, replaced, std::memory_order_acq_rel, std::memory_order_acquire)) {
            tag = static_cast<uint32_t>(top >> 32);
            return first - 1;
        }
    }
    return no_cell;
}

bool Ring::give_free(uint32_t cell) {
    uint64_t top = free_top().load(std::memory_order_relaxed);
    for (int tries = 0; tries < tries_limit; ++tries) {
        next_of(cell).store(static_cast<uint32_t>(top), std::memory_order_relaxed);
        uint64_t replaced = (((top >> 32) + 1) << 32) | (cell + 1);
        if (free_top().compare_exchange_weak(top, replaced, std::memory_order_release, std::memory_order_relaxed)) {
            return true;
        }
    }
    return false;
}

bool Ring::push(uint32_t cell) {
    auto top = word(queued_top_at);
    uint32_t below = top.load(std::memory_order_relaxed);
    for (int tries = 0; tries < tries_limit; ++tries) {
        next_of(cell).store(below, std::memory_order_relaxed);
        if (top.compare_exchange_weak(below, cell + 1, std::memory_order_seq_cst, std::memory_order_relaxed)) {
            return true;
        }
    }
    return false;
}

void Ring::take_queued(std::deque<uint32_t>& cells, std::vector<uint8_t>& held) {
    uint32_t at = word(queued_top_at).exchange(0, std::memory_order_seq_cst);
    const size_t start = cells.size();
    // Newest first; a link out of the ring, back into it, or to a cell held already ends the walk.
    for (uint32_t steps = 0; at != 0 && at <= cells_ && steps < cells_; ++steps) {
        uint32_t cell = at - 1;
        if (held[cell]) break;
        held[cell] = 1;
        cells.push_back(cell);
        at = next_of(cell).load(std::memory_order_relaxed);
    }
    std::reverse(cells.begin() + static_cast<std::ptrdiff_t>(start), cells.end());
}

void Ring::release(uint32_t cell, uint32_t length) {
    size_t pages = round_to_page(std::min(length, cell_size));
    if (pages > touched_[cell]) {
        touched_bytes_ += pages - touched_[cell];
        touched_[cell] = static_cast<uint32_t>(pages);
    }
    if (touched_bytes_ > touched_limit && touched_[cell] > page_size()) {
        // A deep queue of large messages came and went: its pages go back, all but each cell's first.
        off_t at = static_cast<off_t>(ring_payloads_at(cells_) + size_t{cell} * cell_size + page_size());
        if (::fallocate(memfd_.get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, at,
                        static_cast<off_t>(touched_[cell] - page_size())) == 0) {
            touched_bytes_ -= touched_[cell] - page_size();
            touched_[cell] = static_cast<uint32_t>(page_size());
        }
    }
    give_free(cell);
}

bool offer_ring(int receiver_end, int memfd) { return send_descriptor(receiver_end, 'r', memfd); }

// A peek leaves the offer for every other holder of the sending end, and gives this one a copy.
int take_offered_ring(int sending_end) { return receive_descriptor(sending_end, 'r', MSG_PEEK | MSG_DONTWAIT); }

}  // namespace mach
