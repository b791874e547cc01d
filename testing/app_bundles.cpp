/*
 * Builds throwaway macOS-style app bundles on disk for tests. make_app_bundle lays out the
 * folders, copies the program in and hands the entries to write_info_plist, which turns them into
 * a libplist tree and saves it as XML or binary. TemporaryFolder gives such files a place that
 * goes away with the object.
 */
#include "app_bundles.h"

#include <plist/plist.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace vessa_testing {

void write_info_plist(const std::filesystem::path& file, const std::vector<PlistEntry>& entries, PlistFormat format) {
    plist_t root = plist_new_dict();
    for (const auto& entry : entries) {
        plist_t node = nullptr;
        if (auto* text = std::get_if<std::string>(&entry.value)) {
            node = plist_new_string(text->c_str());
        } else if (auto* number = std::get_if<int64_t>(&entry.value)) {
            node = plist_new_uint(static_cast<uint64_t>(*number));
        } else {
            node = plist_new_array();
            for (const auto& item : std::get<std::vector<std::string>>(entry.value)) {
                plist_array_append_item(node, plist_new_string(item.c_str()));
            }
        }
        // The dictionary takes ownership of the node, as the array does of its items, so freeing
        // root at the end releases the whole tree.
        plist_dict_set_item(root, entry.key.c_str(), node);
    }
    char* bytes = nullptr;
    uint32_t length = 0;
    if (format == PlistFormat::xml) {
        plist_to_xml(root, &bytes, &length);
    } else {
        plist_to_bin(root, &bytes, &length);
    }
    std::filesystem::create_directories(file.parent_path());
    // Written by length and in binary mode, since a binary plist can hold zero bytes.
    std::ofstream(file, std::ios::binary).write(bytes, length);
    free(bytes);
    plist_free(root);
}

std::filesystem::path make_app_bundle(const std::filesystem::path& folder, const std::string& name,
                                      const std::filesystem::path& executable, std::vector<PlistEntry> entries,
                                      PlistFormat format, const std::string& executable_name) {
    auto bundle = folder / (name + ".app");
    auto macos = bundle / "Contents" / "MacOS";
    std::filesystem::create_directories(macos);
    std::filesystem::copy_file(executable, macos / executable_name,
                               std::filesystem::copy_options::overwrite_existing);
    // Added last, so it replaces a CFBundleExecutable among the given entries; the list is a
    // by-value copy, so the caller's stays unchanged.
    entries.push_back({"CFBundleExecutable", executable_name});
    write_info_plist(bundle / "Contents" / "Info.plist", entries, format);
    return bundle;
}

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vessa-test-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so pattern holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    // With an error code remove_all reports a failure instead of throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace vessa_testing
