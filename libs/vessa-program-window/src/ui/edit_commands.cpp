/*
 * Each handler turns one text-editing intent into one call on the link, and holds its own share of
 * the link, so the link lives at least as long as the table.
 */
#include "ui/edit_commands.h"

namespace vessa_program_window::ui_windows {

namespace messages = vessa_window_messages;

ui::ActionTable edit_actions(std::shared_ptr<ViewLink> link) {
    ui::ActionTable table;
    // Copy and cut arrive as the same intent; only the collapse flag tells them apart.
    table.on<ui::CopySelectionTextIntent>([link](const ui::CopySelectionTextIntent& intent) {
        if (intent.collapse_selection) {
            link->cut();
        } else {
            link->copy();
        }
    });
    table.on<ui::PasteTextIntent>([link](const ui::PasteTextIntent&) { link->paste(); });
    table.on<ui::UndoTextIntent>([link](const ui::UndoTextIntent&) { link->edit(messages::EditCommand::Undo); });
    table.on<ui::RedoTextIntent>([link](const ui::RedoTextIntent&) { link->edit(messages::EditCommand::Redo); });
    table.on<ui::SelectAllTextIntent>(
        [link](const ui::SelectAllTextIntent&) { link->edit(messages::EditCommand::SelectAll); });
    // The direction in the intent is not read: deleting backward and forward both become Delete.
    table.on<ui::DeleteCharacterIntent>(
        [link](const ui::DeleteCharacterIntent&) { link->edit(messages::EditCommand::Delete); });
    return table;
}

}  // namespace vessa_program_window::ui_windows
