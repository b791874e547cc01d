/*
 * Wraps Mach send and receive rights in move-only owners and sends and receives messages through
 * them. A send builds an Outgoing from the payload and the rights to pass on, then settles who
 * owns those rights according to the kernel's answer. A receive fills a ReceiveBuffer, growing it
 * when the message does not fit, and leaves the parsing to its read. In both owners MACH_PORT_NULL
 * marks an empty object, which the destructor skips. Kernel failures come back as SystemError
 * values.
 */
#include "os/macos/ports.h"

#include <servers/bootstrap.h>

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "os/macos/mach_messages.h"

namespace vessa_window_messages {

SystemError SystemError::of_call(std::string_view call, kern_return_t code) {
    return SystemError{fmt::format("{}: {:#x}", call, static_cast<unsigned>(code)), code};
}

std::optional<pid_t> kernel_pid(const AuditToken& token) {
    constexpr AuditToken nobody{~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u};
    std::uint32_t pid = token[5];
    // Word 5 must make a positive pid_t: 0 stands for the kernel, and a word above 2147483647
    // would turn negative in the cast.
    if (token == nobody || pid == 0 || pid > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max())) {
        return std::nullopt;
    }
    return static_cast<pid_t>(pid);
}

// Send rights.

tl::expected<SendRight, SystemError> SendRight::look_up(std::string_view name) {
    // c_str() ends at the first NUL, so a name of "a", NUL, "b" would otherwise look up "a".
    if (name.find('\0') != std::string_view::npos) return tl::unexpected(SystemError{"a NUL in a name", 0});
    mach_port_t port = MACH_PORT_NULL;
    kern_return_t kr = bootstrap_look_up(bootstrap_port, std::string(name).c_str(), &port);
    if (kr != KERN_SUCCESS) return tl::unexpected(SystemError::of_call("bootstrap_look_up", kr));
    return SendRight(port);
}

SendRight::SendRight(SendRight&& other) noexcept : name_(std::exchange(other.name_, MACH_PORT_NULL)) {}

SendRight& SendRight::operator=(SendRight&& other) noexcept {
    if (this != &other) {
        // The inner exchange empties `other`, the outer one installs its name here and hands the
        // previous name to `old`, which releases it at the closing brace. With 5 here and 7 in
        // `other`, this ends with 7, `other` with none, and 5 is released.
        SendRight old(std::exchange(name_, std::exchange(other.name_, MACH_PORT_NULL)));
    }
    return *this;
}

SendRight::~SendRight() {
    if (name_ != MACH_PORT_NULL) mach_port_deallocate(mach_task_self(), name_);
}

mach_port_t SendRight::release() { return std::exchange(name_, MACH_PORT_NULL); }

tl::expected<void, SystemError> SendRight::send(mach_msg_id_t id, std::span<const std::uint8_t> bytes,
                                                std::vector<SendRight> ports,
                                                std::chrono::milliseconds patience) const {
    // Message and descriptor sizes are 32-bit, so a longer payload would be cut short in the
    // layout. On this return `ports` is destroyed and releases its rights.
    if (bytes.size() > std::numeric_limits<mach_msg_size_t>::max()) {
        return tl::unexpected(SystemError::of_call("mach_msg send", MACH_SEND_TOO_LARGE));
    }
    // The message holds only the names of `ports`; the vector owns the rights until the result of
    // the call is known. A payload of 65,536 bytes still goes inline, one of 65,537 out of line.
    Outgoing message(name_, id, ports, bytes, bytes.size() <= max_inline_payload);
    // A negative patience becomes 0, which makes a full queue fail at once, and one too long for
    // the 32-bit timeout becomes its maximum instead of wrapping to a short wait.
    auto timeout = static_cast<mach_msg_timeout_t>(
        std::clamp<std::chrono::milliseconds::rep>(patience.count(), 0, std::numeric_limits<mach_msg_timeout_t>::max()));
    kern_return_t kr = mach_msg(message.header(), MACH_SEND_MSG | MACH_SEND_TIMEOUT, message.size(), 0,
                                MACH_PORT_NULL, timeout, MACH_PORT_NULL);
    if (kr == MACH_MSG_SUCCESS || kr == MACH_SEND_TIMED_OUT) {
        // The rights travel with the message, or came back in it and go with it.
        if (kr == MACH_SEND_TIMED_OUT) mach_msg_destroy(message.header());
        // Without this the vector's destructor would release the same references a second time.
        // After any other error they stay in `ports`, which releases them on return.
        for (SendRight& port : ports) (void)port.release();
    }
    if (kr != MACH_MSG_SUCCESS) return tl::unexpected(SystemError::of_call("mach_msg send", kr));
    return {};
}

// Receive rights.

tl::expected<ReceiveRight, SystemError> ReceiveRight::create() {
    mach_port_options_t options{};
    options.flags = MPO_QLIMIT;
    options.mpl.mpl_qlimit = MACH_PORT_QLIMIT_LARGE;
    mach_port_name_t name = MACH_PORT_NULL;
    kern_return_t kr = mach_port_construct(mach_task_self(), &options, 0, &name);
    if (kr != KERN_SUCCESS) return tl::unexpected(SystemError::of_call("mach_port_construct", kr));
    return ReceiveRight(name);
}

ReceiveRight::ReceiveRight(ReceiveRight&& other) noexcept : name_(std::exchange(other.name_, MACH_PORT_NULL)) {}

ReceiveRight& ReceiveRight::operator=(ReceiveRight&& other) noexcept {
    if (this != &other) {
        ReceiveRight old(std::exchange(name_, std::exchange(other.name_, MACH_PORT_NULL)));
    }
    return *this;
}

ReceiveRight::~ReceiveRight() {
    // Dropping the receive right destroys the port itself; send rights that others still hold
    // become dead names.
    if (name_ != MACH_PORT_NULL) mach_port_mod_refs(mach_task_self(), name_, MACH_PORT_RIGHT_RECEIVE, -1);
}

mach_port_t ReceiveRight::release() { return std::exchange(name_, MACH_PORT_NULL); }

tl::expected<SendRight, SystemError> ReceiveRight::make_send() const {
    // The send right joins the receive right under the same name, with a user reference of its
    // own. The returned SendRight can thus be released without touching the receive right.
    kern_return_t kr = mach_port_insert_right(mach_task_self(), name_, name_, MACH_MSG_TYPE_MAKE_SEND);
    if (kr != KERN_SUCCESS) return tl::unexpected(SystemError::of_call("mach_port_insert_right", kr));
    return SendRight::adopt(name_);
}

tl::expected<void, SystemError> ReceiveRight::notify_when_no_senders() const {
    mach_port_t previous = MACH_PORT_NULL;
    // The notification is sent to this same port, so it arrives through receive like a message.
    // The sync value 1 holds it back until a send right has been made at least once.
    kern_return_t kr = mach_port_request_notification(mach_task_self(), name_, MACH_NOTIFY_NO_SENDERS, 1, name_,
                                                      MACH_MSG_TYPE_MAKE_SEND_ONCE, &previous);
    if (kr != KERN_SUCCESS) return tl::unexpected(SystemError::of_call("mach_port_request_notification", kr));
    // The call hands back the send-once right of an earlier request, which is now owned here and
    // would leak if kept.
    if (previous != MACH_PORT_NULL) mach_port_deallocate(mach_task_self(), previous);
    return {};
}

tl::expected<Received, SystemError> ReceiveRight::receive(mach_msg_id_t expected_id) const {
    ReceiveBuffer buffer;
    while (true) {
        // MACH_RCV_LARGE leaves a message that does not fit in the queue instead of destroying it,
        // and the trailer option asks for the audit token that read extracts. No timeout is set,
        // so the call waits.
        kern_return_t kr = mach_msg(buffer.header(),
                                    MACH_RCV_MSG | MACH_RCV_LARGE | MACH_RCV_TRAILER_ELEMENTS(MACH_RCV_TRAILER_AUDIT),
                                    0, static_cast<mach_msg_size_t>(buffer.bytes().size()), name_, 0, MACH_PORT_NULL);
        if (kr == MACH_RCV_TOO_LARGE) {
            // The message stays queued; its size is in the header.
            buffer = ReceiveBuffer(std::size_t{buffer.header()->msgh_size} + ReceiveBuffer::trailer_size);
            continue;
        }
        if (kr != MACH_MSG_SUCCESS) return tl::unexpected(SystemError::of_call("mach_msg receive", kr));
        return buffer.read(expected_id);
    }
}

}  // namespace vessa_window_messages
