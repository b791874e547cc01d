// Choosing the desktop embedder by VESSA_EMBEDDER among those a program lists.

#include "ui/desktop_embedder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace ui {
namespace {

// Embedders that only note which of them ran.
std::vector<DesktopEmbedder> listed(std::vector<std::string>& ran, bool desktop_available) {
    // The closures keep a reference to ran, so the vector must outlive the embedders made here.
    // The name is copied into each of them.
    auto embedder = [&ran](std::string name, bool available) {
        return DesktopEmbedder{name, [available] { return available; },
                               [&ran, name](const StartCallback&) -> tl::expected<void, std::string> {
                                   ran.push_back(name);
                                   return {};
                               }};
    };
    // The order matters: without a name the first available one is to run, so headless, which can
    // always run, is the fallback behind gtk.
    return {embedder("gtk", desktop_available), embedder("headless", true)};
}

TEST(DesktopEmbedder, TheNamedOneRunsOrByDefaultTheFirstThatCan) {
    struct Case {
        const char* variable;  // nullptr: unset
        bool desktop_available;
        std::string ran;  // empty: none
        std::string error;
    };
    // An empty variable counts as unset. A name that is not listed is an error and does not fall
    // back to another embedder.
    const Case cases[] = {
        {nullptr, true, "gtk", ""},
        {nullptr, false, "headless", ""},
        {"", false, "headless", ""},
        {"headless", true, "headless", ""},
        {"gtk", false, "gtk", ""},  // named: it is asked to run even where it may fail
        {"wayland", true, "",
         "VESSA_EMBEDDER names no desktop embedder of this build: \"wayland\" (it has \"gtk\", \"headless\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable ? c.variable : "unset");
        // The environment belongs to the whole process, so each case sets or clears the variable
        // itself and does not inherit the value of the case before.
        if (c.variable) {
            ::setenv(embedder_variable, c.variable, 1);
        } else {
            ::unsetenv(embedder_variable);
        }
        std::vector<std::string> ran;
        auto embedders = listed(ran, c.desktop_available);
        // These embedders ignore the start callback, so it may return null.
        auto result = run_desktop_embedder(embedders, [](std::shared_ptr<Platform>) { return nullptr; });
        // An empty name stands for no run at all, not for an embedder with an empty name.
        EXPECT_EQ(ran, c.ran.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.ran});
        EXPECT_EQ(result.has_value(), c.error.empty());
        if (!result) {
            EXPECT_EQ(result.error(), c.error);
        }
    }
    ::unsetenv(embedder_variable);
    std::vector<std::string> ran;
    // Only gtk is listed and it is unavailable, so with the variable unset there is nothing to
    // fall back on.
    auto none = run_desktop_embedder({listed(ran, false)[0]}, [](std::shared_ptr<Platform>) { return nullptr; });
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error(), "no desktop embedder of this build can run here (it has \"gtk\")");
}

}  // namespace
}  // namespace ui
