// Prompts: Vessa's ShowPrompt becomes a window of the asked size, centred on the screen of the
// program's window, whose input reaches Vessa; the user's close, minimise and restore are
// reported, and a prompt that Vessa hides before its window came is never heard of. vessa-peer
// plays Vessa and draws a confirmation in the prompt; the test acts as the user through the
// control channel.

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <thread>

#include "end_to_end.h"
#include "headless/control.h"

namespace end_to_end {
namespace {

const std::map<std::string, std::string> with_prompt_log{
    {"VESSA_LOG", "warn,vessa_window=debug,vessa_program_window=info,vessa_peer=info"}};

class Prompts : public Served {
protected:
    // Starts vessa-peer playing `scenario` and Notes.app as Vessa launches it; waits until Vessa
    // says `ready`.
    void start(const std::string& scenario, const std::string& ready, std::map<std::string, std::string> more = {}) {
        more.insert(with_prompt_log.begin(), with_prompt_log.end());
        start_served(scenario, ready, more);
    }

    // The user's sign to the confirmation play; then the prompt's view, once Vessa saw it shown.
    std::string prompt_shown() {
        ask({"open", "path", data_folder_ + "/list.txt"});
        EXPECT_TRUE(vessa_->wait_for_err("the prompt is shown prompt=1", limit)) << vessa_->err() << app_->err();
        for (const auto& view : ask({"views"})) {
            auto window = ask({"window", view});
            if (window.size() > 1 && window[1] == "Notes") return view;
        }
        ADD_FAILURE() << "no prompt window on the desktop";
        return "0";
    }
    std::string program_view() {
        for (const auto& view : ask({"views"})) {
            auto window = ask({"window", view});
            if (window.size() > 1 && window[1] == "Shopping list") return view;
        }
        ADD_FAILURE() << "no program window on the desktop";
        return "0";
    }

    // The user closes the program's window; the play then ends the program.
    void close_program_window_and_end() {
        ask({"close", program_view()});
        both_end();
    }

};

double number(const std::string& word) {
    double value = 0;
    std::from_chars(word.data(), word.data() + word.size(), value);
    return value;
}

// The words after `name` in a control answer.
std::string after(const std::vector<std::string>& words, const std::string& name, std::size_t offset = 1) {
    auto at = std::find(words.begin(), words.end(), name);
    return at == words.end() || at + static_cast<std::ptrdiff_t>(offset) >= words.end() ? std::string()
                                                                                          : *(at + static_cast<std::ptrdiff_t>(offset));
}

TEST_F(Prompts, ShowPromptGivesAWindowOfTheAskedSizeCentredOnTheScreenOfTheProgramsWindowAndAShownReport) {
    start("confirmation", "the window is open window=1");
    // A second screen to the right of the first; the program's window stands on it.
    ask({"set-screens", "1", "0", "0", "1440", "900", "0", "25", "1440", "875", "2", "1440", "0", "1920", "1080", "1440",
         "25", "1920", "1055"});
    auto view = prompt_shown();
    auto window = ask({"window", view});
    double left = number(after(window, "frame", 1)), top = number(after(window, "frame", 2));
    double right = number(after(window, "frame", 3)), bottom = number(after(window, "frame", 4));
    EXPECT_EQ(right - left, 400);
    EXPECT_EQ(bottom - top, 160);
    // Centred in the second screen's visible area, below its menu bar.
    EXPECT_EQ(left, 1440 + (1920 - 400) / 2.0);
    EXPECT_EQ(top, 25 + (1055 - 160) / 2.0);
    EXPECT_EQ(after(window, "visible"), "true");
    EXPECT_EQ(after(window, "focused"), "true");
    EXPECT_EQ(after(ask({"metrics", view}), "screen"), "2");

    ask({"key", view, "down", "41", std::to_string(0x10000001bULL)});  // Escape
    ASSERT_TRUE(vessa_->wait_for_err("the prompt is answered prompt=1 choice=Cancel", limit)) << vessa_->err();
    close_program_window_and_end();
    const std::string& served = vessa_end_.err;
    EXPECT_EQ(count(served, "report: Shown(PromptMetrics { physical_size: [800.0, 320.0],"), 1) << served;
    EXPECT_EQ(count(served, "report: Shown("), 1) << served;
    EXPECT_EQ(count(app_end_.err, "a prompt's dialog is shown in the program's app prompt=1 width=800 height=320"), 1)
        << app_end_.err;
}

TEST_F(Prompts, AClickAndAKeyReachVessaWithTheirPositionsAndTheFocus) {
    start("confirmation", "the window is open window=1");
    auto view = prompt_shown();
    // A click beside the buttons: Vessa hears it where it was, in the prompt's physical pixels.
    ask({"pointer", view, "down", "mouse", "10", "5", "device", "1", "buttons", "1"});
    ask({"pointer", view, "up", "mouse", "10", "5", "device", "1"});
    ask({"key", view, "down", "40", std::to_string(0x10000000dULL)});  // Return
    ASSERT_TRUE(vessa_->wait_for_err("the prompt is answered prompt=1 choice=Confirm", limit)) << vessa_->err();
    close_program_window_and_end();

    const std::string& served = vessa_end_.err;
    auto focused = served.find(fmt::format("report: Focus(PromptFocus {{ view: {}, state: Focused", view));
    auto added = served.find("a pointer in a prompt prompt=1 change=Add x=20 y=10");
    auto down = served.find("a pointer in a prompt prompt=1 change=Down { buttons: 1 } x=20 y=10");
    auto up = served.find("a pointer in a prompt prompt=1 change=Up { buttons: 0 } x=20 y=10");
    auto key = served.find("report: Key(PromptKey { event_type: Down");
    auto hidden = served.find("HidePrompt { prompt: 1 }");
    for (auto at : {focused, added, down, up, key, hidden}) ASSERT_NE(at, std::string::npos) << served;
    EXPECT_LT(focused, added);
    EXPECT_LT(added, down);
    EXPECT_LT(down, up);
    EXPECT_LT(up, key);
    EXPECT_LT(key, hidden);
    // Answered, the prompt was hidden by Vessa: its window went without a word.
    EXPECT_EQ(count(served, "report: Closed"), 0) << served;
}

TEST_F(Prompts, TheCloseButtonGivesOneClosed) {
    start("confirmation", "the window is open window=1");
    auto view = prompt_shown();
    ask({"close", view});
    ASSERT_TRUE(vessa_->wait_for_err("the prompt is closed unanswered prompt=1", limit)) << vessa_->err();
    close_program_window_and_end();
    EXPECT_EQ(count(vessa_end_.err, "Prompt { prompt: 1, report: Closed }"), 1) << vessa_end_.err;
}

TEST_F(Prompts, MinimisingAndRestoringThePromptGiveInSightFalseThenTrue) {
    start("confirmation", "the window is open window=1");
    auto view = prompt_shown();
    ask({"minimize", view, "true"});
    ASSERT_TRUE(vessa_->wait_for_err("report: InSight(false)", limit)) << vessa_->err();
    ask({"minimize", view, "false"});
    ASSERT_TRUE(vessa_->wait_for_err("report: InSight(true)", limit)) << vessa_->err();
    ask({"close", view});
    ASSERT_TRUE(vessa_->wait_for_err("the prompt is closed unanswered prompt=1", limit)) << vessa_->err();
    close_program_window_and_end();
    const std::string& served = vessa_end_.err;
    EXPECT_EQ(count(served, "report: InSight("), 2) << served;
    EXPECT_LT(served.find("report: InSight(false)"), served.find("report: InSight(true)"));
}

TEST_F(Prompts, HidePromptBeforeTheWindowArrivesSendsNothingAndTheWindowGoesAtOnce) {
    start("prompt-hidden-early", "the prompt is hidden before its window came prompt=1",
          {{"VESSA_HEADLESS_SETTINGS", "add-requested-views off"}});
    auto requests = ask({"view-requests"});
    ASSERT_EQ(requests.size(), 5u);  // one request: REQUEST TITLE WIDTH HEIGHT INITIAL-DATA
    EXPECT_EQ(requests[1], "Notes");
    EXPECT_EQ(number(requests[2]), 300);
    EXPECT_EQ(number(requests[3]), 120);
    auto view = ask({"add-requested-view", requests[0]});
    ASSERT_EQ(view.size(), 1u);
    // Closed the moment it came.
    for (int tries = 0; tries < 1000 && !ask({"views"}).empty(); ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(ask({"views"}).empty());
    ask({"open", "path", data_folder_ + "/after.txt"});
    both_end();
    const std::string& served = vessa_end_.err;
    EXPECT_EQ(count(served, "nothing was heard of the hidden prompt prompt=1"), 1) << served;
    EXPECT_EQ(count(served, "message=Prompt {"), 0) << served;
    EXPECT_EQ(count(app_end_.err, "a prompt's dialog is shown"), 0) << app_end_.err;
}

}  // namespace
}  // namespace end_to_end
