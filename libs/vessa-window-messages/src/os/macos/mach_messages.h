#pragma once

// The layout of a window-protocol message: building one to send, and taking a received one apart.
//
// A message is the header, then (in a complex message) the descriptor count, a port descriptor for
// each send right and an out-of-line descriptor for a payload larger than 64 KiB, then the inline
// length and the inline payload padded to 4 bytes. See Outgoing for the words.

#include <mach/mach.h>
#include <tl/expected.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "os/macos/ports.h"

namespace vessa_window_messages {

// A payload up to this size travels inline; a larger one out of line.
inline constexpr std::size_t max_inline_payload = 65'536;

// A message under construction, as 32-bit words in native order.
class Outgoing {
public:
    // The message to `remote` (copied: the sender keeps its right) with `id`, moving `ports`, and
    // carrying `bytes` inline or, when `inline_payload` is false, out of line (the bytes must stay
    // valid until the send returns).
    Outgoing(mach_port_t remote, mach_msg_id_t id, std::span<const SendRight> ports,
             std::span<const std::uint8_t> bytes, bool inline_payload);
    // A thread keeps the words of its last message for its next one: a send allocates nothing.
    ~Outgoing();
    Outgoing(const Outgoing&) = delete;
    Outgoing& operator=(const Outgoing&) = delete;

    [[nodiscard]] std::span<const std::uint32_t> words() const { return words_; }
    [[nodiscard]] mach_msg_header_t* header() { return reinterpret_cast<mach_msg_header_t*>(words_.data()); }
    [[nodiscard]] mach_msg_size_t size() const { return static_cast<mach_msg_size_t>(words_.size() * 4); }

private:
    std::vector<std::uint32_t> words_;
};

// A buffer that a message is received into, 8-byte aligned. It is not zero-filled: a read looks
// only at what the receive wrote (the message up to its size, and the trailer).
class ReceiveBuffer {
public:
    static constexpr std::size_t first_size = 66'560;  // 64 KiB of payload and 1 KiB for the rest
    static constexpr std::size_t trailer_size = sizeof(mach_msg_audit_trailer_t);

    // At least `bytes` bytes, rounded up to a multiple of 8. A thread keeps one buffer of the first
    // size between receives, so that a receive of an ordinary message allocates nothing.
    explicit ReceiveBuffer(std::size_t bytes = first_size);
    ReceiveBuffer(ReceiveBuffer&& other) noexcept = default;
    ReceiveBuffer& operator=(ReceiveBuffer&& other) noexcept;
    ~ReceiveBuffer();

    [[nodiscard]] mach_msg_header_t* header() { return reinterpret_cast<mach_msg_header_t*>(units_.get()); }
    [[nodiscard]] std::span<std::uint8_t> bytes() {
        return {reinterpret_cast<std::uint8_t*>(units_.get()), unit_count_ * 8};
    }

    // Takes the received message apart: its rights become SendRights and its out-of-line payload
    // is copied and given back. A message whose descriptors, body or trailer run past its size or
    // the buffer is unreadable; what it carried is released.
    [[nodiscard]] tl::expected<Received, SystemError> read(mach_msg_id_t expected_id);

private:
    void keep_for_later();

    std::unique_ptr<std::uint64_t[]> units_;
    std::size_t unit_count_;
};

}  // namespace vessa_window_messages
