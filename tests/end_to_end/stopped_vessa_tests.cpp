// A Vessa that is stopped for a while (SIGSTOP, then SIGCONT): the program apps launched meanwhile
// find it all the same, since its name answers without it, and are welcomed once it goes on.

#include <signal.h>

#include <filesystem>
#include <thread>

#include "end_to_end.h"

namespace end_to_end {
namespace {

TEST_F(EndToEnd, AppsLaunchedWhileVessaIsStoppedAreWelcomedOnceItGoesOn) {
    // Were a user launch not to find the stopped Vessa, it would start this one, which would log.
    auto never_written = folder_.path() / "second vessa.log";
    program_app(vessa_app("serve").string());
    auto vessa = start_vessa({});
    vessa->signal(SIGSTOP);
    auto by_user = start_app({}, {{"VESSA_PEER_LOG", never_written.string()}});
    // Each app's headless desktop has a control channel of its own.
    auto by_vessa = start_app({"--launched-by-vessa"}, {{"VESSA_HEADLESS_CONTROL", control_ + "-by-vessa"}});
    std::this_thread::sleep_for(std::chrono::seconds(10));
    vessa->signal(SIGCONT);

    const std::string welcomed = "Vessa welcomed the program's app name=Notes";
    EXPECT_TRUE(by_user->wait_for_err(welcomed, limit)) << by_user->err();
    EXPECT_TRUE(by_vessa->wait_for_err(welcomed, limit)) << by_vessa->err();
    vessa->signal(SIGTERM);
    auto served = finish(*vessa);
    auto user_ended = finish(*by_user);
    auto vessa_ended = finish(*by_vessa);

    EXPECT_EQ(user_ended.status, 0);
    EXPECT_EQ(vessa_ended.status, 0);
    EXPECT_EQ(count(user_ended.err, "launcher=User"), 1) << user_ended.err;
    EXPECT_EQ(count(vessa_ended.err, "launcher=Vessa"), 1) << vessa_ended.err;
    for (const auto* log : {&user_ended.err, &vessa_ended.err}) {
        EXPECT_EQ(count(*log, welcomed), 1) << *log;
        EXPECT_EQ(count(*log, "no Vessa"), 0) << *log;
        EXPECT_EQ(count(*log, end_line("Vessa is gone")), 1) << *log;
    }
    // No second system app was started.
    EXPECT_EQ(count(user_ended.err, "starting one"), 0) << user_ended.err;
    EXPECT_FALSE(std::filesystem::exists(never_written));
    EXPECT_EQ(count(served.err, "a program's app says hello"), 2) << served.err;
}

}  // namespace
}  // namespace end_to_end
