#pragma once

// Composition layers and the hosting of layers that another process renders.
//
// A composition layer is what a view presents; the compositor makes it. A host layer shows a
// remote compositing context by its id; the layer-hosting service puts it into a composition
// layer, where it stays shown for as long as somebody holds it. A layer tree belongs to a
// context, which can make fence ports that hold the next commit until the remote side has drawn.
// Layers are atomically counted because the compositor shares them; their state is the main
// thread's.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/geometry.h"
#include "ui/view.h"

namespace ui {

// The compositing context of a layer tree.
class LayerContext {
public:
    virtual ~LayerContext() = default;
    [[nodiscard]] virtual std::uint32_t id() const = 0;
    // A send right (a port name) that fences the context's next commit; 0 when none can be made.
    virtual std::uint32_t create_fence_port() = 0;
};

class CompositionLayer;

// A layer that shows another process's context by the context's id.
class HostLayer {
public:
    HostLayer() = default;
    HostLayer(const HostLayer&) = delete;
    HostLayer& operator=(const HostLayer&) = delete;
    // Tells the release handler, if any.
    ~HostLayer();

    // Called once, from the destructor, when the layer's last holder lets it go, with the layer
    // as it was: an embedder that placed the remote context on screen takes it away there.
    // Replaces an earlier handler. Main thread.
    void set_release_handler(std::function<void(const HostLayer&)> handler) { release_handler_ = std::move(handler); }

    void set_context_id(std::uint32_t id) { context_id_ = id; }
    [[nodiscard]] std::uint32_t context_id() const { return context_id_; }
    // The process that the context must belong to, as the kernel vouched for it (the pid of a
    // message's audit token, never a number a sender wrote). A platform that can tell who made a
    // context hosts none of another process; without an owner it hosts none at all.
    void set_context_owner(std::optional<int> pid) { context_owner_ = pid; }
    [[nodiscard]] std::optional<int> context_owner() const { return context_owner_; }
    void set_anchor_point(Point anchor) { anchor_point_ = anchor; }
    [[nodiscard]] Point anchor_point() const { return anchor_point_; }
    // The context of the tree the layer is shown in; nothing while it is shown nowhere.
    [[nodiscard]] std::shared_ptr<LayerContext> context() const;

private:
    friend class CompositionLayer;
    std::uint32_t context_id_ = 0;
    std::optional<int> context_owner_;
    Point anchor_point_{0.5, 0.5};
    std::weak_ptr<CompositionLayer> superlayer_;
    std::function<void(const HostLayer&)> release_handler_;
};

// Where the last layout put a composition layer: its view, and its rect in the view in logical
// points.
struct LayerPlace {
    ViewId view = 0;
    Rect rect;
    friend bool operator==(const LayerPlace&, const LayerPlace&) = default;
};

class CompositionLayer : public std::enable_shared_from_this<CompositionLayer> {
public:
    CompositionLayer(bool opaque, std::shared_ptr<LayerContext> context)
        : opaque_(opaque), context_(std::move(context)) {}

    [[nodiscard]] bool opaque() const { return opaque_; }
    [[nodiscard]] const std::shared_ptr<LayerContext>& context() const { return context_; }

    // Shows `host` inside this layer, above what it already shows.
    void add_system_layer(const std::shared_ptr<HostLayer>& host);
    // The host layers shown here that somebody still holds, bottom first.
    [[nodiscard]] std::vector<std::shared_ptr<HostLayer>> system_layers() const;

    // Where the last layout put the layer; nothing while no view shows it.
    [[nodiscard]] const std::optional<LayerPlace>& place() const { return place_; }

private:
    friend class WidgetBinding;
    std::optional<LayerPlace> place_;
    bool opaque_;
    std::shared_ptr<LayerContext> context_;
    mutable std::vector<std::weak_ptr<HostLayer>> system_layers_;
};

class Compositor {
public:
    virtual ~Compositor() = default;
    virtual std::shared_ptr<CompositionLayer> make_layer(bool opaque) = 0;
    // After a layout: the layer now sits at `place`, or (nothing) no view shows it any more. Told
    // only of changes, after the layer's own `place()` has changed; an embedder that places
    // another process's content over the layer moves it here. The default does nothing.
    virtual void layer_placed(const std::shared_ptr<CompositionLayer>& /*layer*/,
                              const std::optional<LayerPlace>& /*place*/) {}
};

// Puts host layers into composition layers, where the platform can show remote contexts.
class LayerHosting {
public:
    virtual ~LayerHosting() = default;
    virtual void show_system_layer(const std::shared_ptr<CompositionLayer>& layer,
                                   const std::shared_ptr<HostLayer>& host) = 0;
};

// The compositing classes of this system and the methods each responds to, looked up by name
// before anything is shown, to learn whether remote layers can be hosted at all.
struct CompositingClass {
    std::string name;
    std::vector<std::string> methods;
    [[nodiscard]] bool responds_to(std::string_view method) const;
};

// Nothing when the system has no class of that name.
const CompositingClass* compositing_class(std::string_view name);
// The classes this framework implements: CALayerHost (contextId, setContextId:), CALayer
// (context), CAContext (createFencePort).
std::vector<CompositingClass> our_compositing_classes();
// Replaces the registry and returns what it held; for a system that lacks some of them.
// Start-up only: the registry is not guarded against concurrent use.
std::vector<CompositingClass> replace_compositing_classes(std::vector<CompositingClass> classes);

}  // namespace ui
