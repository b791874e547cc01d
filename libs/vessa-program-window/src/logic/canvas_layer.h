#pragma once

// The composition layer made for a program window: the program's hosted layers are shown in it,
// and the window's canvas presents it. Shared with the platform's compositor, hence atomically
// counted (a `shared_ptr`); its state is the main thread's.

#include <memory>

#include "ui/layers.h"

namespace vessa_program_window::logic {

class CanvasLayer {
public:
    explicit CanvasLayer(std::shared_ptr<ui::CompositionLayer> layer) : layer_(std::move(layer)) {}
    [[nodiscard]] const std::shared_ptr<ui::CompositionLayer>& layer() const { return layer_; }

private:
    std::shared_ptr<ui::CompositionLayer> layer_;
};

}  // namespace vessa_program_window::logic
