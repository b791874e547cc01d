/*
 * Turns an app folder's Contents/Info.plist into a property-list tree and answers typed lookups
 * from it. Bundle::at sends the file's bytes through read_file and read_info; of_executable and
 * main work back from an executable's location to the same function. The parsed tree stays owned
 * by the InfoDictionary, and a lookup builds a fresh InfoValue from the node it finds. A file that
 * cannot be read or parsed gives a bundle without values, not an error.
 */
#include "foundation/bundle.h"

#include <plist/plist.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

namespace foundation {
namespace {

// A string has no case here and would come out as data, so value_of deals with strings before it
// asks.
InfoValue::Kind kind_of(plist_type type) {
    switch (type) {
        case PLIST_BOOLEAN: return InfoValue::Kind::boolean;
        case PLIST_UINT: return InfoValue::Kind::integer;
        case PLIST_REAL: return InfoValue::Kind::real;
        case PLIST_ARRAY: return InfoValue::Kind::array;
        case PLIST_DICT: return InfoValue::Kind::dictionary;
        case PLIST_DATE: return InfoValue::Kind::date;
        default: return InfoValue::Kind::data;
    }
}

InfoValue value_of(plist_t node) {
    if (plist_get_node_type(node) != PLIST_STRING) return InfoValue::of_kind(kind_of(plist_get_node_type(node)));
    // By its length: a string may hold a NUL, which libplist's copying getter aborts on.
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    return InfoValue::of_string(text ? std::string(text, length) : std::string());
}

// The bytes of the file at `path`; nothing when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.good() && !file.eof()) return std::nullopt;
    return bytes;
}

}  // namespace

InfoDictionary read_info(std::string_view bytes) {
    // The parser takes a 32-bit length: a larger size would be cut short by the cast below.
    if (bytes.empty() || bytes.size() > UINT32_MAX) return {};
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (root == nullptr) return {};
    // Owns the tree from here on, so the return for a root that is no dictionary frees it too.
    std::shared_ptr<void> owned(root, plist_free);
    if (plist_get_node_type(root) != PLIST_DICT) return {};
    return InfoDictionary(std::move(owned));
}

// Keys are looked up in the tree, never copied out of it: libplist aborts when it copies a key
// that holds a NUL, which a binary property list can carry.
std::optional<InfoValue> InfoDictionary::value(std::string_view key) const {
    if (!root_ || key.find('\0') != std::string_view::npos) return std::nullopt;
    // A string_view need not end in a NUL, hence the copy; with a NUL inside, the C string for
    // "Id\0" would wrongly match "Id".
    plist_t node = plist_dict_get_item(root_.get(), std::string(key).c_str());
    if (node == nullptr) return std::nullopt;
    return value_of(node);
}

const Bundle& Bundle::main() {
    static const Bundle bundle = [] {
        std::error_code error;
        auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
        if (!error) {
            if (auto bundle = of_executable(executable)) return *std::move(bundle);
        }
        // Outside a bundle the executable's folder serves as the path, without values; if the link
        // could not be read, that path is empty.
        return Bundle(executable.parent_path(), {});
    }();
    return bundle;
}

Bundle Bundle::at(std::filesystem::path path) {
    auto bytes = read_file(path / "Contents" / "Info.plist");
    return Bundle(std::move(path), bytes ? read_info(*bytes) : Info{});
}

std::optional<Bundle> Bundle::of_executable(const std::filesystem::path& executable) {
    auto macos = executable.parent_path();
    auto contents = macos.parent_path();
    // Only these two folder names are checked; the folder above them may have any name, with or
    // without .app.
    if (macos.filename() != "MacOS" || contents.filename() != "Contents") return std::nullopt;
    return at(contents.parent_path());
}

std::optional<InfoValue> Bundle::object_for_info_dictionary_key(std::string_view key) const {
    return info_.value(key);
}

std::optional<std::filesystem::path> Bundle::executable_path() const {
    auto name = object_for_info_dictionary_key("CFBundleExecutable");
    if (!name || !name->is_string() || name->string().empty()) return std::nullopt;
    return path_ / "Contents" / "MacOS" / name->string();
}

}  // namespace foundation
