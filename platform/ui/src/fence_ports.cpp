// Fence ports made of real Mach ports (platform/mach), for every embedder's layer contexts.

#include <deque>
#include <memory>

#include <mach/mach.h>

#include "ui/fence_ports.h"

namespace ui {

std::function<std::uint32_t()> mach_fence_ports() {
    struct Fences {
        std::deque<mach_port_name_t> kept;
        ~Fences() {
            for (auto name : kept) mach_port_mod_refs(mach_task_self(), name, MACH_PORT_RIGHT_RECEIVE, -1);
        }
    };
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

}  // namespace ui
