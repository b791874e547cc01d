/*
 * Moves the program's dialog options into the platform's records and turns the platform's answers
 * into a `DialogResult`. The public `picked_*` functions share one coroutine, which waits for the
 * answer and passes it to the `paths_of` overload for a single pick or for many; both overloads
 * check picks through `file_path`. A dialog without an answer, a platform error and an unusable
 * pick all go through `failed`, so a result holds either a complete list or one message.
 */
#include "logic/file_dialogs.h"

#include "encoding.h"

namespace vessa_program_window::logic {
namespace {

namespace messages = vessa_window_messages;

std::optional<std::string> text_of(const std::optional<std::filesystem::path>& path) {
    if (!path) return std::nullopt;
    return path->string();
}

std::vector<ui::FileType> platform_types(std::vector<messages::FileType> types) {
    std::vector<ui::FileType> out;
    out.reserve(types.size());
    // The list was taken by value, so its strings can be moved out instead of copied. The fields
    // are given by position and must follow the order in `ui::FileType`.
    for (auto& type : types) {
        out.push_back({std::move(type.label), std::move(type.extensions), std::move(type.mime_types)});
    }
    return out;
}

messages::DialogResult failed(std::string message) {
    return tl::unexpected(messages::DialogError{messages::dialog_error::Failed{std::move(message)}});
}

// `pending` is taken by value so that it lives in the coroutine's frame while it waits; a
// reference could dangle once the caller has returned. `Picks` decides which `paths_of` is called.
template <typename Picks>
ui::Future<messages::DialogResult> paths_when_answered(ui::DialogAnswer<Picks> pending) {
    auto answer = co_await std::move(pending);
    // Empty here means that no answer came at all. An error the platform did report lies inside
    // the answer and is handled by `paths_of`.
    if (!answer) co_return failed(dialog_without_answer);
    co_return paths_of(*answer);
}

}  // namespace

ui::OpenOptions platform_open_options(messages::OpenOptions options) {
    return {platform_types(std::move(options.types)), text_of(options.initial_folder), std::move(options.confirm_label),
            options.writable};
}

ui::FolderOptions platform_folder_options(messages::FolderOptions options) {
    return {text_of(options.initial_folder), std::move(options.confirm_label), options.writable};
}

ui::SaveOptions platform_save_options(messages::SaveOptions options) {
    return {platform_types(std::move(options.types)), text_of(options.initial_folder), std::move(options.suggested_name),
            std::move(options.confirm_label)};
}

tl::expected<std::filesystem::path, std::string> file_path(const ui::Pick& pick) {
    if (!pick.path) return tl::unexpected(std::string(pick_without_path));
    const std::string& path = *pick.path;
    // The bytes are checked before a path is made from them, so a bad pick ends as a message here.
    if (!messages::valid_utf8({reinterpret_cast<const std::uint8_t*>(path.data()), path.size()})) {
        return tl::unexpected(std::string(pick_path_not_utf8));
    }
    return std::filesystem::path(path);
}

messages::DialogResult paths_of(const tl::expected<std::vector<ui::Pick>, ui::FileDialogError>& answer) {
    if (!answer) return failed(answer.error().message);
    std::vector<std::filesystem::path> paths;
    paths.reserve(answer->size());
    for (const auto& pick : *answer) {
        auto path = file_path(pick);
        // One bad pick fails the whole answer: of three picks with a bad second one, the first
        // path is dropped and the third is not looked at.
        if (!path) return failed(path.error());
        paths.push_back(*std::move(path));
    }
    return paths;
}

messages::DialogResult paths_of(const tl::expected<std::optional<ui::Pick>, ui::FileDialogError>& answer) {
    if (!answer) return failed(answer.error().message);
    // The outer level holds the platform's error, the inner one the pick. An empty inner level is
    // therefore a success with no paths, not a failure.
    if (!*answer) return std::vector<std::filesystem::path>{};
    auto path = file_path(**answer);
    if (!path) return failed(path.error());
    return std::vector<std::filesystem::path>{*std::move(path)};
}

ui::Future<messages::DialogResult> picked_file_paths(ui::DialogAnswer<std::optional<ui::Pick>> pending) {
    return paths_when_answered(std::move(pending));
}

ui::Future<messages::DialogResult> picked_file_paths(ui::DialogAnswer<std::vector<ui::Pick>> pending) {
    return paths_when_answered(std::move(pending));
}

ui::Future<messages::DialogResult> picked_folder_path(ui::DialogAnswer<std::optional<ui::Pick>> pending) {
    return paths_when_answered(std::move(pending));
}

}  // namespace vessa_program_window::logic
