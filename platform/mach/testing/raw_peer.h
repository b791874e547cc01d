#pragma once

// A port as another process may treat it: its sending end taken from the bootstrap namespace, its
// ring mapped and written word by word, and datagrams of any shape sent on its queue socket. For
// tests and fuzz targets that play a hostile peer; the layout is the stand-in's own.

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "descriptor_passing.h"
#include "ring.h"

namespace mach_testing {

// The raw sending end of the port registered as `name` in the namespace `folder`, taken as a
// look-up does; -1 when there is none.
inline int raw_sender(const std::string& folder, const char* name) {
    int connection = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s/%s", folder.c_str(), name);
    int fd = -1;
    if (::connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        fd = mach::receive_descriptor(connection, 'p', 0);
    }
    ::close(connection);
    return fd;
}

// Sends one datagram of `bytes` bytes of `data` with `fds` beside it (at most 4); `flags` as
// sendmsg's. False when it did not go whole.
inline bool send_raw(int sender, const void* data, size_t bytes, const std::vector<int>& fds = {},
                     int flags = MSG_NOSIGNAL) {
    iovec part{const_cast<void*>(data), bytes};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (!fds.empty()) {
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
        cmsghdr* rights = CMSG_FIRSTHDR(&message);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(rights), fds.data(), sizeof(int) * fds.size());
    }
    return ::sendmsg(sender, &message, flags) == static_cast<ssize_t>(bytes);
}

// The datagram that carries a message's descriptors: the cell and its tag.
inline bool send_note(int sender, uint32_t cell, uint32_t tag, const std::vector<int>& fds) {
    mach::DescriptorNote note{cell, tag};
    return send_raw(sender, &note, sizeof note, fds);
}

// A port's ring as a peer sees it: its memfd, left on the far side of the sending end. Words are
// written as a peer may write them, in any order; nothing here is atomic beyond each word.
class RawRing {
public:
    static constexpr size_t header_words = sizeof(mach::CellHeader) / 4;

    // Maps the ring offered on `sender`; ok() is false when there is none.
    explicit RawRing(int sender) {
        int fd = mach::receive_descriptor(sender, 'r', MSG_PEEK | MSG_DONTWAIT);
        struct stat s {};
        if (fd < 0 || ::fstat(fd, &s) != 0) return;
        void* base = ::mmap(nullptr, static_cast<size_t>(s.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (base == MAP_FAILED) return;
        base_ = static_cast<uint8_t*>(base);
        length_ = static_cast<size_t>(s.st_size);
        cells_ = word(mach::Ring::cells_at).load();
    }
    ~RawRing() {
        if (base_ != nullptr) ::munmap(base_, length_);
    }
    RawRing(const RawRing&) = delete;
    RawRing& operator=(const RawRing&) = delete;

    [[nodiscard]] bool ok() const { return base_ != nullptr; }
    [[nodiscard]] uint32_t cells() const { return cells_; }
    [[nodiscard]] size_t length() const { return length_; }
    [[nodiscard]] uint8_t* base() const { return base_; }
    std::atomic_ref<uint32_t> word(size_t at) const { return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(base_ + at)); }
    std::atomic_ref<uint64_t> free_top() const {
        return std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(base_ + mach::Ring::free_top_at));
    }
    // Word `i` of a cell's header: next, length, descriptors, tag, three unused, cancelled.
    std::atomic_ref<uint32_t> header(uint32_t cell, size_t i) const {
        return word(page_size() + cell * sizeof(mach::CellHeader) + i * 4);
    }
    [[nodiscard]] uint8_t* payload(uint32_t cell) const {
        return base_ + mach::ring_payloads_at(cells_) + size_t{cell} * mach::cell_size;
    }

    // Takes a free cell as a sender does (alone: nothing else takes one meanwhile): one given back,
    // or else one never used; mach::no_cell when none is.
    uint32_t take(uint32_t& tag) {
        uint64_t top = free_top().load();
        uint32_t first = static_cast<uint32_t>(top);
        tag = static_cast<uint32_t>(top >> 32);
        if (first == 0) {
            uint32_t fresh = word(mach::Ring::fresh_at).load();
            if (fresh >= cells_) return mach::no_cell;
            word(mach::Ring::fresh_at).store(fresh + 1);
            return fresh;
        }
        if (first > cells_) return mach::no_cell;
        free_top().store((((top >> 32) + 1) << 32) | header(first - 1, 0).load());
        return first - 1;
    }
    // Writes a message into a cell: `length` and `fds` as the header is to say.
    void put(uint32_t cell, const std::vector<uint32_t>& words, uint32_t length, uint32_t fds, uint32_t tag) {
        if (!words.empty()) std::memcpy(payload(cell), words.data(), std::min<size_t>(words.size() * 4, mach::cell_size));
        header(cell, 1).store(length);
        header(cell, 2).store(fds);
        header(cell, 3).store(tag);
    }
    void push(uint32_t cell) {
        header(cell, 0).store(word(mach::Ring::queued_top_at).load());
        word(mach::Ring::queued_top_at).store(cell + 1);
    }

private:
    static size_t page_size() { return static_cast<size_t>(::sysconf(_SC_PAGESIZE)); }

    uint8_t* base_ = nullptr;
    size_t length_ = 0;
    uint32_t cells_ = 0;
};

}  // namespace mach_testing
