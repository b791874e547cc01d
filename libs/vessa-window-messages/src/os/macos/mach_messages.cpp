/*
 * Lays out outgoing Mach messages as 32-bit words and takes received ones apart into send rights,
 * a payload and an audit token. Outgoing writes its words in the order in which
 * ReceiveBuffer::read walks them, so a change to the layout on one side needs the same change on
 * the other. Both classes take their storage from a thread-local spare when it suits and hand it
 * back on destruction, within size limits.
 */
#include "os/macos/mach_messages.h"

#include <fmt/format.h>

#include <cstring>

namespace vessa_window_messages {
namespace {

constexpr std::uint32_t complex_bits = MACH_MSGH_BITS_COMPLEX;
constexpr std::size_t header_size = sizeof(mach_msg_header_t);
constexpr std::size_t port_descriptor_size = sizeof(mach_msg_port_descriptor_t);
constexpr std::size_t ool_descriptor_size = sizeof(mach_msg_ool_descriptor_t);
constexpr std::size_t audit_token_at = offsetof(mach_msg_audit_trailer_t, msgh_audit);
// The Outgoing constructor counts in words: 6 for the header, 3 for a port descriptor, 4 for an
// out-of-line one. These sizes must hold for that arithmetic and for the offsets in read.
static_assert(header_size == 24 && port_descriptor_size == 12 && ool_descriptor_size == 16 && audit_token_at == 20);

// The last word of a port descriptor: padding, the disposition byte, the type byte.
constexpr std::uint32_t port_word = MACH_MSG_TYPE_MOVE_SEND << 16 | MACH_MSG_PORT_DESCRIPTOR << 24;
// The third word of an out-of-line descriptor: deallocate, copy, padding, the type byte.
constexpr std::uint32_t region_word = MACH_MSG_VIRTUAL_COPY << 8 | MACH_MSG_OOL_DESCRIPTOR << 24;

std::uint32_t load32(const std::uint8_t* at) {
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// An out-of-line descriptor right after the count starts at byte 28, which is not 8-byte aligned,
// so the address is copied out instead of being read through a cast pointer.
std::uint64_t load64(const std::uint8_t* at) {
    std::uint64_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

SystemError unreadable(mach_msg_id_t id, std::size_t size) {
    return SystemError{fmt::format("the message of id {} runs past its {} bytes", id, size), 0};
}

}  // namespace

namespace {
thread_local std::vector<std::uint32_t> spare_words;
constexpr std::size_t kept_words = 1024;  // larger ones are not kept
}  // namespace

Outgoing::~Outgoing() {
    // Storage above 1024 words (4 KiB) is freed, so one big message does not pin memory to the
    // thread. The second test keeps the roomier storage when two messages were alive at once.
    if (words_.capacity() <= kept_words && words_.capacity() > spare_words.capacity()) spare_words = std::move(words_);
}

Outgoing::Outgoing(mach_port_t remote, mach_msg_id_t id, std::span<const SendRight> ports,
                   std::span<const std::uint8_t> bytes, bool inline_payload) {
    const std::size_t descriptors = ports.size() + (inline_payload ? 0 : 1);
    const std::size_t inline_length = inline_payload ? bytes.size() : 0;
    // Words before the inline length. Two ports and 5 inline bytes give 6 + 1 + 6 = 13; with the
    // length word and 2 words of payload the message has 16 words, 64 bytes.
    const std::size_t head = 6 + (descriptors > 0 ? 1 + 3 * ports.size() + (inline_payload ? 0 : 4) : 0);
    // The move takes over the spare's capacity; assign then clears what the last message left
    // there and allocates only when the capacity is too small.
    words_ = std::move(spare_words);
    words_.assign(head + 1 + (inline_length + 3) / 4, 0);  // the padding stays 0
    std::uint32_t* word = words_.data();
    *word++ = MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0) | (descriptors > 0 ? complex_bits : 0);
    *word++ = static_cast<std::uint32_t>(words_.size() * 4);
    *word++ = remote;
    *word++ = MACH_PORT_NULL;  // no reply port
    *word++ = MACH_PORT_NULL;  // no voucher
    *word++ = static_cast<std::uint32_t>(id);
    if (descriptors > 0) *word++ = static_cast<std::uint32_t>(descriptors);
    // Only the names are written here. The SendRight objects still own their references, so
    // whoever sends the message must release them once the rights have left with it.
    for (const SendRight& port : ports) {
        *word++ = port.name();
        *word++ = 0;
        *word++ = port_word;
    }
    // The 64-bit address goes in as two words, low half first, to match the descriptor's
    // little-endian field.
    if (!inline_payload) {
        auto address = reinterpret_cast<std::uint64_t>(bytes.data());
        *word++ = static_cast<std::uint32_t>(address);
        *word++ = static_cast<std::uint32_t>(address >> 32);
        *word++ = region_word;
        *word++ = static_cast<std::uint32_t>(bytes.size());
    }
    *word++ = static_cast<std::uint32_t>(inline_length);
    if (inline_length > 0) std::memcpy(word, bytes.data(), inline_length);
}

namespace {
thread_local std::unique_ptr<std::uint64_t[]> spare_units;  // of the first size
}

ReceiveBuffer::ReceiveBuffer(std::size_t bytes) : unit_count_((bytes + 7) / 8) {
    // Only a buffer of exactly the first size can come from the spare, since the spare carries no
    // size of its own.
    if (unit_count_ == first_size / 8 && spare_units) {
        units_ = std::move(spare_units);
    } else {
        units_.reset(new std::uint64_t[unit_count_]);
    }
}

ReceiveBuffer& ReceiveBuffer::operator=(ReceiveBuffer&& other) noexcept {
    if (this != &other) {
        // When a receive grows its buffer, this saves the first-size one for the thread's next
        // receive before the larger one replaces it.
        keep_for_later();
        units_ = std::move(other.units_);
        unit_count_ = other.unit_count_;
    }
    return *this;
}

ReceiveBuffer::~ReceiveBuffer() { keep_for_later(); }

void ReceiveBuffer::keep_for_later() {
    // One spare per thread is enough; when there is one already, the buffer stays in units_ and is
    // freed as usual.
    if (units_ && unit_count_ == first_size / 8 && !spare_units) spare_units = std::move(units_);
}

tl::expected<Received, SystemError> ReceiveBuffer::read(mach_msg_id_t expected_id) {
    const std::uint8_t* bytes = reinterpret_cast<const std::uint8_t*>(units_.get());
    const std::size_t capacity = unit_count_ * 8;
    if (capacity < header_size) return tl::unexpected(unreadable(0, capacity));
    const std::uint32_t bits = load32(bytes);
    const std::size_t size = load32(bytes + offsetof(mach_msg_header_t, msgh_size));
    const auto id = static_cast<mach_msg_id_t>(load32(bytes + offsetof(mach_msg_header_t, msgh_id)));
    // From here on `at` never exceeds `size`, because each step checks the bytes left before it
    // advances. The unsigned `size - at` therefore cannot wrap.
    if (size < header_size || size > capacity) return tl::unexpected(unreadable(id, size));

    std::vector<SendRight> ports;
    std::vector<std::uint8_t> payload;
    bool out_of_line = false;
    std::size_t at = header_size;
    if (bits & complex_bits) {
        if (size - at < 4) return tl::unexpected(unreadable(id, size));
        std::uint32_t count = load32(bytes + at);
        at += 4;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (size - at < port_descriptor_size) return tl::unexpected(unreadable(id, size));
            // Byte 11 is the type in both descriptor kinds, the top byte of the third word, so it
            // can be read before the kind is known. The 12-byte check above covers it.
            if (bytes[at + 11] == MACH_MSG_PORT_DESCRIPTOR) {
                // Adopting at once means that a later return for an unreadable message releases
                // the rights gathered so far.
                ports.push_back(SendRight::adopt(load32(bytes + at)));
                at += port_descriptor_size;
                continue;
            }
            if (size - at < ool_descriptor_size) return tl::unexpected(unreadable(id, size));
            std::uint64_t address = load64(bytes + at);
            std::uint32_t region_size = load32(bytes + at + 12);
            const auto* region = reinterpret_cast<const std::uint8_t*>(address);
            if (region == nullptr && region_size > 0) return tl::unexpected(unreadable(id, size));
            if (region_size > 0) payload.assign(region, region + region_size);
            else payload.clear();
            // The region was mapped into this task by the receive; the payload now has its own
            // copy, so the mapping is given back.
            mach_vm_deallocate(mach_task_self(), address, region_size);
            out_of_line = true;
            at += ool_descriptor_size;
        }
    }
    // A no-senders notification does not follow the window protocol's body layout, so it must be
    // recognised before an inline length is read.
    if (id == MACH_NOTIFY_NO_SENDERS) return Received{Received::NoSenders{}};

    if (size - at < 4) return tl::unexpected(unreadable(id, size));
    std::uint32_t inline_length = load32(bytes + at);
    at += 4;
    // With an out-of-line region the payload is already filled, and the inline part is left
    // unread.
    if (!out_of_line) {
        if (inline_length > size - at) return tl::unexpected(unreadable(id, size));
        payload.assign(bytes + at, bytes + at + inline_length);
    }
    // The trailer follows the message at the next multiple of 4: a size of 61 puts it at 64 and
    // the audit token at 84. It is not counted in `size`, so it is checked against the capacity.
    std::size_t trailer_at = (size + 3) / 4 * 4;
    if (capacity < trailer_at || capacity - trailer_at < trailer_size) return tl::unexpected(unreadable(id, size));
    AuditToken token;
    std::memcpy(token.data(), bytes + trailer_at + audit_token_at, sizeof token);

    if (id == expected_id) return Received{Received::Message{std::move(payload), std::move(ports), token}};
    return Received{Received::OtherId{std::move(payload), std::move(ports), token, id}};
}

}  // namespace vessa_window_messages
