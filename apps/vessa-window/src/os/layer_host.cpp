/*
 * Sets up a layer that hosts another process's context by id and owner, and makes fence ports from
 * the context the layer is in at the time of the call.
 */
#include "os/layer_host.h"

namespace vessa_window {

LayerHost::LayerHost(uint32_t context_id, std::optional<int> owner) : layer_(std::make_shared<ui::HostLayer>()) {
    layer_->set_anchor_point({0, 0});
    layer_->set_context_id(context_id);
    layer_->set_context_owner(owner);
}

std::optional<vessa_window_messages::SendRight> LayerHost::fence() const {
    auto context = layer_->context();
    if (!context) return std::nullopt;
    uint32_t port = context->create_fence_port();
    if (port == 0) return std::nullopt;
    return vessa_window_messages::SendRight::adopt(port);
}

}  // namespace vessa_window
