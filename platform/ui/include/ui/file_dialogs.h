#pragma once

// The platform's open, open-folder and save dialogs. Each answers later: with the picks (nothing
// or an empty list when the user cancelled), or with the platform's error message. Dropping the
// answer withdraws the dialog.

#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "ui/events.h"
#include "ui/one_shot.h"
#include "ui/view.h"

namespace ui {

struct FileType {
    std::string label;
    std::vector<std::string> extensions;
    std::vector<std::string> mime_types;
    friend bool operator==(const FileType&, const FileType&) = default;
};

struct OpenOptions {
    std::vector<FileType> types;
    std::optional<std::string> initial_folder;
    std::optional<std::string> confirm_label;
    bool writable = false;
    friend bool operator==(const OpenOptions&, const OpenOptions&) = default;
};

struct FolderOptions {
    std::optional<std::string> initial_folder;
    std::optional<std::string> confirm_label;
    bool writable = false;
    friend bool operator==(const FolderOptions&, const FolderOptions&) = default;
};

struct SaveOptions {
    std::vector<FileType> types;
    std::optional<std::string> initial_folder;
    std::optional<std::string> suggested_name;
    std::optional<std::string> confirm_label;
    friend bool operator==(const SaveOptions&, const SaveOptions&) = default;
};

// The platform could not show the dialog or read what was picked.
struct FileDialogError {
    std::string message;
    friend bool operator==(const FileDialogError&, const FileDialogError&) = default;
};

template <typename T>
using DialogAnswer = OneShotReceiver<tl::expected<T, FileDialogError>>;

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // `has_parent` says whether the dialog belongs to the view `parent`.
    virtual DialogAnswer<std::optional<Pick>> open_file(bool has_parent, ViewId parent, OpenOptions options) = 0;
    virtual DialogAnswer<std::vector<Pick>> open_files(bool has_parent, ViewId parent, OpenOptions options) = 0;
    virtual DialogAnswer<std::optional<Pick>> open_folder(bool has_parent, ViewId parent, FolderOptions options) = 0;
    virtual DialogAnswer<std::optional<Pick>> save_file(bool has_parent, ViewId parent, SaveOptions options) = 0;
};

}  // namespace ui
