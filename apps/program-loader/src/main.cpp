// The executable of every program's app bundle: it loads the window library that the bundle
// names and hands the process to its one entry. Silent on success; one line on standard error
// and status 1 on any failure of its own.

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "debug_text.h"
#include "foundation/bundle.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define VESSA_LEAKS_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VESSA_LEAKS_CHECKED 1
#endif
#ifdef VESSA_LEAKS_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr std::string_view library_key = "VessaWindowLibrary";
constexpr const char* entry_name = "vessa_window_main_v1";

using Entry = int32_t (*)();

int fail(std::string_view text) {
    std::string line = "vessa-program-loader: ";
    line += text;
    line += '\n';
    fwrite(line.data(), 1, line.size(), stderr);
    return 1;
}

int fail(std::string_view path, std::string_view reason) {
    std::string text(path);
    text += ": ";
    text += reason;
    return fail(text);
}

// The dynamic loader's account of the call that just failed, as valid UTF-8.
std::string loader_reason() {
    const char* reason = dlerror();
    if (reason == nullptr) return "the dynamic linker gave no reason";
    return vessa::lossy_utf8(reason);
}

}  // namespace

int main() {
    auto value = foundation::Bundle::main().object_for_info_dictionary_key(library_key);
    if (!value || !value->is_string()) return fail(std::string("the bundle names no ") + std::string(library_key));
    const std::string& path = value->string();
    if (path.find('\0') != std::string::npos) return fail(path, "a NUL in the path");

    // The handle is never closed: the library runs the process until it ends.
    dlerror();
    void* library = nullptr;
    {
#ifdef VESSA_LEAKS_CHECKED
        // What the library's dependencies allocate while they load is theirs for the process's
        // life, and one such block is dropped on purpose: GLib's constructor makes its first
        // table of quarks and lets it go unfreed once the process has 2,048 quarks (so that
        // lookups take no lock). A stripped GLib gives the leak checker no name to suppress it
        // by, so nothing allocated during the load is reported; what the library leaks once it
        // runs still is.
        __lsan::ScopedDisabler loading;
#endif
        library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (library == nullptr) return fail(path, loader_reason());
    dlerror();
    auto entry = reinterpret_cast<Entry>(dlsym(library, entry_name));
    if (entry == nullptr) return fail(path, loader_reason());

    return static_cast<int>(static_cast<uint32_t>(entry()) & 0xff);
}
