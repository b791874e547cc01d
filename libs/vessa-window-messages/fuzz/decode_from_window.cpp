/*
 * Feeds the fuzzer's bytes to decode_from_window through check_round_trip and returns its result.
 */
#include "from_window.h"
#include "round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vessa_window_messages;
    return fuzz::check_round_trip(data, size, [](auto bytes) { return decode_from_window(bytes); });
}
