/*
 * Shows the program's layer in the widget tree and passes pointer, key and focus input to the
 * program through the link of its ShownView. The widget state owns one Canvas, and the callbacks
 * that build() hands to the framework reach the program through it. Focus requests come the other
 * way, as events of the ShownView that move the framework's focus. A key goes to the program
 * first; if the program leaves it, a separate task offers it to the menu bar and then to the
 * desktop's text input.
 */
#include "ui/program_canvas.h"

#include <array>

#include "logic/keys.h"
#include "logic/pointer.h"
#include "ui/actions.h"
#include "ui/basic_widgets.h"
#include "ui/edit_commands.h"
#include "ui/pointer_widgets.h"
#include "ui/program_text_input.h"

namespace vessa_program_window::ui_windows {
namespace {

namespace messages = vessa_window_messages;

// What the canvas's callbacks change. They hold it weakly: a callback that the framework runs
// after the canvas left the tree (a focus change it queued, say) finds nothing.
struct Canvas {
    explicit Canvas(ui::Entity<state::ShownView> view) : view(std::move(view)) {}
    ui::Entity<state::ShownView> view;
    std::weak_ptr<ui::App> app;
    std::weak_ptr<ui::BuildContext> context;
    std::shared_ptr<ui::FocusNode> focus_node;
    // Lives here and not in build(), so what it knows of the pointers outlasts a rebuild.
    logic::KnownPointers known_pointers;
    // The last focus told to the program. It starts false, so a first loss of focus without a gain
    // is not reported.
    bool reported_focus = false;

    void pointer(const ui::LocalPointerEvent& event) {
        auto application = app.lock();
        auto place = context.lock();
        if (!application || !place) return;
        const auto& shown = application->read(view);
        // Read anew for each event, so a changed ratio counts from the next event on.
        double ratio = shown.metrics().device_pixel_ratio;
        auto held = logic::held_modifiers(place->hardware_keyboard());
        // One framework event can become several for the program; all of them go out in order with
        // the modifiers read once above.
        for (auto& translated : known_pointers.translate(event, ratio)) shown.link()->pointer(std::move(translated), held);
    }

    // Reports changes only: gained, gained, lost gives two reports, Focused and then Unfocused.
    void focus_changed(bool focused) {
        auto application = app.lock();
        if (!application || focused == reported_focus) return;
        reported_focus = focused;
        application->read(view).link()->focus(
            {focused ? messages::ViewFocusState::Focused : messages::ViewFocusState::Unfocused,
             messages::ViewFocusDirection::Undefined});
    }

    ui::KeyEventResult key(const ui::KeyEvent& event) {
        auto application = app.lock();
        if (!application) return ui::KeyEventResult::Ignored;
        // The reply is a future, so the program's answer isn't known yet when this method returns.
        auto reply = application->read(view).link()->key(logic::translated(event));
        // Handled at once, whatever the program answers: what it leaves goes to the menu bar later.
        if (event.type != ui::KeyEventType::Up) {
            // The task is given the key's data and an async handle to the app, nothing of this
            // Canvas, so it can finish after the canvas has left the tree. A release is reported
            // above, but its reply is not followed up.
            application->spawn(offer_to_menu_bar_if_left(application->to_async(), std::move(reply), event.key_data()))
                .detach();
        }
        return ui::KeyEventResult::Handled;
    }
};

class ProgramCanvasState final : public ui::State<ProgramCanvas> {
public:
    void init_state() override {
        auto& app = context().app();
        // Must come first: the subscription below takes its focus node from the Canvas.
        canvas_ = std::make_shared<Canvas>(widget().view());
        canvas_->app = app.weak_from_this();
        canvas_->context = context().weak();
        canvas_->focus_node = ui::FocusNode::create("program canvas");
        // Moves only the framework's focus. The program hears of the result through
        // focus_changed(), once the Focus widget reports a change.
        focus_requests_ = app.subscribe<state::FocusChangeRequested>(
            widget().view(), [node = std::weak_ptr<ui::FocusNode>(canvas_->focus_node)](
                                 ui::App&, const ui::Entity<state::ShownView>&, const state::FocusChangeRequested& asked) {
                auto focus = node.lock();
                if (!focus) return;
                if (asked.state == messages::ViewFocusState::Focused) {
                    focus->request_focus();
                } else {
                    focus->unfocus();
                }
            });
        // Made once; build() passes this same table on at each rebuild.
        edit_actions_ = edit_actions(app.read(widget().view()).link());
        text_input_ = ProgramTextInput::open(app, widget().view(), context().weak());
    }

    ui::AnyWidget build(ui::BuildContext& cx) override {
        const auto& shown = cx.read(widget().view());
        std::weak_ptr<Canvas> weak = canvas_;
        auto deliver = [weak](const ui::LocalPointerEvent& event) {
            if (auto canvas = weak.lock()) canvas->pointer(event);
        };
        // A press also asks for the focus, so that the keys typed after a click go to this canvas.
        auto deliver_down = [weak](const ui::LocalPointerEvent& event) {
            auto canvas = weak.lock();
            if (!canvas) return;
            canvas->focus_node->request_focus();
            canvas->pointer(event);
        };

        ui::AnyWidget content = ui::CompositionLayerView::make({.layer = shown.canvas()->layer()});
        if (const auto& style = shown.overlay_style()) {
            content = ui::AnnotatedRegion::make({.value = state::system_overlay_style_of(*style), .child = content});
        }
        content = ui::PointerListener::make({
            .on_pointer_down = deliver_down,
            .on_pointer_move = deliver,
            .on_pointer_up = deliver,
            .on_pointer_hover = deliver,
            .on_pointer_cancel = deliver,
            .on_pointer_signal = deliver,
            .on_pointer_pan_zoom_start = deliver,
            .on_pointer_pan_zoom_update = deliver,
            .on_pointer_pan_zoom_end = deliver,
            .child = content,
        });
        // With autofocus the canvas can take keys without a click first. Once the Canvas is gone,
        // keys are answered with Ignored, which leaves them to the rest of the framework.
        content = ui::Focus::make({
            .focus_node = canvas_->focus_node,
            .autofocus = true,
            .on_focus_change =
                [weak](bool focused) {
                    if (auto canvas = weak.lock()) canvas->focus_changed(focused);
                },
            .on_key_event =
                [weak](ui::FocusNode&, const ui::KeyEvent& event) {
                    auto canvas = weak.lock();
                    return canvas ? canvas->key(event) : ui::KeyEventResult::Ignored;
                },
            .child = content,
        });
        // Wraps the Focus, so that an intent sent from the focused node upward meets this table.
        content = ui::Actions::make({.actions = edit_actions_, .child = content});
        // Enter and exit are delivered from here, since the listener inside has no callbacks for
        // them; they take the same path through Canvas::pointer().
        return ui::MouseRegion::make({
            .cursor = system_cursor_of(shown.cursor()),
            .on_enter = deliver,
            .on_exit = deliver,
            .child = content,
        });
    }

    void dispose() override {
        // Ended before the node is disposed: canvas_ still owns the node, so the subscription's
        // weak pointer would still lock and a late request would act on a disposed node.
        focus_requests_.reset();
        ProgramTextInput::close(context().app(), text_input_);
        canvas_->focus_node->dispose();
    }

private:
    std::shared_ptr<Canvas> canvas_;
    ui::Subscription focus_requests_;
    ui::ActionTable edit_actions_;
    ui::Handle<ProgramTextInput> text_input_;
};

}  // namespace

std::unique_ptr<ui::StateBase> ProgramCanvas::create_state() const { return std::make_unique<ProgramCanvasState>(); }

ui::SystemCursor system_cursor_of(messages::Cursor cursor) {
    using C = messages::Cursor;
    using S = ui::SystemCursor;
    // Has no default case, so a compiler that checks switches over enums can point out a cursor
    // added to the messages but not mapped here.
    switch (cursor) {
        case C::None: return S::None;
        case C::Default: return S::Basic;
        case C::ContextMenu: return S::ContextMenu;
        case C::Help: return S::Help;
        case C::Pointer: return S::Click;
        case C::Progress: return S::Progress;
        case C::Wait: return S::Wait;
        case C::Cell: return S::Cell;
        case C::Crosshair: return S::Precise;
        case C::Text: return S::Text;
        case C::VerticalText: return S::VerticalText;
        case C::Alias: return S::Alias;
        case C::Copy: return S::Copy;
        case C::Move: return S::Move;
        case C::NoDrop: return S::NoDrop;
        case C::NotAllowed: return S::Forbidden;
        case C::Grab: return S::Grab;
        case C::Grabbing: return S::Grabbing;
        // Compass points become screen sides, with north up and east right: NeResize gives
        // ResizeUpRight, and the two-way NwseResize gives ResizeUpLeftDownRight.
        case C::EResize: return S::ResizeRight;
        case C::NResize: return S::ResizeUp;
        case C::NeResize: return S::ResizeUpRight;
        case C::NwResize: return S::ResizeUpLeft;
        case C::SResize: return S::ResizeDown;
        case C::SeResize: return S::ResizeDownRight;
        case C::SwResize: return S::ResizeDownLeft;
        case C::WResize: return S::ResizeLeft;
        case C::EwResize: return S::ResizeLeftRight;
        case C::NsResize: return S::ResizeUpDown;
        case C::NeswResize: return S::ResizeUpRightDownLeft;
        case C::NwseResize: return S::ResizeUpLeftDownRight;
        case C::ColResize: return S::ResizeColumn;
        case C::RowResize: return S::ResizeRow;
        case C::AllScroll: return S::AllScroll;
        case C::ZoomIn: return S::ZoomIn;
        case C::ZoomOut: return S::ZoomOut;
    }
    // Reached only by a value that none of the cases names.
    return S::Basic;
}

// True only when the menu bar performed the key. A release, or a platform without a menu bar,
// gives false, and the caller may then try elsewhere.
bool offer_key_equivalent(ui::Platform& platform, const ui::KeyData& key) {
    if (key.type == ui::KeyEventType::Up) return false;
    auto* menu_bar = platform.menu_bar();
    return menu_bar != nullptr && menu_bar->perform_key_equivalent(key);
}

// The parameters are taken by value because the coroutine outlives the call that starts it:
// references could dangle by the time the reply arrives.
ui::Future<void> offer_to_menu_bar_if_left(ui::AsyncApp app, ui::Future<bool> reply, ui::KeyData key) {
    bool handled = co_await std::move(reply);
    if (handled) co_return;
    // The app may have ended while the reply was awaited.
    auto application = app.get();
    if (!application) co_return;
    // The menu bar comes before the text input, and a key it performs stops here; otherwise one
    // press could act twice. For example, a copy shortcut the program left can return as a copy
    // intent and reach the link through edit_actions().
    if (offer_key_equivalent(*application->platform(), key)) co_return;
    // Nor a shortcut: the desktop's text input edits the field with it, as the desktop's fields do.
    if (auto* input = application->platform()->text_input()) (void)input->key_left(key);
}

}  // namespace vessa_program_window::ui_windows
