// A window process under floods: Vessa sending 10,000 calls at once (view calls, key replies for
// keys never sent, calls for windows that never were), Vessa that stops answering the fences of a
// live resize, and a user who floods the window with input while Vessa is stopped. The window
// process carries out what it can, drops what names nothing, never blocks on Vessa, leaves no
// descriptor or thread behind, and ends in order afterwards.

#include <signal.h>

#include <thread>

#include "end_to_end.h"

namespace end_to_end {
namespace {

using Words = std::vector<std::string>;

// The desktop's standard Edit menu until the app sets one: a shortcut that Vessa leaves reaches it.
const std::map<std::string, std::string> flood_settings{
    {headless::control::settings_variable, "standard-menu-bar on"},
    {"VESSA_LOG", "warn,vessa_window=debug,vessa_program_window=info,vessa_peer=info"}};

class Flooded : public Served {
protected:
    std::string only_view() {
        auto views = ask({"views"});
        EXPECT_EQ(views.size(), 1u);
        return views.empty() ? "0" : views[0];
    }
    std::string title_of(const std::string& view) {
        auto window = ask({"window", view});
        return window.size() < 2 ? "" : window[1];
    }
    // The user opens a file: the play's sign to go on.
    void sign() { ask({"open", "path", "/tmp/sign.txt"}); }

    // Starts the play, and floods on the user's sign; returns once the flood is carried out.
    void flood(const std::string& scenario) {
        start_served(scenario, "ready for the flood", flood_settings);
        view_ = only_view();
        before_ = holdings_of(app_->pid());
        sign();
        ASSERT_TRUE(vessa_->wait_for_err("the flood is carried out", limit)) << vessa_->err() << app_->err();
    }
    // Nothing held more than before the flood; the program ends on the next sign, in order.
    void ends_as_before() {
        EXPECT_EQ(holdings_of(app_->pid()), before_);
        sign();
        both_end();
        EXPECT_EQ(count(app_end_.err, end_line("the program ended")), 1) << app_end_.err;
        EXPECT_EQ(count(vessa_end_.err, "the flood is sent messages=10000"), 1) << vessa_end_.err;
        EXPECT_TRUE(group_gone(app_->pid()));
    }

    std::string view_;
    Holdings before_;
};

TEST_F(Flooded, TenThousandViewCallsAreCarriedOutInOrder) {
    flood("flood-view-calls");
    EXPECT_EQ(title_of(view_), "Title 10000");
    ends_as_before();
}

TEST_F(Flooded, KeyRepliesForKeysNeverSentAreDroppedAndTheRealRepliesDecide) {
    flood("flood-key-replies");
    // The flood replied "handled" to keys 0 to 9999 before any was sent; Vessa's own reply to key
    // 1, a shortcut, says "not handled", and that is what decides: it reaches the Edit menu.
    ask({"key", view_, "down", "458979", "8589934854"});  // the command key
    ask({"key", view_, "down", "458758", "99", "character", "c", "modifiers", "meta"});
    ASSERT_TRUE(vessa_->wait_for_err("report: Copy }", limit)) << vessa_->err();
    EXPECT_EQ(ask({"provided-actions"}), Words{"Copy"});
    EXPECT_EQ(count(vessa_->err(), "KeyReplied { key: 1, handled: false }"), 1) << vessa_->err();
    ends_as_before();
}

TEST_F(Flooded, CallsForWindowsThatNeverWereAreDroppedAndTheWindowStays) {
    flood("flood-unknown-windows");
    EXPECT_EQ(only_view(), view_);
    EXPECT_EQ(title_of(view_), "Shopping list");
    ends_as_before();
    // Each dropped with its line, none carried out on the window.
    EXPECT_EQ(count(app_end_.err, "a call on a window that is gone"), 10'000);
}

// A logout's SIGTERM while Vessa floods the app with windows: what waits for the main thread is
// bounded, so the app ends in order after at most that backlog, not after the whole flood, and
// Vessa hears that it went.
TEST_F(Flooded, ASigtermDuringAFloodOfWindowsEndsTheAppAfterABoundedBacklog) {
    start_served("flood-windows", "ready for the flood", flood_settings);
    sign();
    const std::string made = "a window was made for the view";
    ASSERT_TRUE(app_->wait_for_err(made + " program=Notes request=300 ", limit)) << app_->err();
    int before = count(app_->err(), made);
    app_->signal(SIGTERM);
    both_end();
    EXPECT_EQ(count(app_end_.err, end_line("SIGTERM asked it to end")), 1) << app_end_.err;
    // The backlog's count, and as many again for what was under way when the signal came.
    EXPECT_LE(count(app_end_.err, made) - before, 2 * 1024) << app_end_.err;
    EXPECT_EQ(count(vessa_end_.err, "the program's app went away session=1"), 1) << vessa_end_.err;
}

// Vessa stops (SIGSTOP) once the window is ready: the fences of the user's resizes are never
// answered, and neither is anything else. Each step of the resize gives up at the bound, the
// desktop keeps answering, and once Vessa goes on the steps wait for its pictures again.
TEST_F(Flooded, AVessaThatStopsAnsweringFencesCostsEachStepTheBoundAndNoMore) {
    start_served("resize-drawn-in-5ms", "the window is ready to be resized", flood_settings);
    auto view = only_view();
    vessa_->signal(SIGSTOP);
    for (int step = 1; step <= 3; ++step) ask({"resize", view, std::to_string(640 + 10 * step), "400"});
    EXPECT_EQ(title_of(view), "Shopping list");
    vessa_->signal(SIGCONT);
    // The late pictures of the stopped steps come and go; a new step waits for its own. Vessa's
    // picture may still miss the bound on a busy machine, so steps go on until one gets its own.
    ASSERT_TRUE(vessa_->wait_for_err("PictureShown { window: 1, size: [1340, 800] }", limit)) << vessa_->err();
    const std::string got = "the resize got the program's picture window=1 size=";
    const std::string gave_up = "the resize gave up waiting for the program's picture window=1 size=";
    bool waited_for_its_own = false;
    for (int width = 700; width < 800 && !waited_for_its_own; width += 10) {
        ask({"resize", view, std::to_string(width), "450"});
        const std::string size = std::to_string(2 * width) + "x900";
        // The step's outcome, whichever it was.
        ASSERT_TRUE(app_->wait_for_err("window=1 size=" + size + " waited", limit)) << app_->err();
        waited_for_its_own = count(app_->err(), got + size) == 1;
    }
    EXPECT_TRUE(waited_for_its_own) << app_->err();
    ask({"close", view});
    both_end();
    const std::string& log = app_end_.err;
    for (const char* size : {"1300x800", "1320x800", "1340x800"}) {
        EXPECT_EQ(count(log, gave_up + size), 1) << size << "\n" << log;
        EXPECT_EQ(count(log, got + size), 0) << size << "\n" << log;
    }
    EXPECT_EQ(count(log, end_line("the program ended")), 1) << log;
}

// The user types and moves the pointer far faster than a stopped Vessa takes messages: the
// window process never blocks, each key that Vessa never heard of is settled at once as not
// handled, each key it heard is replied once, and the keyboard works as before once Vessa goes on.
TEST_F(Flooded, UserInputWhileVessaIsStoppedNeverBlocksAndNoKeyIsLeftWaiting) {
    start_served("input", "the window takes input", flood_settings);
    auto view = only_view();
    auto before = holdings_of(app_->pid());
    vessa_->signal(SIGSTOP);
    constexpr int presses = 1500;
    for (int i = 0; i < presses; ++i) {
        ask({"pointer", view, "hover", "mouse", std::to_string(10 + i % 300), "50", "device", "1"});
        ask({"key", view, "down", "458772", "113", "character", "q"});
        ask({"key", view, "up", "458772", "113"});
    }
    vessa_->signal(SIGCONT);
    // Vessa catches up: once it hears a file opened after it went on, its queue has room again.
    for (int attempt = 0;; ++attempt) {
        auto path = "/tmp/opened after the flood " + std::to_string(attempt);
        ask({"open", "path", path});
        if (vessa_->wait_for_err(path, std::chrono::milliseconds(100))) break;
        ASSERT_LT(attempt, 300) << "Vessa never caught up";
    }
    // The keyboard still reaches it, and a shortcut it leaves reaches the menu.
    ask({"key", view, "down", "458979", "8589934854"});
    ask({"key", view, "down", "458758", "99", "character", "c", "modifiers", "meta"});
    ASSERT_TRUE(vessa_->wait_for_err("report: Copy }", limit)) << vessa_->err();
    EXPECT_EQ(holdings_of(app_->pid()), before);
    ask({"close", view});
    both_end();

    const std::string& log = app_end_.err;
    int refused = count(log, "Vessa did not take a message");
    EXPECT_GT(refused, 0) << "the flood never filled Vessa's queue";
    int keys_refused = count(log, "Vessa did not take a message error=\"mach_msg send: 0x10000004\" message=Key {");
    int keys_heard = count(vessa_end_.err, "message=Key {");
    EXPECT_EQ(keys_heard + keys_refused, 2 * presses + 2) << log;
    // Every key that Vessa heard was replied to once, and each refused one was settled at once.
    EXPECT_EQ(count(vessa_end_.err, "KeyReplied {"), keys_heard) << vessa_end_.err;
    EXPECT_EQ(count(log, "a key that Vessa did not take is not handled"), keys_refused) << log;
}

}  // namespace
}  // namespace end_to_end
