/*
 * Checks by name that the system has the classes and methods that hosting needs, and builds the
 * host that shows a context. The check reports problems as text; showing never fails, it only logs
 * when the platform hosts no layers.
 */
#include "hosted_layers.h"

#include <array>
#include <string_view>
#include <vector>

#include "log.h"

namespace vessa_window {
namespace {

struct Required {
    std::string_view class_name;
    std::vector<std::string_view> methods;
};

}  // namespace

tl::expected<void, std::string> check_layer_hosts() {
    const std::array<Required, 3> required{{
        {"CALayerHost", {"contextId", "setContextId:"}},
        {"CALayer", {"context"}},
        {"CAContext", {"createFencePort"}},
    }};
    // Stops at the first gap, in table order: with CALayerHost complete and CALayer lacking
    // `context`, the result is "CALayer has no -context" and CAContext is not looked at.
    for (const auto& [class_name, methods] : required) {
        const ui::CompositingClass* found = ui::compositing_class(class_name);
        if (found == nullptr) return tl::unexpected("Core Animation has no " + std::string(class_name));
        for (auto method : methods) {
            if (!found->responds_to(method)) {
                return tl::unexpected(std::string(class_name) + " has no -" + std::string(method));
            }
        }
    }
    return {};
}

std::shared_ptr<LayerHost> show_hosted_layers(ui::Platform& platform,
                                              const std::shared_ptr<ui::CompositionLayer>& composition_layer,
                                              uint32_t context_id, std::optional<int> vessa) {
    auto host = std::make_shared<LayerHost>(context_id, vessa);
    if (auto* hosting = platform.layer_hosting()) {
        hosting->show_system_layer(composition_layer, host->layer());
    } else {
        LOG_WARN("vessa_window::hosted_layers",
                 "Vessa's layers are shown only by a platform that hosts layers, and this one does not");
    }
    // Returned even when nothing was shown, so callers get a non-null host either way.
    return host;
}

}  // namespace vessa_window
