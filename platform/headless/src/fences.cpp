/*
 * Hands out Mach ports as fences: each call gives up the receive right of the port before, then
 * makes a new port with a send right and returns its name.
 */
#include "fences.h"

#include <mach/mach.h>

#include <memory>

namespace headless {

std::function<std::uint32_t()> mach_fence_ports() {
    struct Last {
        mach_port_t port = MACH_PORT_NULL;
        ~Last() {
            if (port != MACH_PORT_NULL) mach_port_mod_refs(mach_task_self(), port, MACH_PORT_RIGHT_RECEIVE, -1);
        }
    };
    // Copies of the returned function share one port, released with the last copy.
    auto last = std::make_shared<Last>();
    return [last]() -> std::uint32_t {
        if (last->port != MACH_PORT_NULL) {
            mach_port_mod_refs(mach_task_self(), last->port, MACH_PORT_RIGHT_RECEIVE, -1);
            last->port = MACH_PORT_NULL;
        }
        mach_port_options_t options{};
        options.flags = MPO_INSERT_SEND_RIGHT;
        mach_port_t port = MACH_PORT_NULL;
        if (mach_port_construct(mach_task_self(), &options, 0, &port) != KERN_SUCCESS) return 0;
        last->port = port;
        return port;
    };
}

}  // namespace headless
