// What a hostile service may leave for the window process, through the transport's whole receive
// path: a cell of the port's ring written as the input says (the header's length, descriptor count
// and tag, the message's bytes), queued, and a datagram with descriptors of any kind beside it;
// then the receive, its reader and the decoder. Whatever it is, it is delivered whole or dropped
// with what it carried: a message sent after it always arrives, and the descriptors that this
// process holds stay bounded.
//
// Input: a flags byte, a descriptor count and a kind byte for each, then (when flagged) the length
// and descriptor count the header says, then the message's bytes.

#include <fcntl.h>
#include <mach/mach.h>
#include <servers/bootstrap.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "os/macos/ports.h"
#include "raw_peer.h"
#include "to_window.h"

namespace {

using namespace vessa_window_messages;

constexpr mach_msg_id_t fuzzed_id = 0x7a11;
constexpr mach_msg_id_t sentinel_id = 0x5e17;

enum Flags : uint8_t {
    note_matching = 1,   // the datagram names the cell and its tag
    note_other_tag = 2,  // it names the cell with another tag
    note_garbage = 4,    // it is no note at all
    said_length = 8,     // the header's length comes from the input, not the message's
    said_count = 16,     // so does its descriptor count
};

struct Input {
    std::span<const uint8_t> rest;
    uint8_t byte() {
        if (rest.empty()) return 0;
        uint8_t b = rest[0];
        rest = rest.subspan(1);
        return b;
    }
    uint32_t word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w |= uint32_t{byte()} << (8 * i);
        return w;
    }
};

struct Port {
    std::string folder;
    ReceiveRight receiver = ReceiveRight::create().value();
    SendRight to_self = receiver.make_send().value();
    int raw = -1;
    mach_testing::RawRing* ring = nullptr;
    size_t descriptors_at_start = 0;

    Port() {
        char name[] = "/tmp/vessa-fuzz-receive-XXXXXX";
        folder = ::mkdtemp(name);
        ::setenv("VESSA_BOOTSTRAP_DIR", folder.c_str(), 1);
        auto registered = receiver.make_send().value();
        if (bootstrap_register(bootstrap_port, "fuzzed", registered.name()) != KERN_SUCCESS) std::abort();
        raw = mach_testing::raw_sender(folder, "fuzzed");
        ring = new mach_testing::RawRing(raw);
        if (raw < 0 || !ring->ok()) std::abort();
        descriptors_at_start = open_descriptors();
    }

    static size_t open_descriptors() {
        size_t count = 0;
        for (auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) count += entry.exists() ? 1 : 0;
        return count;
    }
};

// A descriptor of the kind the input names, and the other end to close.
std::pair<int, int> descriptor(uint8_t kind, Port& port) {
    int ends[2] = {-1, -1};
    switch (kind % 6) {
    case 0: return {::dup(port.raw), -1};  // a sending end, as a right travels
    case 1:
    case 2: {
        int fd = ::memfd_create("fuzz-region", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        (void)!::ftruncate(fd, 4096 + 4096 * (kind / 6 % 4));
        if (kind % 6 == 1) ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW);
        return {fd, -1};
    }
    case 3: (void)!::pipe2(ends, O_CLOEXEC); return {ends[1], ends[0]};
    case 4: (void)!::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends); return {ends[1], ends[0]};
    default: (void)!::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, ends); return {ends[1], ends[0]};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Port port;
    static size_t runs = 0;
    Input in{{data, size}};
    const uint8_t flags = in.byte();
    const size_t count = in.byte() % 5;
    std::vector<int> fds, others;
    for (size_t i = 0; i < count; ++i) {
        auto [fd, other] = descriptor(in.byte(), port);
        if (fd >= 0) fds.push_back(fd);
        if (other >= 0) others.push_back(other);
    }
    const uint32_t length_said = (flags & said_length) ? in.word() : 0;
    const uint32_t count_said = (flags & said_count) ? in.byte() : static_cast<uint32_t>(fds.size());
    std::vector<uint32_t> words((in.rest.size() + 3) / 4, 0);
    if (!in.rest.empty()) std::memcpy(words.data(), in.rest.data(), in.rest.size());

    uint32_t tag;
    uint32_t cell = port.ring->take(tag);
    if (cell != mach::no_cell) {
        port.ring->put(cell, words, (flags & said_length) ? length_said : static_cast<uint32_t>(words.size() * 4),
                       count_said, tag);
        port.ring->push(cell);
        if (!fds.empty()) {
            if (flags & note_matching) mach_testing::send_note(port.raw, cell, tag, fds);
            if (flags & note_other_tag) mach_testing::send_note(port.raw, cell, tag + 1, fds);
            if (flags & note_garbage) mach_testing::send_raw(port.raw, &tag, sizeof tag, fds);
        }
    }
    for (int fd : fds) ::close(fd);
    for (int fd : others) ::close(fd);

    // Everything up to the sentinel is taken apart as the window process would.
    if (!port.to_self.send(sentinel_id, {}, {})) std::abort();
    while (true) {
        auto received = port.receiver.receive(fuzzed_id);
        if (!received) continue;  // unreadable: dropped
        if (auto* other = std::get_if<Received::OtherId>(&received->kind)) {
            if (other->id == sentinel_id) break;
            (void)decode_to_window(other->bytes);
        } else if (auto* message = std::get_if<Received::Message>(&received->kind)) {
            (void)decode_to_window(message->bytes);
        }
    }
    if (++runs % 1024 == 0 && Port::open_descriptors() > port.descriptors_at_start + 256) {
        std::fprintf(stderr, "descriptors grow: %zu at start, %zu now\n", port.descriptors_at_start,
                     Port::open_descriptors());
        std::abort();
    }
    return 0;
}
