#pragma once

// Owned Mach port rights, and the two things done with them: sending a message, and receiving one
// of any size.
//
// Rights are plain names and may be used from any thread; each has exactly one owner, which
// releases it. The window process's sends never block: a full queue is the error
// "mach_msg send: 0x10000004". A service may wait for room instead, as Mach lets a sender.

#include <mach/mach.h>
#include <sys/types.h>
#include <tl/expected.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vessa_window_messages {

// A system call that failed, or a request refused before any call was made.
struct SystemError {
    std::string text;        // "mach_msg send: 0x10000004", "a NUL in a name"
    kern_return_t code = 0;  // the kernel's return code; 0 when no call was made

    // The call's name, ": " and the code in hexadecimal.
    static SystemError of_call(std::string_view call, kern_return_t code);

    friend bool operator==(const SystemError&, const SystemError&) = default;
};

// One user reference of a send right in this task.
class SendRight {
public:
    // Takes over one user reference of the send right `name` (MACH_PORT_NULL holds nothing).
    static SendRight adopt(mach_port_t name) { return SendRight(name); }

    // A send right to the port registered under `name` in the bootstrap namespace.
    static tl::expected<SendRight, SystemError> look_up(std::string_view name);

    SendRight(SendRight&& other) noexcept;
    SendRight& operator=(SendRight&& other) noexcept;
    ~SendRight();

    [[nodiscard]] mach_port_t name() const { return name_; }
    // Gives the reference up without releasing it.
    [[nodiscard]] mach_port_t release();

    // Sends `bytes` with message id `id` and the send rights `ports`, which are consumed in every
    // case: they travel with the message, or are released when it cannot be sent. A full queue
    // fails at once, or once it has stayed full for `patience`.
    tl::expected<void, SystemError> send(mach_msg_id_t id, std::span<const std::uint8_t> bytes,
                                         std::vector<SendRight> ports,
                                         std::chrono::milliseconds patience = std::chrono::milliseconds(0)) const;

private:
    explicit SendRight(mach_port_t name) : name_(name) {}

    mach_port_t name_ = MACH_PORT_NULL;
};

// Who sent a message: audit token words (the user at 1, the group at 2, the process at 5).
using AuditToken = std::array<std::uint32_t, 8>;

// The process that sent a message, as the kernel vouches for it. None for a message that came
// without the kernel's word (one with no right or region names nobody) or from the kernel itself.
// Trust no other reading of a token.
[[nodiscard]] std::optional<pid_t> kernel_pid(const AuditToken& token);

// The result of one receive.
struct Received {
    // A message with the id the receiver expects.
    struct Message {
        std::vector<std::uint8_t> bytes;
        std::vector<SendRight> ports;  // in descriptor order
        AuditToken audit_token{};
    };
    // A message with any other id.
    struct OtherId {
        std::vector<std::uint8_t> bytes;
        std::vector<SendRight> ports;
        AuditToken audit_token{};
        mach_msg_id_t id = 0;
    };
    // No send right to the port exists any more.
    struct NoSenders {};

    std::variant<Message, OtherId, NoSenders> kind;
};

// The receive right of a port of this task. Destroying it destroys the port.
class ReceiveRight {
public:
    // A new port whose queue holds up to MACH_PORT_QLIMIT_LARGE messages.
    static tl::expected<ReceiveRight, SystemError> create();

    ReceiveRight(ReceiveRight&& other) noexcept;
    ReceiveRight& operator=(ReceiveRight&& other) noexcept;
    ~ReceiveRight();

    [[nodiscard]] mach_port_t name() const { return name_; }
    [[nodiscard]] mach_port_t release();

    // A send right to this port, under the same name.
    [[nodiscard]] tl::expected<SendRight, SystemError> make_send() const;

    // Asks that a receive return NoSenders once every send right to this port is gone. Make the
    // first send right before asking: the request is met only after one was made.
    [[nodiscard]] tl::expected<void, SystemError> notify_when_no_senders() const;

    // Waits for the next message, however large.
    [[nodiscard]] tl::expected<Received, SystemError> receive(mach_msg_id_t expected_id) const;

private:
    explicit ReceiveRight(mach_port_t name) : name_(name) {}

    mach_port_t name_ = MACH_PORT_NULL;
};

}  // namespace vessa_window_messages
