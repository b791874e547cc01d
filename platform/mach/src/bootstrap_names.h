#pragma once

// The registrations of this process in the bootstrap namespace, as the port calls end them.

#include <memory>
#include <vector>

#include "task.h"

namespace mach {

// Takes the registrations of the queues whose sending ends are `senders` (and those whose thread
// has ended) out of the task. Called with the task's lock held.
std::vector<std::unique_ptr<Registration>> take_registrations(Task& task, const std::vector<ino_t>& senders);

// Removes their names from the namespace and waits for their threads. Called without the lock.
void end_registrations(std::vector<std::unique_ptr<Registration>> registrations);

}  // namespace mach
