// The test as the user of a running window process, through the headless desktop's control
// channel, from this process.

#include "end_to_end.h"
#include "headless/control.h"

namespace end_to_end {
namespace {

using headless::control::Answer;

TEST_F(EndToEnd, TheUserReadsTheDesktopAndQuitsTheAppThroughTheControlChannel) {
    program_app("/nonexistent/Vessa.app");
    auto vessa = start_vessa({"--scenario", "hold"});
    auto app = start_app({"--launched-by-vessa"});
    // Vessa's process, as the kernel names the sender of the welcome.
    ASSERT_TRUE(app->wait_for_err("Vessa welcomed the program's app name=Notes vessa_pid=" + std::to_string(vessa->pid()) + "\n",
                                  limit))
        << app->err();

    auto user = headless::control::Client::connect(control_);
    ASSERT_TRUE(user) << user.error();
    auto ask = [&](std::vector<std::string> words) {
        auto answer = user->request(words);
        EXPECT_TRUE(answer) << answer.error();
        return answer.value_or(Answer{});
    };
    // No window yet, no menu bar, not quitting; nonsense is refused and changes nothing.
    EXPECT_TRUE(ask({"views"}).ok);
    EXPECT_TRUE(ask({"views"}).words.empty());
    EXPECT_EQ(ask({"menu-bar"}).words, std::vector<std::string>{"none"});
    EXPECT_EQ(ask({"fly", "away"}).ok, false);
    EXPECT_EQ(ask({"close", "1"}).words, std::vector<std::string>{"no view 1"});
    EXPECT_EQ(ask({"quit-called"}).words, std::vector<std::string>{"false"});

    EXPECT_TRUE(ask({"quit"}).ok);
    auto ended = finish(*app);
    EXPECT_EQ(ended.status, 0) << ended.err;
    auto served = finish(*vessa);
    EXPECT_EQ(served.status, 0) << served.err;
    EXPECT_EQ(count(served.err, "the program's app went away session=1"), 1) << served.err;
}

}  // namespace
}  // namespace end_to_end
