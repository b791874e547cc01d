#pragma once

#include <memory>

#include "launcher.h"
#include "os/bundle_info.h"
#include "ui/app.h"

namespace vessa_window {

// The start-up wiring, called once on the main thread from inside the event loop's start
// callback: everything that serves the program, the connection thread, and last the dispatcher's
// serving task.
void start(ui::App& app, const BundleInfo& bundle_info, Launcher launcher);

}  // namespace vessa_window
