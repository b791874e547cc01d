#pragma once

// The widget that fills a prompt's window: it shows the layer in which Vessa's drawing of the
// prompt is hosted, takes the keyboard focus, and sends Vessa every pointer and key event in it as
// the prompt's reports. Keys stop here: nothing else in the application hears them. Main thread
// only.

#include <cstdint>
#include <memory>

#include "connection.h"
#include "from_window.h"
#include "prompt_pointers.h"
#include "ui/focus.h"
#include "ui/layers.h"
#include "ui/widget.h"

namespace vessa_window {

// What a prompt's dialog shares with its canvas: where the reports go, the layer that shows
// Vessa's drawing, and the physical pixels per point of the prompt's view (1 until its metrics
// are known).
struct DialogLink {
    std::shared_ptr<Connection> connection;
    std::shared_ptr<ui::CompositionLayer> layer;
    std::uint64_t prompt = 0;
    double scale = 1.0;

    // Sends `report` as the prompt's, without port rights.
    void report(vessa_window_messages::PromptReport report) const;
};

// The prompt's own report of a key event.
vessa_window_messages::PromptKey prompt_key_of(const ui::KeyEvent& event);

class PromptCanvas final : public ui::StatefulWidget {
public:
    // Keyed by the prompt, so that another prompt in the same place gets a state of its own.
    explicit PromptCanvas(std::shared_ptr<DialogLink> link)
        : ui::StatefulWidget(ui::Key::value(link->prompt)), link_(std::move(link)) {}

    [[nodiscard]] std::unique_ptr<ui::StateBase> create_state() const override;
    [[nodiscard]] const std::shared_ptr<DialogLink>& link() const { return link_; }

private:
    std::shared_ptr<DialogLink> link_;
};

class PromptCanvasState final : public ui::State<PromptCanvas> {
public:
    void init_state() override;
    ui::AnyWidget build(ui::BuildContext& cx) override;
    void dispose() override;

    // Translates one pointer event at the link's scale of this moment and sends what it makes.
    void deliver_pointer(const ui::LocalPointerEvent& event);
    [[nodiscard]] const std::shared_ptr<ui::FocusNode>& focus_node() const { return focus_node_; }

private:
    ui::PointerListener::Props pointer_listener();

    std::shared_ptr<ui::FocusNode> focus_node_;
    PromptPointers pointers_;
};

}  // namespace vessa_window
