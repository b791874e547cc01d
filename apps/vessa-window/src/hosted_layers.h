#pragma once

// Showing what Vessa renders: the start-up check that layers of another process can be hosted at
// all, and putting a host of Vessa's context into a view's composition layer.

#include <tl/expected.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "os/layer_host.h"
#include "ui/layers.h"
#include "ui/platform.h"

namespace vessa_window {

// Nothing, or the one thing the system lacks ("Core Animation has no CAContext", "CALayerHost has
// no -setContextId:").
tl::expected<void, std::string> check_layer_hosts();

// A host of `context_id`, which must belong to Vessa's process `vessa` (as the kernel vouched for
// it), shown inside `composition_layer` when the platform hosts layers; the caller keeps it for as
// long as the view lives.
std::shared_ptr<LayerHost> show_hosted_layers(ui::Platform& platform,
                                              const std::shared_ptr<ui::CompositionLayer>& composition_layer,
                                              uint32_t context_id, std::optional<int> vessa);

}  // namespace vessa_window
