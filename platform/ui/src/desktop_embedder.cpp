/*
 * Chooses a desktop embedder from a list and runs it. An environment variable can name one;
 * otherwise the first that can run is taken, and failure comes back as text listing the names on
 * offer.
 */
#include "ui/desktop_embedder.h"

#include <cstdlib>

#include "debug_text.h"

namespace ui {
namespace {

std::string names_of(const std::vector<DesktopEmbedder>& embedders) {
    std::string names;
    for (const auto& embedder : embedders) {
        if (!names.empty()) names += ", ";
        names += vessa::quoted(embedder.name);
    }
    return names;
}

}  // namespace

// The result points into `embedders`, so that vector must outlive it unchanged.
tl::expected<const DesktopEmbedder*, std::string> choose_desktop_embedder(const std::vector<DesktopEmbedder>& embedders) {
    const char* chosen = std::getenv(embedder_variable);
    std::string_view name = chosen == nullptr ? "" : chosen;
    // An empty variable counts as unset. A named embedder is returned without asking available(),
    // and an unknown name is an error, not a fallback.
    if (!name.empty()) {
        for (const auto& embedder : embedders) {
            if (embedder.name == name) return &embedder;
        }
        return tl::unexpected(std::string(embedder_variable) + " names no desktop embedder of this build: " +
                              vessa::quoted(name) + " (it has " + names_of(embedders) + ")");
    }
    for (const auto& embedder : embedders) {
        // An embedder without an availability check counts as able to run.
        if (!embedder.available || embedder.available()) return &embedder;
    }
    return tl::unexpected("no desktop embedder of this build can run here (it has " + names_of(embedders) + ")");
}

tl::expected<void, std::string> run_desktop_embedder(const std::vector<DesktopEmbedder>& embedders,
                                                     const StartCallback& start) {
    auto chosen = choose_desktop_embedder(embedders);
    if (!chosen) return tl::unexpected(chosen.error());
    return (*chosen)->run(start);
}

}  // namespace ui
