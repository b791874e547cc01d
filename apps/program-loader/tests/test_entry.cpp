// An entry that returns the number in VESSA_TEST_RESULT, so tests can see the exit status.
#include <cstdint>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) int32_t vessa_window_main_v1() {
    const char* result = std::getenv("VESSA_TEST_RESULT");
    return result ? static_cast<int32_t>(std::strtol(result, nullptr, 10)) : 0;
}
