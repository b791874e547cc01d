#pragma once

// Application bundles: a folder X.app whose Contents/Info.plist holds the app's settings and whose
// Contents/MacOS/ holds its executable. The main bundle is the one around the running executable.

#include <tl/expected.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace foundation {

// One value of an Info.plist, with its type kept so that "not a string" can be told.
class InfoValue {
public:
    enum class Kind { string, integer, real, boolean, date, data, array, dictionary };

    static InfoValue of_string(std::string text) { return InfoValue(Kind::string, std::move(text)); }
    static InfoValue of_kind(Kind kind) { return InfoValue(kind, {}); }

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] bool is_string() const { return kind_ == Kind::string; }
    // The UTF-8 text of a string value; empty for every other kind.
    [[nodiscard]] const std::string& string() const { return text_; }

private:
    InfoValue(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    std::string text_;
};

// The top-level dictionary of an Info.plist, kept as it was read. Copies share it; nothing changes
// it once read, so any thread may look up keys.
class InfoDictionary {
public:
    // A dictionary without keys.
    InfoDictionary() = default;

    // The value of a key, or nothing when the key is absent.
    [[nodiscard]] std::optional<InfoValue> value(std::string_view key) const;

private:
    friend InfoDictionary read_info(std::string_view bytes);
    explicit InfoDictionary(std::shared_ptr<void> root) : root_(std::move(root)) {}

    std::shared_ptr<void> root_;  // the property list's tree; none without keys
};

// The top-level dictionary of an XML or binary property list, from its bytes; one without keys
// when the bytes are no property list whose root is a dictionary (a desktop treats the bundle as
// one without settings then).
InfoDictionary read_info(std::string_view bytes);

class Bundle {
public:
    // The bundle around the running executable, read once. An executable outside a bundle has a
    // main bundle without settings.
    static const Bundle& main();

    // The bundle at `path` (a folder such as X.app). Its settings are read now; a missing or
    // unreadable Info.plist leaves it without settings, as a desktop would treat it.
    static Bundle at(std::filesystem::path path);

    // The bundle whose executable is at `executable`, if it sits in X/Contents/MacOS/.
    static std::optional<Bundle> of_executable(const std::filesystem::path& executable);

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path info_plist_path() const { return path_ / "Contents" / "Info.plist"; }

    // The value of a top-level key of Info.plist, or nothing when the key is absent.
    [[nodiscard]] std::optional<InfoValue> object_for_info_dictionary_key(std::string_view key) const;

    // Contents/MacOS/ followed by CFBundleExecutable, when that is a string.
    [[nodiscard]] std::optional<std::filesystem::path> executable_path() const;

private:
    using Info = InfoDictionary;

    Bundle(std::filesystem::path path, Info info) : path_(std::move(path)), info_(std::move(info)) {}

    std::filesystem::path path_;
    Info info_;  // Info.plist's dictionary; without keys without settings
};

}  // namespace foundation
