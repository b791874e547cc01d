#include "out_of_line.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "task.h"

namespace mach {

// One memfd, as a sender keeps it or a receiver maps it.
struct Segment {
    Fd memfd;                 // the sender's; a receiver does not keep it
    uint8_t* base = nullptr;  // the mapping: control page, then the region
    size_t length = 0;        // of the mapping
    ino_t inode = 0;
    ino_t destination = 0;    // the sender's: the queue it serves
    size_t capacity = 0;      // the sender's: the bytes it holds for a region
    unsigned users = 0;       // regions handed out from it

    std::atomic_ref<uint32_t> in_use() const { return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(base)); }
    ~Segment() {
        if (base != nullptr) ::munmap(base, length);
    }
};

namespace {

constexpr size_t pooled_per_destination = 2;
constexpr size_t pool_limit = 8;
// What a receiver keeps of mappings that no region uses, so that a stream of regions from one
// sender maps nothing anew; bounded by bytes, since a peer chooses the sizes.
constexpr size_t cache_limit = 8;
constexpr size_t cache_bytes_limit = size_t{16} << 20;

size_t page_size() {
    static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

size_t round_to_page(uint64_t size) { return (size + page_size() - 1) & ~(page_size() - 1); }

struct Memory {
    std::mutex lock;
    std::vector<std::shared_ptr<Segment>> pool;   // the sender's memfds, most recently used last
    std::vector<std::shared_ptr<Segment>> cache;  // the receiver's mappings, most recently used last
    std::unordered_map<uintptr_t, std::shared_ptr<Segment>> regions;  // handed out, by address
    // Sent from no pool and not given back yet: only their control page is mapped, to see when.
    std::vector<std::shared_ptr<Segment>> held;
};

constexpr size_t held_segments_limit = 4096;  // past it the oldest are no longer waited for

void lock_memory();
void unlock_memory();
void forget_memory();

Memory& memory() {
    static Memory* the_memory = [] {
        auto* m = new Memory;  // lives as long as the process, like the task
        watch_forks();
        pthread_atfork(lock_memory, unlock_memory, forget_memory);
        return m;
    }();
    return *the_memory;
}

void lock_memory() { memory().lock.lock(); }
void unlock_memory() { memory().lock.unlock(); }
// A child's mappings are its own copies; it forgets them and gives nothing back to anyone.
void forget_memory() {
    Memory& m = memory();
    m.pool.clear();
    m.cache.clear();
    m.regions.clear();
    m.held.clear();
    m.lock.unlock();
}

std::shared_ptr<Segment> new_segment(ino_t destination, size_t capacity, const void* bytes, size_t size) {
    Fd memfd(::memfd_create("vessa-mach-region", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!memfd) return nullptr;
    size_t length = page_size() + capacity;
    if (::ftruncate(memfd.get(), static_cast<off_t>(length)) != 0) return nullptr;
    if (::fcntl(memfd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) return nullptr;
    // Writing through the file gets its pages without a fault each, unlike a fresh mapping.
    uint32_t in_use = 1;
    if (::pwrite(memfd.get(), &in_use, sizeof in_use, 0) != sizeof in_use) return nullptr;
    for (size_t done = 0; done < size;) {
        ssize_t wrote = ::pwrite(memfd.get(), static_cast<const uint8_t*>(bytes) + done, size - done,
                                 static_cast<off_t>(page_size() + done));
        if (wrote <= 0) return nullptr;
        done += static_cast<size_t>(wrote);
    }
    auto segment = std::make_shared<Segment>();
    segment->inode = inode_of(memfd.get());
    segment->memfd = std::move(memfd);
    segment->destination = destination;
    segment->length = length;
    segment->capacity = capacity;
    return segment;
}

// A sender's own copies are mapped whole; a receiver's pages come in as they are read, so that a
// region that a peer claims but never fills costs the receiver nothing.
bool map_segment(Segment& segment, int fd, size_t length, bool populate) {
    void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED | (populate ? MAP_POPULATE : 0), fd, 0);
    if (base == MAP_FAILED) return false;
    segment.base = static_cast<uint8_t*>(base);
    segment.length = length;
    return true;
}

template <typename Keep>
void trim(std::vector<std::shared_ptr<Segment>>& kept, size_t limit, Keep keep) {
    while (kept.size() > limit) {
        auto it = std::find_if(kept.begin(), kept.end(), [&](const auto& s) { return !keep(*s); });
        if (it == kept.end()) return;
        kept.erase(it);
    }
}

// Drops the oldest unused mappings beyond the count and bytes that a receiver keeps.
void trim_cache(Memory& m) {
    size_t kept = 0, bytes = 0;
    for (auto it = m.cache.rbegin(); it != m.cache.rend(); ++it) {
        if ((*it)->users == 0) {
            ++kept;
            bytes += (*it)->length;
        }
    }
    for (auto it = m.cache.begin(); it != m.cache.end() && (kept > cache_limit || bytes > cache_bytes_limit);) {
        if ((*it)->users != 0) {
            ++it;
            continue;
        }
        --kept;
        bytes -= (*it)->length;
        it = m.cache.erase(it);
    }
}

// The bytes held for `destination` by regions sent to it and not given back, the pool's included.
size_t held_for(Memory& m, ino_t destination) {
    std::erase_if(m.held, [](const auto& s) { return s->in_use().load(std::memory_order_acquire) == 0; });
    size_t bytes = 0;
    for (const auto& s : m.held) bytes += s->destination == destination ? s->capacity : 0;
    for (const auto& s : m.pool) {
        if (s->destination == destination && (s->users > 0 || s->in_use().load(std::memory_order_acquire) != 0)) {
            bytes += s->capacity;
        }
    }
    return bytes;
}

}  // namespace

int Staged::fd() const { return segment->memfd.get(); }

kern_return_t stage(ino_t destination, const void* address, size_t size, Staged& staged) {
    Memory& m = memory();
    {
        std::lock_guard lock(m.lock);
        if (size_t held = held_for(m, destination); held > 0 && held + size > held_bytes_limit) return KERN_NO_SPACE;
        for (auto it = m.pool.begin(); it != m.pool.end(); ++it) {
            Segment& s = **it;
            if (s.destination != destination || s.length - page_size() < size) continue;
            if (s.users > 0 || s.in_use().load(std::memory_order_acquire) != 0) continue;
            s.in_use().store(1, std::memory_order_relaxed);
            staged.segment = *it;
            std::rotate(it, it + 1, m.pool.end());
            break;
        }
    }
    if (staged.segment) {
        std::memcpy(staged.segment->base + page_size(), address, size);
        return KERN_SUCCESS;
    }

    // Room for somewhat larger regions later, so that a memfd serves a stream of varying sizes.
    size_t capacity = std::max<size_t>(std::bit_ceil(round_to_page(size)), 64 * 1024);
    auto segment = new_segment(destination, capacity, address, size);
    if (!segment) return KERN_RESOURCE_SHORTAGE;
    std::lock_guard lock(m.lock);
    size_t mine = std::count_if(m.pool.begin(), m.pool.end(),
                                [&](const auto& s) { return s->destination == destination; });
    if (mine < pooled_per_destination && map_segment(*segment, segment->memfd.get(), segment->length, true)) {
        m.pool.push_back(segment);
        trim(m.pool, pool_limit, [&](const Segment& s) {
            return s.destination == destination || s.users > 0 || s.in_use().load() != 0;
        });
    }
    staged.segment = std::move(segment);
    return KERN_SUCCESS;
}

void sent(Staged& staged) {
    std::shared_ptr<Segment> segment = std::move(staged.segment);
    staged.segment.reset();
    if (!segment || segment->base != nullptr) return;  // none, or the pool's
    void* control = ::mmap(nullptr, page_size(), PROT_READ | PROT_WRITE, MAP_SHARED, segment->memfd.get(), 0);
    if (control == MAP_FAILED) return;
    segment->base = static_cast<uint8_t*>(control);
    segment->length = page_size();
    segment->memfd.reset();  // the mapping keeps the file; a descriptor each would add up
    Memory& m = memory();
    std::lock_guard lock(m.lock);
    m.held.push_back(std::move(segment));
    if (m.held.size() > held_segments_limit) m.held.erase(m.held.begin());
}

void forget_destination(ino_t destination) {
    Memory& m = memory();
    std::lock_guard lock(m.lock);
    std::erase_if(m.held, [&](const auto& s) { return s->destination == destination; });
}

void unstage(Staged& staged) {
    if (staged.segment && staged.segment->base != nullptr) {
        staged.segment->in_use().store(0, std::memory_order_release);
    }
    staged.segment.reset();
}

void* hand_back(Staged& staged) {
    Memory& m = memory();
    std::lock_guard lock(m.lock);
    auto segment = std::move(staged.segment);
    if (segment->base == nullptr && !map_segment(*segment, segment->memfd.get(), segment->length, true)) {
        return nullptr;
    }
    ++segment->users;
    void* address = segment->base + page_size();
    m.regions[reinterpret_cast<uintptr_t>(address)] = std::move(segment);
    return address;
}

void* copy_out(const void* address, size_t size) {
    void* copy = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (copy == MAP_FAILED) return nullptr;
    std::memcpy(copy, address, size);
    return copy;  // mach_vm_deallocate unmaps it, as memory this layer did not hand out
}

bool fit_region(int fd, uint64_t size) {
    if (size > max_region_size) return false;
    struct stat s {};
    if (::fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)) return false;
    int seals = ::fcntl(fd, F_GET_SEALS);
    if (seals < 0 || (seals & (F_SEAL_SHRINK | F_SEAL_GROW)) != (F_SEAL_SHRINK | F_SEAL_GROW)) return false;
    return static_cast<uint64_t>(s.st_size) >= page_size() + size;
}

namespace {

// Reads the data of a region into memory of the receiver's own, leaving its holes untouched: they
// read as zeros and cost no page, while each page of a hole read through a shared mapping would
// give the file a page. Gives the region back at once. nullptr when it cannot be read.
void* read_sparse(int fd, uint64_t size) {
    const size_t length = round_to_page(size);
    void* copy = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (copy == MAP_FAILED) return nullptr;
    auto* bytes = static_cast<uint8_t*>(copy);
    const auto start = static_cast<off_t>(page_size()), end = start + static_cast<off_t>(size);
    for (off_t at = start; at < end;) {
        off_t data = ::lseek(fd, at, SEEK_DATA);
        if (data < 0 || data >= end) break;  // holes to the end
        off_t hole = ::lseek(fd, data, SEEK_HOLE);
        if (hole < 0 || hole > end) hole = end;
        while (data < hole) {
            ssize_t got = ::pread(fd, bytes + (data - start), static_cast<size_t>(hole - data), data);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                ::munmap(copy, length);
                return nullptr;
            }
            data += got;
        }
        at = hole;
    }
    const uint32_t given_back = 0;
    (void)::pwrite(fd, &given_back, sizeof given_back, 0);
    return copy;  // mach_vm_deallocate unmaps it, as memory this layer did not hand out
}

}  // namespace

void* map_region(int fd, uint64_t size) {
    // Regions without holes, as senders of this layer write them, are mapped and kept for the next.
    off_t hole = ::lseek(fd, static_cast<off_t>(page_size()), SEEK_HOLE);
    if (hole < 0 || static_cast<uint64_t>(hole) < page_size() + size) return read_sparse(fd, size);
    Memory& m = memory();
    ino_t inode = inode_of(fd);
    size_t length = page_size() + round_to_page(size);
    std::lock_guard lock(m.lock);
    std::shared_ptr<Segment> segment;
    for (auto it = m.cache.begin(); it != m.cache.end(); ++it) {
        if ((*it)->inode == inode && (*it)->users == 0 && (*it)->length >= length) {
            segment = *it;
            std::rotate(it, it + 1, m.cache.end());
            break;
        }
    }
    if (!segment) {
        segment = std::make_shared<Segment>();
        segment->inode = inode;
        if (!map_segment(*segment, fd, length, false)) return nullptr;
        std::erase_if(m.cache, [&](const auto& s) { return s->inode == inode && s->users == 0; });
        m.cache.push_back(segment);
    }
    ++segment->users;
    void* address = segment->base + page_size();
    m.regions[reinterpret_cast<uintptr_t>(address)] = std::move(segment);
    trim_cache(m);
    return address;
}

kern_return_t deallocate_region(void* address, uint64_t size) {
    Memory& m = memory();
    std::shared_ptr<Segment> segment;
    {
        std::lock_guard lock(m.lock);
        auto it = m.regions.find(reinterpret_cast<uintptr_t>(address));
        if (it != m.regions.end()) {
            segment = std::move(it->second);
            m.regions.erase(it);
            --segment->users;
            segment->in_use().store(0, std::memory_order_release);
            trim_cache(m);
        }
    }
    if (segment) return KERN_SUCCESS;  // unmapped with the last owner if neither pool nor cache keeps it
    // Memory this layer did not hand out: give it back as the kernel would.
    if (size == 0) return KERN_SUCCESS;
    if (reinterpret_cast<uintptr_t>(address) % page_size() != 0) return KERN_INVALID_ADDRESS;
    return ::munmap(address, size) == 0 ? KERN_SUCCESS : KERN_INVALID_ADDRESS;
}

}  // namespace mach
