#pragma once

// The bootstrap namespace: services registered under names, found by look-up.
//
// The namespace is a folder of the user's own (mode 0700, owner checked): VESSA_BOOTSTRAP_DIR when
// that is set, else "vessa-bootstrap" in XDG_RUNTIME_DIR, else "vessa-bootstrap-<uid>" in the
// temporary folder. A look-up talks only to a service of the same user, and a service hands its
// port only to look-ups of the same user.

#include <mach/kern_return.h>
#include <mach/port.h>

#define BOOTSTRAP_SUCCESS 0
#define BOOTSTRAP_NOT_PRIVILEGED 1100
#define BOOTSTRAP_NAME_IN_USE 1101
#define BOOTSTRAP_UNKNOWN_SERVICE 1102
#define BOOTSTRAP_SERVICE_ACTIVE 1103
#define BOOTSTRAP_BAD_COUNT 1104
#define BOOTSTRAP_NO_MEMORY 1105

#ifdef __cplusplus
extern "C" {
#endif

// The port through which a task reaches the namespace.
extern mach_port_t bootstrap_port;

// A new user reference of a send right to the port registered under `service_name`. A name is
// answered by a keeper process of its own, whether or not the service that registered it runs;
// BOOTSTRAP_UNKNOWN_SERVICE when nothing serves the name, KERN_OPERATION_TIMED_OUT when its keeper
// did not answer within a short wait (a starved machine), never a wait without end.
kern_return_t bootstrap_look_up(mach_port_t bp, const char* service_name, mach_port_t* sp);

// Registers a copy of the send right `sp` under `service_name` for as long as this process runs
// and the port lives; the caller keeps its own reference. A name that a live service holds is
// BOOTSTRAP_NAME_IN_USE; one left behind by a service that is gone is taken over.
kern_return_t bootstrap_register(mach_port_t bp, const char* service_name, mach_port_t sp);

#ifdef __cplusplus
}
#endif
