// An Info.plist's bytes as a bundle may hold them: read as XML or binary, or found to be neither;
// nothing may crash, hang or leak.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/bundle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto info = foundation::read_info(std::string_view(reinterpret_cast<const char*>(data), size));
    // The keys that the loader and the window process read, and the seeds' others.
    for (const char* key : {"CFBundleExecutable", "VessaWindowLibrary", "VessaProgramId", "VessaDataFolder", "VessaApp",
                            "String", "Integer", "Real", "True", "Date", "Data", "Array", "Dictionary"}) {
        auto value = info.value(key);
        // Only a string has text.
        if (value && !value->is_string() && !value->string().empty()) std::abort();
    }
    return 0;
}
