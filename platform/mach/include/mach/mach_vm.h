#pragma once

// Task memory: what a received message's out-of-line regions are given back with.

#include <stdint.h>

#include <mach/kern_return.h>
#include <mach/port.h>

typedef uint64_t mach_vm_address_t;
typedef uint64_t mach_vm_size_t;
typedef mach_port_t vm_map_t;

#ifdef __cplusplus
extern "C" {
#endif

kern_return_t mach_vm_deallocate(vm_map_t target, mach_vm_address_t address, mach_vm_size_t size);

#ifdef __cplusplus
}
#endif
