#pragma once

// The log: one line per event on standard error, "time level target: message name=value ...".
//
// `install` sets the filter once per process; later calls change nothing. Until it is called,
// nothing is written. Any thread may log; each line is written with one system call.

#include <fmt/format.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "filter.h"

namespace vessa::log {

struct Field {
    std::string_view name;
    std::string value;  // already in the form the line shows
};

// The longest value a line shows: a longer one shows its first bytes (whole characters), then
// "..." and its full size, as in `title="abc"... (1048576 bytes)`, so that a huge value costs a line
// of its own size neither in memory nor on the terminal.
inline constexpr std::size_t longest_value = 1024;

// A text as a field shows it: bare when it is one plain word, else in quotes with escapes, so
// that a line always stays one line and every value shows where it ends.
std::string quote_if_needed(std::string_view text);

// `text` cut to `longest` bytes at a character's start, with the size it had noted; whole when
// it is no longer. `shown` is what the first part looks like once written (its quoting).
std::string cut_value(std::string_view text, std::size_t longest, std::string (*shown)(std::string_view));

// A value in its display form.
template <typename T>
Field display(std::string_view name, const T& value) {
    if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return {name, cut_value(value, longest_value, quote_if_needed)};
    } else {
        return {name, cut_value(fmt::format("{}", value), longest_value, nullptr)};
    }
}

// A value whose debug form the caller wrote (records use their own debug printers).
inline Field debug(std::string_view name, std::string form) {
    if (form.size() <= longest_value) return {name, std::move(form)};
    return {name, cut_value(form, longest_value, nullptr)};
}

// True when the filter was installed by this call, false when one already was.
bool install(Filter filter);

[[nodiscard]] bool enabled(Level level, std::string_view target);

void write(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields = {});

}  // namespace vessa::log

// Fields are only built when the event passes the filter.
#define VESSA_LOG_AT(level, target, message, ...)                                        \
    do {                                                                                 \
        if (::vessa::log::enabled(level, target)) {                                      \
            ::vessa::log::write(level, target, message __VA_OPT__(, {__VA_ARGS__}));     \
        }                                                                                \
    } while (false)

#define LOG_ERROR(target, message, ...) VESSA_LOG_AT(::vessa::log::Level::error, target, message __VA_OPT__(, ) __VA_ARGS__)
#define LOG_WARN(target, message, ...) VESSA_LOG_AT(::vessa::log::Level::warn, target, message __VA_OPT__(, ) __VA_ARGS__)
#define LOG_INFO(target, message, ...) VESSA_LOG_AT(::vessa::log::Level::info, target, message __VA_OPT__(, ) __VA_ARGS__)
#define LOG_DEBUG(target, message, ...) VESSA_LOG_AT(::vessa::log::Level::debug, target, message __VA_OPT__(, ) __VA_ARGS__)
#define LOG_TRACE(target, message, ...) VESSA_LOG_AT(::vessa::log::Level::trace, target, message __VA_OPT__(, ) __VA_ARGS__)
