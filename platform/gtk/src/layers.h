#pragma once

// Composition layers and the hosting of other processes' layers. A hosted layer's context id is
// the X11 id of an unmapped window that the other process made and draws into. While a host layer
// of it is held, its window lives inside the canvas of the view that shows the composition layer,
// at the layer's place; it follows every layout, and goes back to the root window, unmapped, when
// the host layer is released. Only a window of the process that the host layer names as the
// context's owner is taken in, and only while it is an unmapped, unmanaged child of the root: a
// context id could name any window of the display. Every X call on such a window is made inside
// an X error trap: the other process may be gone, and then the canvas stays empty.
//
// The layers' own context (the window process's layer tree) makes fence ports for the other
// process to hold a commit with. Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "ui/layers.h"

namespace gtk_desktop {

class Desktop;

class WindowContext final : public ui::LayerContext {
public:
    explicit WindowContext(std::function<std::uint32_t()> fences) : fences_(std::move(fences)) {}
    [[nodiscard]] std::uint32_t id() const override { return 1; }
    std::uint32_t create_fence_port() override { return fences_ ? fences_() : 0; }

private:
    std::function<std::uint32_t()> fences_;
};

class LayerHosts final : public ui::Compositor, public ui::LayerHosting {
public:
    explicit LayerHosts(std::weak_ptr<Desktop> desktop);
    ~LayerHosts() override;

    std::shared_ptr<ui::CompositionLayer> make_layer(bool opaque) override;
    void layer_placed(const std::shared_ptr<ui::CompositionLayer>& layer,
                      const std::optional<ui::LayerPlace>& place) override;
    void show_system_layer(const std::shared_ptr<ui::CompositionLayer>& layer,
                           const std::shared_ptr<ui::HostLayer>& host) override;

    // A hosted window of another process, while a host layer of it is held.
    struct Hosted {
        const ui::HostLayer* host = nullptr;
        std::uint32_t window = 0;
        const ui::CompositionLayer* layer = nullptr;
        std::optional<ui::ViewId> shown_in;  // the view whose canvas holds it now
    };
    [[nodiscard]] std::vector<Hosted> hosted() const { return *hosted_; }

private:
    // Whether the host's context is a window that may be taken in: the owner's, unmapped and
    // unmanaged at the root (layer_owners.h); a warning says why not.
    static bool may_host(const ui::HostLayer& host);
    // Puts every hosted window of `layer` at `place`, or takes them out of every canvas.
    void place(const ui::CompositionLayer* layer, const std::optional<ui::LayerPlace>& place);

    std::weak_ptr<Desktop> desktop_;
    std::shared_ptr<WindowContext> context_;
    // Shared with the host layers' release handlers, which may run after the hosts are gone.
    std::shared_ptr<std::vector<Hosted>> hosted_ = std::make_shared<std::vector<Hosted>>();
};

}  // namespace gtk_desktop
