#pragma once

// ProgramCanvas: what fills a shown program window. It shows the composition layer into which
// the program's hosted layers are presented, and gathers the window's input for the program:
// pointer events (in physical pixels, each device added before its first event), keys (with the
// program's reply; a down or repeat that the program leaves unhandled is offered to the menu
// bar's key equivalents), focus changes and the framework's text-editing intents. It shows the
// cursor and system overlay style the program asked for, and opens the window's text input for
// as long as it lives. Main thread only.

#include <memory>

#include "shared_records.h"
#include "state/shown_view.h"
#include "ui/executor.h"
#include "ui/focus.h"
#include "ui/platform.h"
#include "ui/widget.h"

namespace vessa_program_window::ui_windows {

class ProgramCanvas final : public ui::StatefulWidget {
public:
    // Keyed by the ShownView: a new ShownView always gets a new canvas state.
    explicit ProgramCanvas(ui::Entity<state::ShownView> view)
        : ui::StatefulWidget(ui::Key::value(view.id())), view_(std::move(view)) {}
    [[nodiscard]] std::unique_ptr<ui::StateBase> create_state() const override;
    [[nodiscard]] const ui::Entity<state::ShownView>& view() const { return view_; }

private:
    ui::Entity<state::ShownView> view_;
};

// The system cursor that shows the program's cursor (`Disappearing` is never one of them).
ui::SystemCursor system_cursor_of(vessa_window_messages::Cursor cursor);

// The menu bar's key equivalents: the canvas offers the platform's menu bar every key down or
// repeat that the program did not handle, once the program has answered, so that a menu item
// with that shortcut acts (the program's own menu bar, once it is set on the platform, or the
// platform's standard items). An up is never offered. True when an item took the key; false also
// where the platform has no menu bar.
bool offer_key_equivalent(ui::Platform& platform, const ui::KeyData& key);

// Waits for the program's answer to a key and offers the key to the menu bar when the program
// left it unhandled (or went away before answering), then, when no item took it, to the
// platform's text input (ui::TextInput::key_left). Spawned detached for each down and repeat.
ui::Future<void> offer_to_menu_bar_if_left(ui::AsyncApp app, ui::Future<bool> reply, ui::KeyData key);

}  // namespace vessa_program_window::ui_windows
