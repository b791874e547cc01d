#pragma once

// The program's file dialogs: Vessa asks for one, the platform shows it (attached to the program
// window it names, when that window is shown) and the picked paths go back to Vessa once, unless
// Vessa withdraws the dialog first. Main thread only.

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "connection.h"
#include "state/view_windows.h"
#include "to_window.h"
#include "ui/abort.h"
#include "ui/app.h"

namespace vessa_window {

// The file dialogs that are showing, each with the handle that withdraws its answer task.
class OpenFileDialogs {
public:
    // Withdraws the dialog: its answer task ends without a word. A dialog that is not showing is
    // ignored.
    void close(std::uint64_t dialog);

    // Enters the dialog's answer task; one already there under the same number is withdrawn. The
    // entry's own mark, which only its task's `answered` removes.
    std::uint64_t showing(std::uint64_t dialog, ui::AbortHandle handle);
    // The task with `mark` answered: its entry goes, unless a later one has replaced it.
    void answered(std::uint64_t dialog, std::uint64_t mark);

    [[nodiscard]] bool is_showing(std::uint64_t dialog) const { return dialogs_.contains(dialog); }

private:
    struct Showing {
        ui::AbortHandle handle;
        std::uint64_t mark = 0;
    };
    std::unordered_map<std::uint64_t, Showing> dialogs_;
    std::uint64_t next_mark_ = 1;
};

// The sentence with which Vessa learns that this platform shows no file dialogs.
inline constexpr const char* no_file_dialogs = "the system shows no file dialogs";

// Shows the dialog that Vessa asked for, or answers at once with a failure where the platform has
// no file dialogs.
void open_file_dialog(ui::App& app, const ui::Entity<vessa_program_window::state::ViewWindows>& view_windows,
                      const std::shared_ptr<OpenFileDialogs>& dialogs, const std::shared_ptr<Connection>& connection,
                      vessa_window_messages::to_window::OpenFileDialog request);

}  // namespace vessa_window
