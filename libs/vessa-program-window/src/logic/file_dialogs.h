#pragma once

// File dialogs: the program's options as the platform takes them, and the platform's picks as
// the paths that Vessa is sent.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "service_records.h"
#include "ui/executor.h"
#include "ui/file_dialogs.h"

namespace vessa_program_window::logic {

// Why a pick gives Vessa no path.
inline constexpr const char* pick_without_path = "the system gave a pick without a path";
// Vessa's messages carry UTF-8 text only: such a path could not reach it.
inline constexpr const char* pick_path_not_utf8 = "the system gave a pick whose path is not UTF-8";
// The platform let go of a dialog without answering it.
inline constexpr const char* dialog_without_answer = "the system closed the dialog without an answer";

// Every field moved across unchanged.
ui::OpenOptions platform_open_options(vessa_window_messages::OpenOptions options);
ui::FolderOptions platform_folder_options(vessa_window_messages::FolderOptions options);
ui::SaveOptions platform_save_options(vessa_window_messages::SaveOptions options);

// One pick's path, or why it has none.
tl::expected<std::filesystem::path, std::string> file_path(const ui::Pick& pick);

// The platform's answer as Vessa's: the platform's error unchanged, or the paths in the platform's
// order, failed by the first pick without a path (or with one that is not UTF-8); nothing picked is
// an empty list.
vessa_window_messages::DialogResult paths_of(const tl::expected<std::optional<ui::Pick>, ui::FileDialogError>& answer);
vessa_window_messages::DialogResult paths_of(const tl::expected<std::vector<ui::Pick>, ui::FileDialogError>& answer);

// The platform's pending answer wrapped: it yields Vessa's answer once the platform has answered.
ui::Future<vessa_window_messages::DialogResult> picked_file_paths(ui::DialogAnswer<std::optional<ui::Pick>> pending);
ui::Future<vessa_window_messages::DialogResult> picked_file_paths(ui::DialogAnswer<std::vector<ui::Pick>> pending);
ui::Future<vessa_window_messages::DialogResult> picked_folder_path(ui::DialogAnswer<std::optional<ui::Pick>> pending);

}  // namespace vessa_program_window::logic
