#include "layers.h"

#include <deque>

#include <mach/mach.h>

#include "desktop.h"

namespace gtk_desktop {

std::function<std::uint32_t()> fence_ports() {
    struct Fences {
        std::deque<mach_port_name_t> kept;
        ~Fences() {
            for (auto name : kept) mach_port_mod_refs(mach_task_self(), name, MACH_PORT_RIGHT_RECEIVE, -1);
        }
    };
    // Only the newest few are kept; an older one is long past its commit.
    constexpr std::size_t kept_at_most = 16;
    auto fences = std::make_shared<Fences>();
    return [fences]() -> std::uint32_t {
        mach_port_options_t options{};
        options.flags = MPO_INSERT_SEND_RIGHT;
        mach_port_name_t name = MACH_PORT_NULL;
        if (mach_port_construct(mach_task_self(), &options, 0, &name) != KERN_SUCCESS) return 0;
        fences->kept.push_back(name);
        if (fences->kept.size() > kept_at_most) {
            mach_port_mod_refs(mach_task_self(), fences->kept.front(), MACH_PORT_RIGHT_RECEIVE, -1);
            fences->kept.pop_front();
        }
        return name;  // the send right under the same name is the caller's
    };
}

LayerHosts::LayerHosts(std::weak_ptr<Desktop> desktop)
    : desktop_(std::move(desktop)), context_(std::make_shared<WindowContext>(fence_ports())) {}

LayerHosts::~LayerHosts() = default;

std::shared_ptr<ui::CompositionLayer> LayerHosts::make_layer(bool opaque) {
    return std::make_shared<ui::CompositionLayer>(opaque, context_);
}

void LayerHosts::layer_placed(const std::shared_ptr<ui::CompositionLayer>&, const std::optional<ui::LayerPlace>&) {}

void LayerHosts::show_system_layer(const std::shared_ptr<ui::CompositionLayer>& layer,
                                   const std::shared_ptr<ui::HostLayer>& host) {
    layer->add_system_layer(host);
}

}  // namespace gtk_desktop
