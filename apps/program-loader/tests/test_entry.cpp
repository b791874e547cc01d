// An entry that returns the number in VESSA_TEST_RESULT, so tests can see the exit status. With
// VESSA_TEST_LEAK set it leaks a block as it runs; with VESSA_TEST_LEAK_AT_LOAD, while it loads,
// as a dependency's constructor may.
#include <cstdint>
#include <cstdlib>

namespace {

void* volatile held = nullptr;

// Allocates a block and drops every pointer to it.
__attribute__((noinline)) void leak(std::size_t size) {
    held = std::malloc(size);
    held = nullptr;
}

__attribute__((constructor)) void while_loading() {
    if (std::getenv("VESSA_TEST_LEAK_AT_LOAD") != nullptr) leak(4096);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t vessa_window_main_v1() {
    if (std::getenv("VESSA_TEST_LEAK") != nullptr) leak(1234);
    const char* result = std::getenv("VESSA_TEST_RESULT");
    return result ? static_cast<int32_t>(std::strtol(result, nullptr, 10)) : 0;
}
