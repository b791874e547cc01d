// Program windows take input: pointers reach Vessa in pixels, keys get Vessa's reply, the text
// input round-trips through Vessa's text field (the input method composing before it commits),
// and the cursor follows what Vessa asks. vessa-peer plays Vessa with a text field per window;
// the test acts as the user through the control channel.

#include <algorithm>
#include <thread>

#include "end_to_end.h"
#include "headless/control.h"

namespace end_to_end {
namespace {

using Words = std::vector<std::string>;

class Input : public EndToEnd {
protected:
    void SetUp() override { start("input"); }

    // Vessa plays `scenario`; the desktop shows its standard Edit menu until the app sets one.
    void start(const std::string& scenario) {
        program_app("/nonexistent/Vessa.app");
        vessa_ = start_vessa({"--scenario", scenario});
        app_ = start_app({"--launched-by-vessa"}, {{headless::control::settings_variable, "standard-menu-bar on"},
                                                   {"VESSA_LOG", "warn,vessa_window=info,vessa_program_window::state::shown_view=trace"}});
        ASSERT_TRUE(vessa_->wait_for_err("the window takes input", limit)) << vessa_->err() << app_->err();
        auto user = headless::control::Client::connect(control_);
        ASSERT_TRUE(user) << user.error();
        user_.emplace(*std::move(user));
        auto views = ask({"views"});
        ASSERT_EQ(views.size(), 1u);
        view_ = views[0];
    }

    void TearDown() override {
        if (!user_) return;
        ask({"close", view_});  // Vessa closes the window, then ends the program
        auto app = finish(*app_);
        auto vessa = finish(*vessa_);
        EXPECT_EQ(app.status, 0) << app.err;
        EXPECT_EQ(vessa.status, 0) << vessa.err;
    }

    Words ask(const Words& words) {
        auto answer = request(user_, words);
        EXPECT_TRUE(answer) << answer.error();
        EXPECT_TRUE(answer && answer->ok) << headless::control::line_of(words) << ": "
                                          << (answer && !answer->words.empty() ? answer->words[0] : "");
        return answer ? answer->words : Words{};
    }

    // The words after `name` in an answer.
    static Words field(const Words& answer, const std::string& name, std::size_t count) {
        auto at = std::find(answer.begin(), answer.end(), name);
        if (at == answer.end() || static_cast<std::size_t>(answer.end() - at) <= count) return {};
        return Words(at + 1, at + 1 + static_cast<long>(count));
    }

    // Asks `words` until `holds` takes the answer (what Vessa says comes on its own time).
    Words until(const Words& words, const std::function<bool(const Words&)>& holds) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        Words answer;
        while (std::chrono::steady_clock::now() < deadline) {
            answer = ask(words);
            if (holds(answer)) return answer;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << headless::control::line_of(words) << " never held: " << headless::control::line_of(answer);
        return answer;
    }

    // Waits until the window has carried out `count` of Vessa's editing states: the next edit
    // starts from what Vessa's field holds.
    void editing_states_carried_out(int count) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (end_to_end::count(app_->err(), "call=TextInput(SetEditingState") < count &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_GE(end_to_end::count(app_->err(), "call=TextInput(SetEditingState"), count) << app_->err();
    }

    // The platform's text input once it holds `value` (TEXT BASE EXTENT COMPOSING-START COMPOSING-END).
    Words text_input_holding(const Words& value) {
        return until({"text-input"}, [&](const Words& a) { return field(a, "value", 5) == value; });
    }

    std::unique_ptr<vessa_testing::Running> vessa_;
    std::unique_ptr<vessa_testing::Running> app_;
    std::optional<headless::control::Client> user_;
    std::string view_;
};

TEST_F(Input, APointerAtRatioTwoReachesVessaInPixelsAfterItsDeviceIsAdded) {
    EXPECT_EQ(field(ask({"metrics", view_}), "device-pixel-ratio", 1), Words{"2"});
    ask({"pointer", view_, "enter", "mouse", "10.5", "20", "device", "7"});
    ask({"pointer", view_, "hover", "mouse", "10.5", "20", "device", "7"});
    const std::string add = "a pointer in a window window=1 change=Add device=7 x=21 y=40";
    const std::string hover = "a pointer in a window window=1 change=Hover device=7 x=21 y=40";
    ASSERT_TRUE(vessa_->wait_for_err(hover, limit)) << vessa_->err();
    auto log = vessa_->err();
    ASSERT_NE(log.find(add), std::string::npos) << log;
    EXPECT_LT(log.find(add), log.find(hover));
    EXPECT_EQ(count(log, add), 1);
}

TEST_F(Input, VessasEditingStateShowsInThePlatformsTextInputWithTheCaretWhereItAsked) {
    auto input = text_input_holding({"Milk", "4", "4", "-1", "-1"});
    EXPECT_EQ(field(input, "attached", 1), Words{"true"});
    EXPECT_EQ(field(input, "shown", 1), Words{"true"});
    EXPECT_EQ(field(input, "view", 1), Words{view_});
    // Vessa asked for (20, 40, 2, 30) in pixels; the window shows 2 pixels a point.
    input = until({"text-input"}, [&](const Words& a) { return field(a, "caret", 4) == Words{"10", "20", "1", "15"}; });
    EXPECT_EQ(field(input, "caret", 4), (Words{"10", "20", "1", "15"}));
}

TEST_F(Input, AComposedAndCommittedLetterReachesVessasFieldOnce) {
    // Vessa's field: empty at opening, then the word.
    editing_states_carried_out(2);
    text_input_holding({"Milk", "4", "4", "-1", "-1"});
    // A dead key: the input method composes an accent, shown with its range before it is committed.
    ask({"input-method-key", view_, "down", "458760", "101", "compose", "´", "modifiers", "alt"});
    text_input_holding({"Milk´", "5", "5", "4", "5"});
    editing_states_carried_out(3);  // Vessa's field holds the accent, still composing
    ask({"key", view_, "up", "458760", "101"});
    // The letter after it commits the accented letter in the accent's place.
    ask({"input-method-key", view_, "down", "458760", "101", "commit", "é"});
    ask({"key", view_, "up", "458760", "101"});
    text_input_holding({"Milké", "5", "5", "-1", "-1"});
    editing_states_carried_out(4);
    // The keys went to the input method, never to the canvas: Vessa heard no key event for them.
    auto log = vessa_->err();
    EXPECT_EQ(count(log, "KeyEvent"), 0) << log;
    // Typing goes on from what Vessa's field holds.
    ask({"type", "s"});
    text_input_holding({"Milkés", "6", "6", "-1", "-1"});
}

TEST_F(Input, TheCursorChangesAsVessaAsksOverItsLink) {
    // Vessa's link lies at 40 to 280 by 40 to 88 pixels: 20 to 140 by 20 to 44 points.
    ask({"pointer", view_, "enter", "mouse", "60", "30", "device", "1"});
    until({"window", view_}, [&](const Words& w) { return field(w, "cursors", 3) == Words{"1", "1", "click"}; });
    ask({"pointer", view_, "hover", "mouse", "300", "200", "device", "1"});
    until({"window", view_}, [&](const Words& w) { return field(w, "cursors", 3) == Words{"1", "1", "basic"}; });
}

TEST_F(Input, AKeyLeftByVessaGoesToTheMenuBarAndChoosesItsItem) {
    ask({"key", view_, "down", "458979", "8589934854"});  // the command key
    ask({"key", view_, "down", "458758", "99", "character", "c", "modifiers", "meta"});
    // Vessa left the shortcut: the Edit menu's Copy took it and the canvas told Vessa to copy.
    ASSERT_TRUE(vessa_->wait_for_err("report: Copy }", limit)) << vessa_->err();
    EXPECT_EQ(ask({"provided-actions"}), Words{"Copy"});
    auto log = vessa_->err();
    EXPECT_NE(log.find("KeyReplied { key: 0, handled: true }"), std::string::npos) << log;
    EXPECT_NE(log.find("KeyReplied { key: 1, handled: false }"), std::string::npos) << log;
}

TEST_F(Input, TheMenusEditingItemsReachVessaAsReports) {
    for (const char* item : {"9004", "9003", "9005", "9006"}) ask({"choose-menu-item", item});
    for (const char* report : {"report: Copy }", "report: Cut }", "report: Paste }", "report: Edit(SelectAll) }"}) {
        ASSERT_TRUE(vessa_->wait_for_err(report, limit)) << report << "\n" << vessa_->err();
    }
    EXPECT_EQ(ask({"provided-actions"}), (Words{"Copy", "Cut", "Paste", "SelectAll"}));
}

class InputWithKeysHandled : public Input {
protected:
    void SetUp() override { start("input-keys-handled"); }
};

TEST_F(InputWithKeysHandled, AKeyThatVessaHandlesNeverReachesTheMenuBar) {
    ask({"key", view_, "down", "458979", "8589934854"});
    ask({"key", view_, "down", "458758", "99", "character", "c", "modifiers", "meta"});
    ASSERT_TRUE(vessa_->wait_for_err("KeyReplied { key: 1, handled: true }", limit)) << vessa_->err();
    ask({"key", view_, "up", "458758", "99"});
    ASSERT_TRUE(vessa_->wait_for_err("KeyReplied { key: 2, handled: true }", limit)) << vessa_->err();
    EXPECT_EQ(ask({"provided-actions"}), Words{});
    EXPECT_EQ(count(vessa_->err(), "report: Copy"), 0);
}

class InputWithKeysLeft : public Input {
protected:
    void SetUp() override { start("input-keys-left"); }
};

TEST_F(InputWithKeysLeft, AKeyUpIsNeverOfferedToTheMenuBar) {
    ask({"key", view_, "down", "458979", "8589934854"});
    ask({"key", view_, "down", "458758", "99", "character", "c", "modifiers", "meta"});
    ask({"key", view_, "up", "458758", "99", "modifiers", "meta"});
    ask({"key", view_, "up", "458979", "8589934854"});
    ASSERT_TRUE(vessa_->wait_for_err("KeyReplied { key: 3, handled: false }", limit)) << vessa_->err();
    // Every key was left, but only the down of C is a shortcut of the menu bar's: the ups never go there.
    ASSERT_TRUE(vessa_->wait_for_err("report: Copy }", limit)) << vessa_->err();
    EXPECT_EQ(ask({"provided-actions"}), Words{"Copy"});
    EXPECT_EQ(count(vessa_->err(), "report: Copy }"), 1);
}

TEST_F(Input, KeysAreRepliedByVessasRuleAndAKeyUpIsAlwaysTheCanvasAlone) {
    ask({"key", view_, "down", "458772", "113", "character", "q"});
    ask({"key", view_, "up", "458772", "113"});
    ask({"key", view_, "down", "458979", "8589934854"});  // the command key
    ask({"key", view_, "down", "458772", "113", "character", "q", "modifiers", "meta"});
    ASSERT_TRUE(vessa_->wait_for_err("KeyReplied { key: 3, handled: false }", limit)) << vessa_->err();
    auto log = vessa_->err();
    EXPECT_NE(log.find("KeyReplied { key: 0, handled: true }"), std::string::npos) << log;
    EXPECT_NE(log.find("KeyReplied { key: 2, handled: true }"), std::string::npos) << log;
}

}  // namespace
}  // namespace end_to_end
