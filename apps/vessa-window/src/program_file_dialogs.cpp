/*
 * Carries a file dialog from request to answer. `open_file_dialog` asks the platform for the
 * dialog, enters an abort handle in OpenFileDialogs and spawns `answer_when_closed`, which waits
 * for the picked paths, removes the entry and sends FileDialogClosed. Closing the entry aborts
 * that wait instead, so no answer is sent. The dialog number comes from the request and may be
 * used again; the mark is made here and tells entries under the same number apart.
 */
#include "program_file_dialogs.h"

#include "log.h"
#include "logic/file_dialogs.h"
#include "state/activation.h"

namespace vessa_window {
namespace {

namespace messages = vessa_window_messages;
namespace file_dialog = messages::file_dialog;
namespace logic = vessa_program_window::logic;

constexpr const char* target = "vessa_window::program_file_dialogs";

// Sends the dialog's one answer, unless the dialog was withdrawn first.
ui::Future<void> answer_when_closed(ui::Future<messages::DialogResult> answer, ui::AbortRegistration registration,
                                    std::shared_ptr<OpenFileDialogs> dialogs, std::shared_ptr<Connection> connection,
                                    std::uint64_t dialog, std::uint64_t mark) {
    auto picked = co_await ui::abortable(std::move(answer), std::move(registration));
    if (!picked) co_return;  // withdrawn: the platform's pending answer went with it
    // The entry goes before the answer is sent, so a dialog that has been answered no longer
    // counts as showing.
    dialogs->answered(dialog, mark);
    connection->send(messages::from_window::FileDialogClosed{dialog, *std::move(picked)});
}

// The platform view of the shown program window `window`, if there is one.
std::optional<ui::ViewId> parent_view(ui::App& app,
                                      const ui::Entity<vessa_program_window::state::ViewWindows>& view_windows,
                                      std::optional<std::uint64_t> window) {
    if (!window) return std::nullopt;
    for (const auto& shown : app.read(view_windows).shown()) {
        // A window that is listed but has no view yet is passed over, and the dialog then opens
        // without a parent.
        if (shown.window == window && shown.view) return shown.view->id();
    }
    return std::nullopt;
}

}  // namespace

void OpenFileDialogs::close(std::uint64_t dialog) {
    auto found = dialogs_.find(dialog);
    if (found == dialogs_.end()) return;
    // The handle is moved out because erasing destroys its entry. Aborting comes last, when the
    // map no longer holds the dialog.
    auto handle = std::move(found->second.handle);
    dialogs_.erase(found);
    handle.abort();
}

std::uint64_t OpenFileDialogs::showing(std::uint64_t dialog, ui::AbortHandle handle) {
    // Vessa hears one answer for each number: a dialog that a later one replaces is withdrawn.
    if (dialogs_.contains(dialog)) {
        LOG_WARN(target, "Vessa asked for a file dialog that shows already", vessa::log::display("dialog", dialog));
        close(dialog);
    }
    // Marks count up and are not reused when an entry goes, so a replaced task cannot hold the
    // mark of its successor.
    std::uint64_t mark = next_mark_++;
    dialogs_.emplace(dialog, Showing{std::move(handle), mark});
    return mark;
}

void OpenFileDialogs::answered(std::uint64_t dialog, std::uint64_t mark) {
    auto found = dialogs_.find(dialog);
    // If dialog 7 was entered with mark 1 and then replaced with mark 2, `answered(7, 1)` finds
    // mark 2 and leaves the newer entry alone.
    if (found != dialogs_.end() && found->second.mark == mark) dialogs_.erase(found);
}

void open_file_dialog(ui::App& app, const ui::Entity<vessa_program_window::state::ViewWindows>& view_windows,
                      const std::shared_ptr<OpenFileDialogs>& dialogs, const std::shared_ptr<Connection>& connection,
                      messages::to_window::OpenFileDialog request) {
    // A parent that is not shown is no error: the dialog stands on its own.
    auto parent = parent_view(app, view_windows, request.parent);
    bool has_parent = parent.has_value();
    // The 0 is only a filler for a missing parent; `has_parent` tells the platform whether the id
    // counts.
    ui::ViewId parent_id = parent.value_or(0);

    auto* platform = app.platform()->file_dialogs();
    if (platform == nullptr) {
        // Answered here without an entry in `dialogs`, so a later `close` for this number finds
        // nothing to withdraw.
        connection->send(messages::from_window::FileDialogClosed{
            request.dialog, tl::unexpected(messages::DialogError{messages::dialog_error::Failed{no_file_dialogs}})});
        return;
    }
    auto answer = std::visit(
        [&](auto&& kind) -> ui::Future<messages::DialogResult> {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, file_dialog::OpenFile>) {
                return logic::picked_file_paths(
                    platform->open_file(has_parent, parent_id, logic::platform_open_options(std::move(kind.options))));
            } else if constexpr (std::is_same_v<Kind, file_dialog::OpenFiles>) {
                return logic::picked_file_paths(
                    platform->open_files(has_parent, parent_id, logic::platform_open_options(std::move(kind.options))));
            } else if constexpr (std::is_same_v<Kind, file_dialog::OpenFolder>) {
                return logic::picked_folder_path(platform->open_folder(
                    has_parent, parent_id, logic::platform_folder_options(std::move(kind.options))));
            } else {
                return logic::picked_file_paths(
                    platform->save_file(has_parent, parent_id, logic::platform_save_options(std::move(kind.options))));
            }
        },
        std::move(request.kind));
    vessa_program_window::state::activate_application(*app.platform());
    auto [handle, registration] = ui::abort_pair();
    // Entered before the task is spawned: the task needs the mark, and its `answered` must find
    // the entry even if the answer is ready at once.
    auto mark = dialogs->showing(request.dialog, std::move(handle));
    app.spawn(answer_when_closed(std::move(answer), std::move(registration), dialogs, connection, request.dialog, mark))
        .detach();
}

}  // namespace vessa_window
