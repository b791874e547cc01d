/*
 * Reads a program bundle's settings into a BundleInfo, all or nothing. Each key goes through
 * `bundle_info::string`, and the first one that is absent, not a string or, for the program id,
 * not parseable ends the read with its own message.
 */
#include "os/bundle_info.h"

#include "debug_text.h"

namespace vessa_window {
namespace bundle_info {

tl::expected<std::string, std::string> string(const foundation::Bundle& bundle, std::string_view key) {
    auto value = bundle.object_for_info_dictionary_key(key);
    if (!value) return tl::unexpected("the bundle names no " + std::string(key));
    // A value of another type is refused and not converted: a number under VessaApp gives "the
    // bundle's VessaApp is not a string".
    if (!value->is_string()) return tl::unexpected("the bundle's " + std::string(key) + " is not a string");
    return value->string();
}

}  // namespace bundle_info

tl::expected<BundleInfo, std::string> BundleInfo::read() { return read(foundation::Bundle::main()); }

tl::expected<BundleInfo, std::string> BundleInfo::read(const foundation::Bundle& bundle) {
    constexpr std::string_view program_key = "VessaProgramId";
    auto program_text = bundle_info::string(bundle, program_key);
    if (!program_text) return tl::unexpected(program_text.error());
    auto program = vessa_window_messages::ProgramId::parse(*program_text);
    if (!program) {
        // The rejected text is quoted beside the parser's reason, so the message shows what the
        // bundle really holds.
        return tl::unexpected(std::string(program_key) + " " + vessa::quoted(*program_text) + ": " +
                              program.error().display());
    }
    auto data_folder = bundle_info::string(bundle, "VessaDataFolder");
    if (!data_folder) return tl::unexpected(data_folder.error());
    auto app = bundle_info::string(bundle, "VessaApp");
    if (!app) return tl::unexpected(app.error());
    return BundleInfo{*std::move(program), *std::move(data_folder), *std::move(app)};
}

}  // namespace vessa_window
