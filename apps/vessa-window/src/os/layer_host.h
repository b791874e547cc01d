#pragma once

// A host layer that shows one of Vessa's rendering contexts by its id.

#include <cstdint>
#include <memory>
#include <optional>

#include "os/macos/ports.h"
#include "ui/layers.h"

namespace vessa_window {

class LayerHost {
public:
    // A host of `context_id`, which belongs to the process `owner` as the kernel vouched for it,
    // anchored at its top-left corner. The start-up check has made sure that the system can host
    // layers.
    LayerHost(uint32_t context_id, std::optional<int> owner);

    // A fence for the next resize: Vessa's picture of the new size lifts it. Nothing while the
    // host is shown in no context or the context makes no fence.
    [[nodiscard]] std::optional<vessa_window_messages::SendRight> fence() const;

    [[nodiscard]] const std::shared_ptr<ui::HostLayer>& layer() const { return layer_; }

private:
    std::shared_ptr<ui::HostLayer> layer_;
};

}  // namespace vessa_window
