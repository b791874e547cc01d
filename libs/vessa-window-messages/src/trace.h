#pragma once

// A trace of every message that a window process sends and receives, for the person debugging a
// service: with VESSA_TRACE=FILE, each message is one line appended to FILE.
//
//   TIME PID DIRECTION BYTES
//   TIME PID DIRECTION hidden SIZE DEBUG-FORM
//
// TIME is the wall-clock time in seconds since 1970 with nine decimals; PID the window process's;
// DIRECTION `sent` (a FromWindow, to the service) or `received` (a ToWindow). BYTES is the encoded
// message in lower-case hexadecimal. A message whose debug form hides the user's content (key
// characters, editing values, reply texts), as logs do, is written as `hidden`, its size in bytes
// and its debug form; unless VESSA_TRACE_FULL is set (to anything but empty or 0), when every
// message is written with its bytes. Each line is one write to a file opened for appending, so
// that the lines of several processes sharing a file never mix. `vessa-wire trace FILE` reads it.

#include <span>
#include <string>

#include "from_window.h"
#include "to_window.h"

namespace vessa_window_messages {

class Trace {
public:
    // The process's trace: the file VESSA_TRACE names, opened at the first call; nothing when the
    // variable is unset or the file cannot be opened (which the first call says on standard error).
    static Trace* of_process();

    Trace(int fd, bool full) : fd_(fd), full_(full) {}
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    void sent(const FromWindow& message, std::span<const std::uint8_t> bytes) const;
    void received(const ToWindow& message, std::span<const std::uint8_t> bytes) const;

private:
    void write_line(std::string_view direction, bool hides, std::span<const std::uint8_t> bytes,
                    const std::string& debug) const;

    int fd_;
    bool full_;
};

// Whether the message's debug form leaves out content that the user typed or chose.
[[nodiscard]] bool hides_content(const FromWindow& message);
[[nodiscard]] bool hides_content(const ToWindow& message);

}  // namespace vessa_window_messages
