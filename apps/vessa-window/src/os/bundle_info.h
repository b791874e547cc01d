#pragma once

// The settings that every program bundle carries in its Info.plist.

#include <tl/expected.hpp>

#include <string>
#include <string_view>

#include "foundation/bundle.h"
#include "program_id.h"

namespace vessa_window {

struct BundleInfo {
    vessa_window_messages::ProgramId program;  // VessaProgramId
    std::string data_folder;                   // VessaDataFolder: names Vessa's port
    std::string app;                           // VessaApp: started when no Vessa answers

    // From the main bundle; the failure is one line for a person.
    static tl::expected<BundleInfo, std::string> read();
    static tl::expected<BundleInfo, std::string> read(const foundation::Bundle& bundle);
};

namespace bundle_info {

// A string of the bundle's Info.plist, or why there is none.
tl::expected<std::string, std::string> string(const foundation::Bundle& bundle, std::string_view key);

}  // namespace bundle_info
}  // namespace vessa_window
