/*
 * Builds the widgets of a prompt's window and turns their input into reports on the dialog link. A
 * mouse region encloses a focus, which encloses a pointer listener around the hosted layer.
 * Pointer events from the region and the listener meet in `deliver_pointer`, which translates them
 * at the link's scale, while keys go from the focus straight to the link. The focus node lives
 * from `init_state` to `dispose`, across rebuilds.
 */
#include "prompt_canvas.h"

#include "ui/basic_widgets.h"
#include "ui/pointer_widgets.h"

namespace vessa_window {
namespace {

namespace messages = vessa_window_messages;
namespace report = messages::prompt_report;

messages::KeyKind kind_of(ui::KeyEventType type) {
    switch (type) {
        case ui::KeyEventType::Down: return messages::KeyKind::Down;
        case ui::KeyEventType::Up: return messages::KeyKind::Up;
        case ui::KeyEventType::Repeat: break;
    }
    return messages::KeyKind::Repeat;
}

}  // namespace

void DialogLink::report(messages::PromptReport report) const {
    connection->send(messages::from_window::Prompt{prompt, std::move(report)});
}

messages::PromptKey prompt_key_of(const ui::KeyEvent& event) {
    ui::KeyData data = event.key_data();
    // Hdmi is taken as the highest device type; one added after it would be sent as Hdmi until
    // this constant is changed.
    constexpr std::uint8_t last_device = static_cast<std::uint8_t>(messages::KeyDeviceType::Hdmi);
    messages::PromptKey key;
    key.timestamp = messages::Duration::from(data.timestamp);
    key.event_type = kind_of(data.type);
    // Codes past the known device types are sent as the last one.
    key.device_type = static_cast<messages::KeyDeviceType>(data.device_type < last_device ? data.device_type : last_device);
    key.physical = data.physical;
    key.logical = data.logical;
    key.character = data.character;
    key.synthesized = data.synthesized;
    return key;
}

std::unique_ptr<ui::StateBase> PromptCanvas::create_state() const { return std::make_unique<PromptCanvasState>(); }

// Created here and not in `build`, so that a rebuild keeps the same node and with it the focus.
void PromptCanvasState::init_state() { focus_node_ = ui::FocusNode::create("prompt canvas"); }

void PromptCanvasState::dispose() { focus_node_->dispose(); }

void PromptCanvasState::deliver_pointer(const ui::LocalPointerEvent& event) {
    // Looked up at each event, so a changed scale applies to the next event without a rebuild.
    const auto& link = *widget().link();
    // One event may make several reports or none; they go out in the order in which the
    // translation returns them.
    for (auto& pointer : pointers_.translate(event, link.scale)) link.report(report::Pointer{std::move(pointer)});
}

ui::PointerListener::Props PromptCanvasState::pointer_listener() {
    // The callbacks capture this state directly, so they must not be called after it is gone.
    auto deliver = [this](const ui::LocalPointerEvent& event) { deliver_pointer(event); };
    return {
        // The canvas has the keyboard before Vessa hears of the press.
        .on_pointer_down =
            [this](const ui::LocalPointerEvent& event) {
                focus_node_->request_focus();
                deliver_pointer(event);
            },
        .on_pointer_move = deliver,
        .on_pointer_up = deliver,
        .on_pointer_hover = deliver,
        .on_pointer_cancel = deliver,
        .on_pointer_signal = deliver,
        .on_pointer_pan_zoom_start = deliver,
        .on_pointer_pan_zoom_update = deliver,
        .on_pointer_pan_zoom_end = deliver,
    };
}

ui::AnyWidget PromptCanvasState::build(ui::BuildContext&) {
    auto listener = pointer_listener();
    listener.child = ui::CompositionLayerView::make({.layer = widget().link()->layer});
    auto focus = ui::Focus::make({
        .focus_node = focus_node_,
        // A prompt is there to be answered: the keys typed into its window are its own at once.
        .autofocus = true,
        .on_key_event =
            [link = widget().link()](ui::FocusNode&, const ui::KeyEvent& event) {
                // Sent without waiting for a reply, so the key counts as handled whatever Vessa
                // does with it.
                link->report(report::Key{prompt_key_of(event)});
                return ui::KeyEventResult::Handled;
            },
        .child = ui::PointerListener::make(std::move(listener)),
    });
    // Enter and exit come from the region, not the listener, but go through the same translator,
    // which thus sees them in sequence with the other pointer events.
    auto deliver = [this](const ui::LocalPointerEvent& event) { deliver_pointer(event); };
    // Vessa sets the cursor over the prompt itself (its SetCursor call).
    return ui::MouseRegion::make({.cursor = std::nullopt, .on_enter = deliver, .on_exit = deliver, .child = std::move(focus)});
}

}  // namespace vessa_window
