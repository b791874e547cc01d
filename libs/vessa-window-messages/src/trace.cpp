/*
 * Writes a log line for each message handed to it, and decides from the message's contents whether
 * its bytes may appear there. `of_process` opens the file once; `sent` and `received` then search
 * the message with `hides` and give `write_line` either the bytes alone or a debug form as well.
 * The search follows the shapes that `Wire<>` encodes, so its answer depends on the values held
 * and not just on the message type.
 */
#include "trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace vessa_window_messages {
namespace {

template <typename T>
struct IsVariant : std::false_type {};
template <typename... C>
struct IsVariant<std::variant<C...>> : std::true_type {};

// Whether any record inside `value` hides content in its debug form.
template <typename T>
bool hides(const T& value) {
    // Tested before the record case, because a record such as SetEditingState has both a wire
    // shape and write_debug and must answer true without a search of its fields.
    if constexpr (HidesContent<T>) {
        return true;
    } else if constexpr (IsVariant<T>::value) {
        // Only the case now held is searched, so one ToWindow is hidden while another is written
        // in full.
        return std::visit([](const auto& c) { return hides(c); }, value);
    } else if constexpr (Record<T>) {
        return std::apply([&](auto... fields) { return (false || ... || hides(value.*fields.member)); }, T::wire.fields);
    } else if constexpr (requires { value.has_value(); *value; }) {  // optional, result
        // An error() member tells a result from an optional; whichever side the result holds is
        // searched.
        if constexpr (requires { value.error(); }) {
            if (!value) return hides(value.error());
            if constexpr (std::is_void_v<typename T::value_type>) {
                return false;
            } else {
                return hides(*value);
            }
        } else {
            return value && hides(*value);
        }
    } else if constexpr (requires { value.begin(); value.end(); } && !std::is_same_v<T, std::string> &&
                         !std::is_same_v<T, Bytes> &&
                         !std::is_same_v<T, std::filesystem::path>) {  // list, array; a path, a range of paths, is a leaf
        for (const auto& element : value) {
            if (hides(element)) return true;
        }
        return false;
    } else if constexpr (requires { value.first; value.second; }) {
        return hides(value.first) || hides(value.second);
    } else {
        // Scalars, enums, plain texts and bytes end the search. A text is hidden only through a
        // type around it that has write_debug.
        return false;
    }
}

bool full_asked() {
    const char* full = std::getenv("VESSA_TRACE_FULL");
    // Only the exact text "0" counts as off: "00" or "false" turns full tracing on.
    return full != nullptr && *full != '\0' && std::strcmp(full, "0") != 0;
}

}  // namespace

bool hides_content(const FromWindow& message) { return hides(message); }
bool hides_content(const ToWindow& message) { return hides(message); }

Trace* Trace::of_process() {
    // Initialised once, even when several threads call first together. A null result is kept too,
    // so a failed open is neither tried nor reported again.
    static Trace* trace = [] () -> Trace* {
        const char* path = std::getenv("VESSA_TRACE");
        if (path == nullptr || *path == '\0') return nullptr;
        int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            std::fprintf(stderr, "VESSA_TRACE: cannot open %s: %s\n", path, std::strerror(errno));
            return nullptr;
        }
        return new Trace(fd, full_asked());  // for the life of the process
    }();
    return trace;
}

void Trace::sent(const FromWindow& message, std::span<const std::uint8_t> bytes) const {
    bool hidden = !full_ && hides_content(message);
    write_line("sent", hidden, bytes, hidden ? debug_form(message) : std::string());
}

void Trace::received(const ToWindow& message, std::span<const std::uint8_t> bytes) const {
    bool hidden = !full_ && hides_content(message);
    write_line("received", hidden, bytes, hidden ? debug_form(message) : std::string());
}

void Trace::write_line(std::string_view direction, bool hidden, std::span<const std::uint8_t> bytes,
                       const std::string& debug) const {
    auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::system_clock::now().time_since_epoch()).count();
    // The nanoseconds are padded to nine digits: 1'700'000'000'000'000'042 prints as
    // 1700000000.000000042.
    std::string line = fmt::format("{}.{:09} {} {} ", since / 1'000'000'000, since % 1'000'000'000, ::getpid(), direction);
    if (hidden) {
        fmt::format_to(std::back_inserter(line), "hidden {} {}", bytes.size(), debug);
    } else {
        static constexpr char digits[] = "0123456789abcdef";
        line.reserve(line.size() + 2 * bytes.size() + 1);
        for (std::uint8_t byte : bytes) {
            // High half first: the byte 0xaf becomes "af".
            line += digits[byte >> 4];
            line += digits[byte & 0xf];
        }
    }
    line += '\n';
    // One write, so that lines of other threads and processes never come in between.
    (void)!::write(fd_, line.data(), line.size());
}

}  // namespace vessa_window_messages
