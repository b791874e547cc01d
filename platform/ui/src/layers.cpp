/*
 * Links hosted system layers to the layer tree and keeps a table of compositing classes and the
 * methods they answer to. Both directions of the link are weak: a host finds its context by asking
 * its superlayer, and a layer drops dead hosts whenever its list is read. The class table is
 * filled on first use and can be swapped whole.
 */
#include "ui/layers.h"

#include <algorithm>
#include <utility>

namespace ui {

HostLayer::~HostLayer() {
    if (auto handler = std::move(release_handler_)) handler(*this);
}

std::shared_ptr<LayerContext> HostLayer::context() const {
    if (auto superlayer = superlayer_.lock()) return superlayer->context();
    return nullptr;
}

void CompositionLayer::add_system_layer(const std::shared_ptr<HostLayer>& host) {
    host->superlayer_ = weak_from_this();
    system_layers_.push_back(host);
}

std::vector<std::shared_ptr<HostLayer>> CompositionLayer::system_layers() const {
    std::erase_if(system_layers_, [](const auto& layer) { return layer.expired(); });
    std::vector<std::shared_ptr<HostLayer>> shown;
    for (const auto& layer : system_layers_) shown.push_back(layer.lock());
    return shown;
}

bool CompositingClass::responds_to(std::string_view method) const {
    return std::find(methods.begin(), methods.end(), method) != methods.end();
}

namespace {
std::vector<CompositingClass>& registry() {
    static std::vector<CompositingClass> classes = our_compositing_classes();
    return classes;
}
}  // namespace

std::vector<CompositingClass> our_compositing_classes() {
    return {
        {"CALayerHost", {"contextId", "setContextId:"}},
        {"CALayer", {"context"}},
        {"CAContext", {"createFencePort"}},
    };
}

const CompositingClass* compositing_class(std::string_view name) {
    for (const auto& cls : registry()) {
        if (cls.name == name) return &cls;
    }
    return nullptr;
}

std::vector<CompositingClass> replace_compositing_classes(std::vector<CompositingClass> classes) {
    // Pointers handed out by compositing_class() now point into the returned list and last only as
    // long as it does.
    return std::exchange(registry(), std::move(classes));
}

}  // namespace ui
