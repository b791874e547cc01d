#include "layers.h"

#include <algorithm>

#include "canvas.h"
#include "desktop.h"
#include "layer_owners.h"
#include "log.h"
#include "ui/fence_ports.h"
#include "windows.h"
#include "x11.h"

namespace gtk_desktop {

namespace {

// Runs X calls on another process's window inside an error trap: that process may be gone, and
// its window with it.
template <typename Calls>
void trapped(Calls calls) {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return;
    gdk_x11_display_error_trap_push(display);
    calls(gdk_x11_display_get_xdisplay(display));
    // Sent now: the other process sees its window moved at once, not at GDK's next flush.
    XFlush(gdk_x11_display_get_xdisplay(display));
    gdk_x11_display_error_trap_pop_ignored(display);
}

// Gives another process's window back: unmapped, at the root, out of our save-set.
void give_back(std::uint32_t window) {
    trapped([&](Display* x) {
        XUnmapWindow(x, window);
        XReparentWindow(x, window, DefaultRootWindow(x), 0, 0);
        XRemoveFromSaveSet(x, window);
    });
}

}  // namespace

LayerHosts::LayerHosts(std::weak_ptr<Desktop> desktop)
    : desktop_(std::move(desktop)), context_(std::make_shared<WindowContext>(ui::mach_fence_ports())) {}

LayerHosts::~LayerHosts() {
    for (const auto& hosted : *hosted_) {
        if (hosted.shown_in) give_back(hosted.window);
    }
    hosted_->clear();
}

std::shared_ptr<ui::CompositionLayer> LayerHosts::make_layer(bool opaque) {
    return std::make_shared<ui::CompositionLayer>(opaque, context_);
}

void LayerHosts::layer_placed(const std::shared_ptr<ui::CompositionLayer>& layer,
                              const std::optional<ui::LayerPlace>& place) {
    this->place(layer.get(), place);
    // A layer that shows nowhere any more leaves no window behind in the view it left.
    if (!place) {
        if (auto desktop = desktop_.lock()) {
            for (const auto& shown : desktop->views()) {
                if (auto* canvas = shown->desktop_window().canvas()) canvas->drop_layer(layer.get());
            }
        }
    }
}

void LayerHosts::show_system_layer(const std::shared_ptr<ui::CompositionLayer>& layer,
                                   const std::shared_ptr<ui::HostLayer>& host) {
    if (!may_host(*host)) return;
    layer->add_system_layer(host);
    std::weak_ptr<std::vector<Hosted>> weak = hosted_;
    host->set_release_handler([weak](const ui::HostLayer& released) {
        auto hosted = weak.lock();
        if (!hosted) return;
        auto found = std::find_if(hosted->begin(), hosted->end(), [&](const Hosted& h) { return h.host == &released; });
        if (found == hosted->end()) return;
        if (found->shown_in) give_back(found->window);
        hosted->erase(found);
    });
    hosted_->push_back({host.get(), host->context_id(), layer.get(), std::nullopt});
    if (layer->place()) place(layer.get(), layer->place());
}

bool LayerHosts::may_host(const ui::HostLayer& host) {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return false;
    auto refused = why_not_hosted(display, host.context_id(), host.context_owner());
    if (refused) {
        LOG_WARN("gtk_desktop::layers", "a layer context that is not the service's own window is not shown",
                 vessa::log::display("context", host.context_id()), vessa::log::display("reason", *refused));
    }
    return !refused;
}

void LayerHosts::place(const ui::CompositionLayer* layer, const std::optional<ui::LayerPlace>& place) {
    auto desktop = desktop_.lock();
    for (auto& hosted : *hosted_) {
        if (hosted.layer != layer) continue;
        auto shown = place && desktop ? desktop->view(place->view) : nullptr;
        Canvas* canvas = shown ? shown->desktop_window().canvas() : nullptr;
        if (hosted.shown_in && (!place || *hosted.shown_in != place->view)) {
            // It leaves the view it was in.
            give_back(hosted.window);
            hosted.shown_in.reset();
        }
        if (canvas == nullptr) continue;
        unsigned long clip = canvas->place_layer(layer, place->rect);
        if (clip == 0 || hosted.shown_in) continue;  // already inside: the clip moved with the layer
        trapped([&](Display* x) {
            XReparentWindow(x, hosted.window, clip, 0, 0);
            XMapWindow(x, hosted.window);
            // Should this process die, the window goes back to the root rather than with ours.
            XAddToSaveSet(x, hosted.window);
        });
        hosted.shown_in = place->view;
    }
}

}  // namespace gtk_desktop
