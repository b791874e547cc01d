// The headless loop and the entry that runs it: start callback, checkpoint, tasks, a channel fed
// from another thread, and quitting.

#include <poll.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "fixture.h"
#include "headless/control.h"
#include "ui/channel.h"
#include "ui/completion.h"

namespace headless {
namespace {

using testing::Headless;

ui::Future<void> drain(ui::Receiver<int> receiver, std::shared_ptr<std::vector<int>> got) {
    while (auto value = co_await receiver.next()) got->push_back(*value);
}

TEST(Loop, AChannelFedFromAnotherThreadWakesTheSleepingLoop) {
    Headless h;
    auto [sender, receiver] = ui::unbounded<int>();
    auto got = std::make_shared<std::vector<int>>();
    h.app->spawn(drain(std::move(receiver), got)).detach();
    h.settle();
    EXPECT_FALSE(h.embedder.executor().has_ready());

    std::thread producer([sender = std::move(sender)] {
        for (int i = 0; i < 100; ++i) (void)sender.send(i);
    });
    ASSERT_TRUE(h.embedder.run_until([&] { return got->size() == 100; }));
    producer.join();
    EXPECT_EQ(got->front(), 0);
    EXPECT_EQ(got->back(), 99);
}

ui::Future<void> quit_when(ui::CompletionSignal signal, std::shared_ptr<ui::Platform> platform) {
    co_await signal;
    if (auto* exit = platform->app_exit()) exit->quit();
}

// The start callback as the window library writes it: make the application and its shell,
// spawn what must run, let ready tasks run, and hand the shell back.
TEST(Loop, TheEntryRunsUntilTheApplicationQuits) {
    int started = 0;
    std::weak_ptr<ui::App> app_seen;
    std::optional<ui::Completion> done;
    headless::run(Settings{}, [&](std::shared_ptr<ui::Platform> platform) {
        auto app = ui::App::create(platform);
        auto shell = std::make_unique<ui::Shell>(app);
        shell->install_platform_fonts();
        done.emplace(ui::Completion::OnDrop::fire);
        app->spawn(quit_when(done->signal(), platform)).detach();
        ++started;
        EXPECT_TRUE(app->checkpoint());
        // A task that fires the completion from inside the loop, on a later turn.
        app->executor().post([&] { done->fire(); });
        app_seen = app;
        return shell;
    });
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(app_seen.expired());  // the loop dropped the shell and with it the application
}

// A start whose tasks ask for a window and let it be made before the shell is handed over: what
// the desktop told meanwhile reaches the application once the shell is there, in order.
TEST(Loop, WhatTheDesktopToldBeforeTheShellWasSetReachesTheApplication) {
    auto recorder = std::make_shared<testing::Recorder>();
    headless::run(Settings{}, [&](std::shared_ptr<ui::Platform> platform) {
        auto app = ui::App::create(platform);
        app->add_observer(recorder);
        ui::WindowConfig config;
        config.size = {640, 400};
        EXPECT_TRUE(platform->request_view(config, "").has_value());
        while (app->executor().has_ready()) EXPECT_TRUE(app->checkpoint());
        EXPECT_TRUE(recorder->heard.empty()) << "nothing reaches an application that has no shell yet";
        app->executor().post([platform] { platform->app_exit()->quit(); });
        return std::make_unique<ui::Shell>(app);
    });
    EXPECT_EQ(recorder->heard, (std::vector<std::string>{"added 1 request 1", "focused 1"}));
}

TEST(Loop, TheHeadlessEmbedderRunsWhereItIsChosenWithTheSettingsOfItsRun) {
    ::setenv("VESSA_EMBEDDER", "headless", 1);
    ::setenv(control::settings_variable, "service menu-bar off device-pixel-ratio 3", 1);
    std::string platform_name;
    bool menu_bar = true;
    double ratio = 0;
    std::uint32_t fence = 0;
    auto ran = ui::run_desktop_embedder({desktop_embedder()}, [&](std::shared_ptr<ui::Platform> platform) {
        platform_name = platform->name();
        menu_bar = platform->menu_bar() != nullptr;
        ratio = platform->request_view({}, "").has_value() ? 0 : -1;
        fence = platform->compositor()->make_layer(false)->context()->create_fence_port();
        auto app = ui::App::create(platform);
        app->executor().post([platform, &ratio] {
            ratio = platform->views().at(0)->metrics().device_pixel_ratio;
            platform->app_exit()->quit();
        });
        return std::make_unique<ui::Shell>(app);
    });
    EXPECT_TRUE(ran.has_value());
    EXPECT_EQ(platform_name, "headless");
    EXPECT_FALSE(menu_bar);
    EXPECT_EQ(ratio, 3);
    EXPECT_NE(fence, 0u) << "a normal run makes fence ports";

    for (const auto& [settings, error] : std::vector<std::pair<std::string, std::string>>{
             {"service menu-bar maybe", "VESSA_HEADLESS_SETTINGS: service: not true or false: \"maybe\""},
             {"fly away", "VESSA_HEADLESS_SETTINGS: not a setting: \"fly\""},
             {"fence-ports", "VESSA_HEADLESS_SETTINGS: fence-ports takes 1 words"}}) {
        ::setenv(control::settings_variable, settings.c_str(), 1);
        bool started = false;
        auto refused = ui::run_desktop_embedder({desktop_embedder()}, [&](std::shared_ptr<ui::Platform>) {
            started = true;
            return std::unique_ptr<ui::Shell>();
        });
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), "the headless desktop's settings: " + error);
        EXPECT_FALSE(started);
    }
    ::unsetenv(control::settings_variable);
    ::unsetenv("VESSA_EMBEDDER");
}

}  // namespace
}  // namespace headless
