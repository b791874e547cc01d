#include "foundation/bundle.h"

#include <plist/plist.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace foundation {
namespace {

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
    char* text = nullptr;
    plist_get_string_val(node, &text);
    InfoValue value = InfoValue::of_string(text ? text : "");
    free(text);
    return value;
}

// The top-level keys of an XML or binary property list whose root is a dictionary.
std::map<std::string, InfoValue, std::less<>> read_info(const std::filesystem::path& path) {
    std::map<std::string, InfoValue, std::less<>> info;
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.good() && !file.eof()) return info;
    if (bytes.empty() || bytes.size() > UINT32_MAX) return info;

    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (root == nullptr) return info;
    if (plist_get_node_type(root) == PLIST_DICT) {
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(root, &iterator);
        while (true) {
            char* key = nullptr;
            plist_t node = nullptr;
            plist_dict_next_item(root, iterator, &key, &node);
            if (key == nullptr) break;
            info.insert_or_assign(key, value_of(node));
            free(key);
        }
        free(iterator);
    }
    plist_free(root);
    return info;
}

}  // namespace

const Bundle& Bundle::main() {
    static const Bundle bundle = [] {
        std::error_code error;
        auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
        if (!error) {
            if (auto bundle = of_executable(executable)) return *std::move(bundle);
        }
        return Bundle(executable.parent_path(), {});
    }();
    return bundle;
}

Bundle Bundle::at(std::filesystem::path path) {
    auto info = read_info(path / "Contents" / "Info.plist");
    return Bundle(std::move(path), std::move(info));
}

std::optional<Bundle> Bundle::of_executable(const std::filesystem::path& executable) {
    auto macos = executable.parent_path();
    auto contents = macos.parent_path();
    if (macos.filename() != "MacOS" || contents.filename() != "Contents") return std::nullopt;
    return at(contents.parent_path());
}

std::optional<InfoValue> Bundle::object_for_info_dictionary_key(std::string_view key) const {
    auto found = info_.find(key);
    if (found == info_.end()) return std::nullopt;
    return found->second;
}

std::optional<std::filesystem::path> Bundle::executable_path() const {
    auto name = object_for_info_dictionary_key("CFBundleExecutable");
    if (!name || !name->is_string() || name->string().empty()) return std::nullopt;
    return path_ / "Contents" / "MacOS" / name->string();
}

}  // namespace foundation
