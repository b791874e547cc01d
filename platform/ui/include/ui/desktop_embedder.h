#pragma once

// Choosing the desktop embedder that runs the application: the one VESSA_EMBEDDER names, or by
// default the first that can run in this session. The embedders themselves (headless, a desktop
// one) sit beside each other; only the program that links them lists them, so none of them
// depends on another.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "ui/platform.h"
#include "ui/shell.h"

namespace ui {

inline constexpr const char* embedder_variable = "VESSA_EMBEDDER";

// Called once inside the embedder's loop with its platform; returns the shell that the loop then
// serves until the application quits.
using StartCallback = std::function<std::unique_ptr<Shell>(std::shared_ptr<Platform>)>;

struct DesktopEmbedder {
    // The name VESSA_EMBEDDER gives it ("headless", "gtk").
    std::string name;
    // Whether it can run in this session (a desktop one needs a display); asked only when
    // VESSA_EMBEDDER names none.
    std::function<bool()> available;
    // Runs its loop with `start` until the application quits; an error, with nothing run, when it
    // cannot start at all.
    std::function<tl::expected<void, std::string>(const StartCallback& start)> run;
};

// The embedder that VESSA_EMBEDDER names among `embedders`, or, when it is unset or empty, the
// first that is available. Errors: "VESSA_EMBEDDER names no desktop embedder of this build: NAME
// (it has "a", "b")", or "no desktop embedder of this build can run here (it has ...)".
tl::expected<const DesktopEmbedder*, std::string> choose_desktop_embedder(const std::vector<DesktopEmbedder>& embedders);

// Chooses as above and runs the chosen one; its error, or the choice's, with nothing run.
tl::expected<void, std::string> run_desktop_embedder(const std::vector<DesktopEmbedder>& embedders,
                                                     const StartCallback& start);

}  // namespace ui
