#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace vessa_testing {

// A value of an Info.plist key as a test writes it: a string, a number or an array of strings.
using PlistValue = std::variant<std::string, int64_t, std::vector<std::string>>;

struct PlistEntry {
    std::string key;
    PlistValue value;
};

enum class PlistFormat { xml, binary };

void write_info_plist(const std::filesystem::path& file, const std::vector<PlistEntry>& entries, PlistFormat format);

// Lays out `folder`/`name`.app with Contents/Info.plist holding `entries` (plus CFBundleExecutable)
// and a copy of `executable` as Contents/MacOS/`executable_name`; returns the bundle's path.
std::filesystem::path make_app_bundle(const std::filesystem::path& folder, const std::string& name,
                                      const std::filesystem::path& executable, std::vector<PlistEntry> entries,
                                      PlistFormat format = PlistFormat::xml,
                                      const std::string& executable_name = "program");

// A fresh private folder under the temporary directory, removed with the object.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace vessa_testing
