#include "finding_vessa.h"

#include <gtest/gtest.h>
#include <servers/bootstrap.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app_bundles.h"
#include "os/starting_vessa.h"
#include "to_window.h"
#include "window_process_harness.h"

namespace vessa_window {
namespace {

class FindingVessa : public testing::WindowProcessHarness {
protected:
    // The connection thread's body, run here, with pauses that only count; its events.
    std::vector<Event> serve(Launcher launcher, std::string app) {
        auto own_port = vessa_window_messages::ReceiveRight::create();
        auto [sender, receiver] = ui::unbounded<Event>();
        finding_vessa::serve({.bootstrap_name = bootstrap_name(),
                              .app = std::move(app),
                              .resize_waits = waits_,
                              .events = std::move(sender),
                              .own_port = *std::move(own_port),
                              .launcher = launcher,
                              .pause = [this](std::chrono::milliseconds pause) {
                                  ++pauses_;
                                  EXPECT_EQ(pause, std::chrono::milliseconds(100));
                              }});
        std::vector<Event> events;
        while (auto event = receiver.try_next()) events.push_back(*std::move(event));
        return events;
    }

    // A Vessa app that notes each start in a file.
    std::string noting_app() {
        std::string app = folder_ + "/vessa";
        std::ofstream(app) << "#!/bin/sh\necho \"$@\" >> '" << folder_ << "/starts'\n";
        std::filesystem::permissions(app, std::filesystem::perms::owner_all);
        return app;
    }

    std::shared_ptr<ResizeWaits> waits_ = std::make_shared<ResizeWaits>();
    int pauses_ = 0;
};

TEST_F(FindingVessa, ALaunchByVessaStartsNothingWhenNoVessaAnswers) {
    auto events = serve(Launcher::Vessa, noting_app());
    ASSERT_EQ(events.size(), 1u);
    auto& ended = std::get<event::Ended>(events[0]);
    EXPECT_EQ(ended.reason.rfind("no Vessa: bootstrap_look_up: 0x", 0), 0u) << ended.reason;
    EXPECT_EQ(pauses_, 0);
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/starts"));
    EXPECT_FALSE(waits_->awaits(1));
}

TEST_F(FindingVessa, AVessaThatNeverRegistersIsLookedUpSixHundredTimes) {
    auto events = serve(Launcher::User, "/bin/true");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<event::Ended>(events[0]).reason, "no Vessa: the Vessa started at /bin/true never answered");
    EXPECT_EQ(pauses_, finding_vessa::look_ups_after_start);
    EXPECT_EQ(pauses_, 599);
}

TEST_F(FindingVessa, AVessaThatCannotStartEndsAtOnce) {
    auto events = serve(Launcher::User, folder_ + "/missing");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<event::Ended>(events[0]).reason,
              "no Vessa: could not start " + folder_ + "/missing: No such file or directory");
    EXPECT_EQ(pauses_, 0);
}

// Vessa's app as an executable or as a bundle: either way it starts hidden, told that the launcher
// is closed, in a session of its own (a Ctrl-C in the app's terminal does not reach it) and not as
// a child of the app (which would never reap it). The script reports through a FIFO, so reading it
// waits for the real start.
TEST_F(FindingVessa, StartsAnExecutableOrABundleHiddenWithTheLauncherClosedAndDetached) {
    std::string fifo = folder_ + "/report";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string script = folder_ + "/report.sh";
    std::ofstream(script) << "#!/bin/sh\n"
                             "said=\"$# $1\"\n"
                             "streams=\"$(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/1) $(readlink /proc/$$/fd/2)\"\n"
                             "set -- $(cat /proc/$$/stat)\n"
                             "echo \"$said $streams $1 $4 $5 $6\" > '" << fifo << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    auto bundle = vessa_testing::make_app_bundle(folder_, "Vessa", script, {});

    for (const std::string& app : {script, bundle.string(), bundle.string() + "/"}) {
        ASSERT_TRUE(starting_vessa::start_vessa_hidden(app).has_value()) << app;
        std::ifstream in(fifo);
        std::string count, argument, in_stream, out_stream, err_stream;
        pid_t pid = 0, parent = 0, group = -1, session = -1;
        in >> count >> argument >> in_stream >> out_stream >> err_stream >> pid >> parent >> group >> session;
        EXPECT_EQ(count + " " + argument, "1 --launcher-closed") << app;
        EXPECT_EQ(in_stream + " " + out_stream + " " + err_stream, "/dev/null /dev/null /dev/null") << app;
        EXPECT_NE(parent, getpid()) << app;
        EXPECT_NE(session, getsid(0)) << app;
        EXPECT_NE(group, getpgrp()) << app;
    }
}

// While the backlog for the main thread is full the connection thread stops receiving: Vessa's
// further messages wait in the port until its queue is full too, and none is lost; each reaches
// the main thread in order once it catches up.
TEST_F(FindingVessa, AFullBacklogStopsTheReceivingAndNothingIsDropped) {
    namespace messages = vessa_window_messages;
    auto vessa = messages::ReceiveRight::create().value();
    auto vessa_send = vessa.make_send().value();
    ASSERT_EQ(bootstrap_register(bootstrap_port, bootstrap_name().c_str(), vessa_send.name()), BOOTSTRAP_SUCCESS);
    auto own_port = messages::ReceiveRight::create().value();
    auto to_app = own_port.make_send().value();
    ASSERT_TRUE(own_port.notify_when_no_senders());
    auto channel = ui::bounded<Event>({.count = 2, .bytes = 1 << 20});
    auto& events = channel.second;
    std::thread connection([&, sender = std::move(channel.first), port = std::move(own_port)]() mutable {
        finding_vessa::serve({.bootstrap_name = bootstrap_name(),
                              .app = "/nonexistent",
                              .resize_waits = waits_,
                              .events = std::move(sender),
                              .own_port = std::move(port),
                              .launcher = Launcher::Vessa,
                              .pause = [](std::chrono::milliseconds) {}});
    });
    // However the test goes, the thread ends: Vessa lets go of the port and the main thread goes.
    struct Ending {
        std::thread& connection;
        messages::SendRight& to_app;
        ui::Receiver<Event>& events;
        ~Ending() {
            to_app = messages::SendRight::adopt(MACH_PORT_NULL);
            events.close();
            connection.join();
        }
    } ending{connection, to_app, events};

    // Vessa sends until the app's port is full; a thread that kept receiving would never let it fill.
    constexpr std::uint64_t most = 5000;
    std::uint64_t sent = 0;
    for (; sent < most; ++sent) {
        auto bytes = messages::encode(messages::ToWindow(messages::to_window::OpenWindow{.window = sent}));
        ASSERT_TRUE(bytes);
        auto taken = to_app.send(protocol_version, *bytes, {});
        if (!taken) {
            EXPECT_EQ(taken.error().text, "mach_msg send: 0x10000004");
            break;
        }
    }
    ASSERT_LT(sent, most) << "the port never filled: the connection thread went on receiving";

    std::vector<std::uint64_t> windows;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (windows.size() < sent && std::chrono::steady_clock::now() < give_up) {
        auto event = events.try_next();
        if (!event) {
            std::this_thread::yield();
            continue;
        }
        if (auto* received = std::get_if<event::Received>(&*event)) {
            windows.push_back(std::get<messages::to_window::OpenWindow>(received->message).window);
        }
    }
    ASSERT_EQ(windows.size(), sent);
    for (std::uint64_t i = 0; i < sent; ++i) ASSERT_EQ(windows[i], i);
}

}  // namespace
}  // namespace vessa_window
