/*
 * Holds the process-wide filter and writes events as single lines to standard error. install
 * publishes the filter through one atomic pointer, which enabled reads without a lock. write does
 * not consult the filter itself, so callers ask enabled first, as VESSA_LOG_AT does. Field values
 * arrive already quoted and cut by quote_if_needed and cut_value.
 */
#include "log.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>

#include "debug_text.h"

namespace vessa::log {
namespace {

// Once set, the pointer is neither replaced nor freed here, so a reader may keep using the filter
// without a lock.
std::atomic<const Filter*> installed{nullptr};

void append_time(std::string& line) {
    auto now = std::chrono::system_clock::now();
    auto seconds = std::chrono::system_clock::to_time_t(now);
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
    std::tm utc{};
    // gmtime_r fills the caller's struct, where gmtime would share a static one between threads.
    // Its years count from 1900 and its months from 0.
    gmtime_r(&seconds, &utc);
    fmt::format_to(std::back_inserter(line), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", utc.tm_year + 1900,
                   utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, micros);
}

// Labels are padded to five characters so that targets line up.
std::string_view level_label(Level level) {
    switch (level) {
        case Level::error: return "ERROR";
        case Level::warn: return " WARN";
        case Level::info: return " INFO";
        case Level::debug: return "DEBUG";
        case Level::trace: return "TRACE";
        case Level::off: break;
    }
    return "  OFF";
}

}  // namespace

std::string quote_if_needed(std::string_view text) {
    bool plain = !text.empty();
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        // '=' forces quotes because it separates name from value; bytes of non-ASCII characters
        // also land here and are left to quoted.
        if (u <= ' ' || u >= 0x7f || c == '"' || c == '\\' || c == '=') {
            plain = false;
            break;
        }
    }
    return plain ? std::string(text) : quoted(text);
}

std::string cut_value(std::string_view text, std::size_t longest, std::string (*shown)(std::string_view)) {
    if (text.size() <= longest) return shown != nullptr ? shown(text) : std::string(text);
    // text[cut] is in range because text is longer than longest. With longest 4, "café" (5 bytes)
    // steps back from a9 to c3 and gives "caf... (5 bytes)".
    std::size_t cut = longest;
    // Back to the start of a UTF-8 character: continuation bytes are 10xxxxxx.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    auto first = text.substr(0, cut);
    return fmt::format("{}... ({} bytes)", shown != nullptr ? shown(first) : std::string(first), text.size());
}

bool install(Filter filter) {
    auto* fresh = new Filter(std::move(filter));
    const Filter* expected = nullptr;
    if (installed.compare_exchange_strong(expected, fresh)) return true;
    // The exchange failed, so no other thread has seen this copy.
    delete fresh;
    return false;
}

bool enabled(Level level, std::string_view target) {
    const Filter* filter = installed.load(std::memory_order_acquire);
    return filter != nullptr && filter->enabled(level, target);
}

void write(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
    std::string line;
    line.reserve(128);
    append_time(line);
    line += ' ';
    line += level_label(level);
    line += ' ';
    line += target;
    line += ": ";
    line += message;
    for (const auto& field : fields) {
        line += ' ';
        line += field.name;
        line += '=';
        line += field.value;
    }
    line += '\n';
    // One write per line keeps lines of both threads whole.
    size_t done = 0;
    while (done < line.size()) {
        // The leading :: picks the system call over this namespace's own write. A partial write
        // goes on from the first unwritten byte.
        ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
}

}  // namespace vessa::log
