#include "finding_vessa.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app_bundles.h"
#include "os/starting_vessa.h"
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

}  // namespace
}  // namespace vessa_window
