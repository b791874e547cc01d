#pragma once

// ProgramTextInput: the platform's text input acting for the program's text field in one window.
// It carries out the program's text-input calls (which arrive as the window's ShownView events)
// on the platform's text-input service, is that service's client while the program has a field
// attached, and reports what the user typed back through the window's view link. Each program
// canvas opens one when its state starts and closes it when its state goes.
//
// The object lives in the application's handle store and is reached by its handle; the platform
// holds only a small client that finds it there, so a platform call that comes after `close`
// finds nothing. Main thread only.

#include <memory>
#include <optional>

#include "shared_records.h"
#include "state/shown_view.h"
#include "to_window.h"
#include "ui/app.h"
#include "ui/text_input.h"
#include "ui/widget.h"

namespace vessa_program_window::ui_windows {

class ProgramTextInput {
public:
    // Opens the text input of the window that `view` shows; `canvas` is the canvas's place in the
    // tree, whose size and transform the caret and composing rectangles need.
    static ui::Handle<ProgramTextInput> open(ui::App& app, ui::Entity<state::ShownView> view,
                                             std::weak_ptr<ui::BuildContext> canvas);
    // Clears the client and ends the calls; the handle is stale afterwards.
    static void close(ui::App& app, ui::Handle<ProgramTextInput> handle);

    // Carries out one of the program's calls.
    void apply(ui::App& app, const vessa_window_messages::TextInputCall& call);
    // Closes the connection, if there is one; the editing value stays.
    void clear_client();
    // A rectangle of the program's (physical pixels of the view) in the canvas's logical points.
    // Tells the connection the canvas's size and transform first, once the canvas has been laid
    // out; a rectangle that comes before that still counts, the canvas then taken where the view
    // starts, as it is until the first layout says otherwise.
    ui::Rect canvas_rect(ui::App& app, const vessa_window_messages::PixelRect& rect,
                                        ui::TextInputConnection& connection);

    // The platform's side, as its client.
    [[nodiscard]] std::optional<ui::EditingValue> current_editing_value() const { return editing_value_; }
    void update_editing_value(ui::App& app, const ui::EditingValue& value);
    void perform_action(ui::App& app, ui::TextInputAction action);
    void connection_closed(ui::App& app);

    [[nodiscard]] bool has_client() const { return connection_ != nullptr; }
    // Whether the platform's `client` is the one of the current field (not of one before it).
    [[nodiscard]] bool is_client(const ui::TextInputClient* client) const { return client_ && client_.get() == client; }

    ProgramTextInput(ui::Entity<state::ShownView> view, std::weak_ptr<ui::BuildContext> canvas)
        : view_(std::move(view)), canvas_(std::move(canvas)) {}

private:
    // The connection, when it is still attached.
    [[nodiscard]] ui::TextInputConnection* attached() const;
    [[nodiscard]] std::shared_ptr<ViewLink> link(ui::App& app) const;

    ui::Subscription calls_;
    std::optional<ui::EditingValue> editing_value_;
    ui::Entity<state::ShownView> view_;
    std::weak_ptr<ui::BuildContext> canvas_;
    std::shared_ptr<ui::TextInputConnection> connection_;
    std::shared_ptr<ui::TextInputClient> client_;  // the current field's, which finds this by its handle
    ui::Handle<ProgramTextInput> handle_;
};

}  // namespace vessa_program_window::ui_windows
