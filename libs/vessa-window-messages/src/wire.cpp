/*
 * Holds the number printing and time conversions of `Wire<>` that are not templates. A SystemTime
 * travels in the form of a Duration, so its decoder reads one and then checks that the clock's own
 * ticks can hold it.
 */
#include "wire.h"

#include <cmath>

namespace vessa_window_messages {
namespace {

constexpr std::uint64_t nanoseconds_per_second = 1'000'000'000;

}  // namespace

// Shortest text that reads back as the same number, with ".0" on whole numbers so that a
// float never looks like an integer.
void Wire<double>::debug(std::string& out, double value) {
    // The string may already hold earlier parts of the message; only the number added here is
    // searched.
    std::size_t start = out.size();
    fmt::format_to(std::back_inserter(out), "{}", value);
    if (std::isfinite(value) && out.find_first_of(".e", start) == std::string::npos) out += ".0";
}

void Wire<Duration>::debug(std::string& out, const Duration& value) {
    fmt::format_to(std::back_inserter(out), "{}.{:09}s", value.seconds, value.nanoseconds);
}

void Wire<SystemTime>::encode(Writer& w, const SystemTime& value) {
    auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(value.time_since_epoch()).count();
    if (since_epoch < 0) w.refuse();
    // A refused time is still written, as zero, since `encode` discards the whole output later.
    auto nanoseconds = static_cast<std::uint64_t>(std::max<std::int64_t>(since_epoch, 0));
    w.varint(nanoseconds / nanoseconds_per_second);
    w.varint(nanoseconds % nanoseconds_per_second);
}

SystemTime Wire<SystemTime>::decode(Reader& r) {
    Duration since_epoch = Wire<Duration>::decode(r);
    using Ticks = SystemTime::duration;
    constexpr auto ticks_per_second = static_cast<std::uint64_t>(std::chrono::duration_cast<Ticks>(std::chrono::seconds(1)).count());
    constexpr auto most = static_cast<std::uint64_t>(Ticks::max().count());
    // Multiplied before dividing to keep the fraction. The decoded nanoseconds are below one
    // second, so at up to 1'000'000'000 ticks a second the product fits in 64 bits.
    std::uint64_t sub_second = since_epoch.nanoseconds * ticks_per_second / nanoseconds_per_second;
    // Compared by division, because multiplying the peer's seconds first could overflow.
    if (since_epoch.seconds > (most - sub_second) / ticks_per_second) {
        r.fail(WireError::OutOfRange);
        return {};
    }
    return SystemTime(Ticks(static_cast<Ticks::rep>(since_epoch.seconds * ticks_per_second + sub_second)));
}

// 2024-05-01T12:00:00.000000000Z, always in UTC.
void Wire<SystemTime>::debug(std::string& out, const SystemTime& value) {
    using namespace std::chrono;
    // Floor, not a cast, keeps the time of day non-negative before 1970 too.
    auto day = floor<days>(value);
    year_month_day date{day};
    auto nanoseconds = duration_cast<std::chrono::nanoseconds>(value - day).count();
    auto second_of_day = nanoseconds / 1'000'000'000;
    // Second 45'296 of the day gives 12:34:56.
    fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:09}Z", static_cast<int>(date.year()),
                   static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), second_of_day / 3600,
                   second_of_day / 60 % 60, second_of_day % 60, nanoseconds % 1'000'000'000);
}

}  // namespace vessa_window_messages
