// The prompts' dialogs on a platform whose windows and screens the test places: where a dialog's
// window goes, how it keeps centred when Vessa resizes it, and what Vessa hears of it.

#include "prompt_dialogs.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <limits>

#include "fake_platform.h"
#include "program_link.h"
#include "vessa_played_by_test.h"
#include "window_process_harness.h"

namespace vessa_window {
namespace {

namespace messages = vessa_window_messages;
namespace report = messages::prompt_report;
namespace prompt_call = messages::prompt_call;
using testing::FakePlatform;
using testing::FakeView;
using testing::VessaPlayedByTest;
using ViewWindows = vessa_program_window::state::ViewWindows;

// Two screens side by side, each with a menu bar of 25 points.
std::vector<ui::Screen> two_screens() {
    // Each entry is the screen's id, its whole area, and the area left under the menu bar, both
    // areas as origin and size. Dialogs are centred in the second area: on screen 1 its centre is
    // at y = 25 + 875 / 2 = 462.5, not 450.
    return {
        {1, {{0, 0}, {1440, 900}}, {{0, 25}, {1440, 875}}},
        {2, {{1440, 0}, {1920, 1080}}, {{1440, 25}, {1920, 1055}}},
    };
}

// Drives PromptDialogs directly on a FakePlatform. A test asks for a dialog with show(), lets the
// platform deliver the window with add_view(), and then reads what happened in three places: the
// fake window's fields, the reports that reach vessa_, and the log.
class PromptDialogsTest : public testing::WindowProcessHarness {
protected:
    void SetUp() override {
        WindowProcessHarness::SetUp();
        vessa_ = std::make_unique<VessaPlayedByTest>(embedder_, "");
        auto [port, right] = vessa_->new_port();
        connection_ = Connection::welcomed("Notes", std::move(right), std::make_shared<ResizeWaits>());
        platform_->screen_list = two_screens();
        app_ = ui::App::create(platform_);
        // PromptDialogs is created with the program's windows, which it needs to choose a screen,
        // so they have to exist first.
        view_windows_.emplace(ViewWindows::listen(*app_));
        dialogs_.emplace(PromptDialogs::create(*app_, *view_windows_));
    }
    void TearDown() override {
        // As the desktop's loop does when it ends: the program windows' tasks hold the program,
        // which holds the platform and so its executor, which holds the tasks.
        platform_->executor()->cancel_all();
        // Released in the reverse order of their creation, the dialogs before the windows they
        // were created with.
        dialogs_.reset();
        view_windows_.reset();
        app_.reset();
        connection_.reset();
        vessa_.reset();
        WindowProcessHarness::TearDown();
    }

    // Runs `change` on the dialogs inside the app and gives back what it returned. A change that
    // returns void makes this return void too, because the return statement is then left out at
    // compile time; for a failed update the result is false.
    template <typename Change>
    auto update(Change&& change) {
        auto done = app_->update(*dialogs_, std::forward<Change>(change));
        EXPECT_TRUE(done.has_value());
        if constexpr (!std::is_void_v<typename decltype(done)::value_type>) return done.value_or(false);
    }
    const PromptDialogs& dialogs() { return app_->read(*dialogs_); }

    // Vessa asks for prompt `prompt` of `size`; the platform's request for its window.
    ui::RequestId show(std::uint64_t prompt, std::array<double, 2> size) {
        update([&](PromptDialogs& d, ui::Context<PromptDialogs>& cx) { d.show(prompt, size, {.context_id = 9}, connection_, cx); });
        // The requests are ordered by id, so the last one is the newest. That is the new prompt's
        // only if show() really asked for a window; tests of refused prompts call d.show()
        // themselves and compare the number of requests instead.
        return platform_->requests.rbegin()->first;
    }
    // A prompt whose window the platform added at `origin`; its view.
    std::shared_ptr<FakeView> shown(std::uint64_t prompt, std::array<double, 2> size, ui::Point origin = {0, 0}) {
        // Takes the Shown report off the queue as well, so the caller next hears what its own
        // steps cause. Tests that examine Shown itself call add_view() directly.
        auto view = platform_->add_view(*app_, show(prompt, size), true, origin);
        auto heard = next_report(prompt);
        EXPECT_TRUE(std::holds_alternative<report::Shown>(heard)) << messages::debug_form(heard);
        return view;
    }

    // A program window shown on `screen`, without the focus until the test gives it.
    std::shared_ptr<FakeView> program_window(std::optional<ui::ScreenId> screen) {
        messages::WindowConfig config;
        config.visible = false;
        (void)app_->update(*view_windows_, [&](ViewWindows& w, ui::Context<ViewWindows>& cx) {
            // Needs make_program() to have run, since program_ is null until then. Each window
            // takes a fresh number, so several can be open at once.
            w.ask_for_window({.window = next_window_++, .config = config, .face = {.name = "Notes"}, .program = program_}, cx);
        });
        auto view = platform_->add_view(*app_, platform_->requests.rbegin()->first);
        // Set after the view was added, so a dialog sees it only if the screen is looked up when
        // the dialog is placed.
        view->screen = screen;
        return view;
    }

    // The next message about a prompt; what the program's windows report is not the point here.
    messages::FromWindow next_of_prompts() {
        // Skips other messages until one is about a prompt. QuitRequested is let through as well,
        // as it is the marker that heard_nothing_more() sends.
        while (true) {
            auto message = vessa_->next().message();
            if (std::holds_alternative<messages::from_window::Prompt>(message) ||
                std::holds_alternative<messages::from_window::QuitRequested>(message)) {
                return message;
            }
        }
    }
    messages::PromptReport next_report(std::uint64_t prompt) {
        auto message = next_of_prompts();
        auto* heard = std::get_if<messages::from_window::Prompt>(&message);
        EXPECT_NE(heard, nullptr) << messages::debug_form(message);
        // A stand-by value for after the failure above; the caller's own check of the report then
        // decides.
        if (heard == nullptr) return report::Closed{};
        EXPECT_EQ(heard->prompt, prompt);
        return heard->report;
    }
    // Nothing more about prompts reached Vessa than what it hears now.
    void heard_nothing_more() {
        // The marker goes over the same connection as the reports, behind all that was sent
        // earlier. If it is the next message heard, no report was waiting in front of it, and no
        // timeout is needed to show that.
        connection_->send(messages::from_window::QuitRequested{});
        auto next = next_of_prompts();
        EXPECT_TRUE(std::holds_alternative<messages::from_window::QuitRequested>(next)) << messages::debug_form(next);
    }

    std::unique_ptr<VessaPlayedByTest> vessa_;
    std::shared_ptr<Connection> connection_;
    std::shared_ptr<FakePlatform> platform_ = std::make_shared<FakePlatform>();
    std::optional<ui::Entity<ViewWindows>> view_windows_;
    std::optional<ui::Entity<PromptDialogs>> dialogs_;
    // Null except in the test that opens program windows.
    std::shared_ptr<VessaProgram> program_;
    std::uint64_t next_window_ = 1;

    void make_program() { program_ = std::make_shared<VessaProgram>(connection_, platform_); }
};

TEST(PromptGeometry, CentringKeepsTheSizeAndAResizeKeepsTheCentre) {
    // The area's centre is (720, 462.5); half of 400 by 200 on each side gives 520 to 920 and
    // 362.5 to 562.5. Frames are written as left, top, right, bottom.
    EXPECT_EQ(centred_in({0, 0, 400, 200}, {{0, 25}, {1440, 875}}), (ui::Frame{520, 362.5, 920, 562.5}));
    // The old position plays no part, only the size of 400 by 200. The centre is 1440 + 960 = 2400
    // across and 25 + 527.5 = 552.5 down.
    EXPECT_EQ(centred_in({-50, 700, 350, 900}, {{1440, 25}, {1920, 1055}}), (ui::Frame{2200, 452.5, 2600, 652.5}));
    // Larger than the area: centred all the same, over its edges.
    EXPECT_EQ(centred_in({0, 0, 300, 300}, {{0, 0}, {200, 100}}), (ui::Frame{-50, -100, 250, 200}));
    // The centre (100, 50) stays: 200 to each side and 150 up and down give -100 to 300 and -100
    // to 200. Negative edges are kept, not moved to zero.
    EXPECT_EQ(resized_about_centre({0, 0, 200, 100}, {400, 300}), (ui::Frame{-100, -100, 300, 200}));
    // Shrinking works alike: the centre (20, 30) with 5 on every side.
    EXPECT_EQ(resized_about_centre({10, 20, 30, 40}, {10, 10}), (ui::Frame{15, 25, 25, 35}));
}

TEST_F(PromptDialogsTest, AsksForAWindowTitledWithTheProgramsNameOfTheAskedSize) {
    auto request = show(1, {400, 200});
    const auto& config = platform_->requests.at(request);
    EXPECT_EQ(config.title, "Notes");
    EXPECT_EQ(config.size, (ui::Size{400, 200}));
    // The place is left to the platform at first; the dialog is centred once its window exists.
    EXPECT_EQ(config.position, std::nullopt);
    EXPECT_TRUE(config.decorations);
    EXPECT_FALSE(config.resizable);
    EXPECT_EQ(config.level, ui::WindowLevel::Normal);
    EXPECT_FALSE(config.all_desktops);
    EXPECT_EQ(config.background, ui::WindowBackground::Solid);
    EXPECT_TRUE(config.shadow);
    // Asked for hidden; the dialog comes forward when its view has arrived, as the activation
    // counted in the next test shows.
    EXPECT_FALSE(config.visible);
    EXPECT_EQ(config.icon, std::nullopt);
    // A question's window shows no menus of the program's, on a desktop that puts menus in windows.
    EXPECT_FALSE(config.menu_bar);
}

TEST_F(PromptDialogsTest, WithNoProgramWindowADialogIsCentredOnTheFirstScreenAndShown) {
    // Not through shown(), which would use up the report that this test examines. The origin {700,
    // 700} is far from the centre, so the frame below can only come from centring.
    auto view = platform_->add_view(*app_, show(1, {400, 200}), true, {700, 700});
    auto heard = next_report(1);
    ASSERT_TRUE(std::holds_alternative<report::Shown>(heard)) << messages::debug_form(heard);
    const auto& metrics = std::get<report::Shown>(heard).metrics;
    // Physical pixels: 400 by 200 points at a ratio of 2. The log line below gives the same
    // pixels, while the window's frame stays in points.
    EXPECT_EQ(metrics.physical_size, (std::array<double, 2>{800, 400}));
    EXPECT_EQ(metrics.device_pixel_ratio, 2);
    EXPECT_EQ(view->window_->frame_, (ui::Frame{520, 362.5, 920, 562.5}));
    EXPECT_EQ(view->window_->activations_, 1);
    ASSERT_EQ(dialogs().dialogs().size(), 1u);
    EXPECT_TRUE(dialogs().dialogs()[0].shown);
    // The ratio goes into the link as well, where the canvas reads it to scale pointer positions.
    EXPECT_EQ(dialogs().dialogs()[0].link->scale, 2);
    EXPECT_NE(log().find("a prompt's dialog is shown in the program's app prompt=1 width=800 height=400"), std::string::npos)
        << log();
}

TEST_F(PromptDialogsTest, ADialogGoesToTheScreenOfTheFocusedProgramWindowElseTheLastOne) {
    // Must come before the first program_window(), which passes program_ on.
    make_program();
    struct Case {
        const char* name;
        std::vector<std::optional<ui::ScreenId>> windows;  // the program's windows, by their screens
        // An index into windows, not a screen id or a view id.
        std::optional<std::size_t> focused;
        ui::Frame expected;
    };
    const ui::Frame on_first{520, 362.5, 920, 562.5};
    const ui::Frame on_second{2200, 452.5, 2600, 652.5};
    // In the first case the last window is on screen 1, so only the focus can lead to screen 2; in
    // the second nothing is focused and the last window decides. A window whose screen is unknown,
    // or that has none, sends the dialog to the first screen.
    const std::vector<Case> cases = {
        {"the focused window's screen", {1, 2, 1}, 1, on_second},
        {"the last window's screen when none is focused", {1, 1, 2}, std::nullopt, on_second},
        {"the focused window's screen before the last one's", {2, 1}, 1, on_first},
        {"a screen that the platform does not know", {9}, 0, on_first},
        {"a window on no screen", {std::nullopt}, 0, on_first},
    };
    std::uint64_t prompt = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::shared_ptr<FakeView>> windows;
        for (auto screen : c.windows) windows.push_back(program_window(screen));
        if (c.focused) app_->dispatch(ui::FocusChanged{{windows[*c.focused]->id(), ui::ViewFocusState::Focused}});
        // Starts partly off the first screen, so no expected frame can come about by leaving the
        // window where it was.
        auto view = shown(prompt, {400, 200}, {-50, 700});
        EXPECT_EQ(view->window_->frame_, c.expected);
        // The program's windows go before the next case.
        for (const auto& window : windows) app_->dispatch(ui::ViewRemoved{window->id()});
        if (c.focused) app_->dispatch(ui::FocusChanged{{windows[*c.focused]->id(), ui::ViewFocusState::Unfocused}});
        // Earlier dialogs stay open through the loop, and a number that still has a dialog would
        // be dropped as a repeat.
        ++prompt;
    }
}

TEST_F(PromptDialogsTest, WithoutScreensADialogStaysWhereThePlatformPutIt) {
    // Two ways to have no screen to centre on: a platform that cannot tell its screens, and below
    // one whose list is empty. Both leave the origin {30, 40}, so the frame ends at 30 + 400 and
    // 40 + 200.
    platform_->has_screens = false;
    auto view = shown(1, {400, 200}, {30, 40});
    EXPECT_EQ(view->window_->frame_, (ui::Frame{30, 40, 430, 240}));
    platform_->has_screens = true;
    platform_->screen_list.clear();
    view = shown(2, {400, 200}, {30, 40});
    EXPECT_EQ(view->window_->frame_, (ui::Frame{30, 40, 430, 240}));
}

TEST_F(PromptDialogsTest, AnAutoResizeKeepsTheCentreAndItsMetricsAreReported) {
    // Without screens the dialog is not centred, so the resize starts from a plain frame at the
    // origin.
    platform_->has_screens = false;
    auto view = shown(1, {200, 100}, {0, 0});
    update([&](PromptDialogs& d, ui::Context<PromptDialogs>&) { d.call(1, prompt_call::ResizeDueToAutoResize{{400, 300}}); });
    // Grown about the old centre (100, 50), not from the corner.
    EXPECT_EQ(view->window_->frame_, (ui::Frame{-100, -100, 300, 200}));
    // The resize alone reports nothing here; the report follows the platform's metrics event,
    // which the test sends by hand.
    app_->dispatch(ui::MetricsChanged{view->id()});
    auto heard = next_report(1);
    ASSERT_TRUE(std::holds_alternative<report::MetricsChanged>(heard)) << messages::debug_form(heard);
    EXPECT_EQ(std::get<report::MetricsChanged>(heard).metrics.physical_size, (std::array<double, 2>{800, 600}));

    // A metrics event that changes nothing of the dialog's says nothing; a new ratio is the new scale.
    app_->dispatch(ui::MetricsChanged{view->id()});
    view->ratio = 3;
    app_->dispatch(ui::MetricsChanged{view->id()});
    heard = next_report(1);
    ASSERT_TRUE(std::holds_alternative<report::MetricsChanged>(heard)) << messages::debug_form(heard);
    EXPECT_EQ(std::get<report::MetricsChanged>(heard).metrics.device_pixel_ratio, 3);
    EXPECT_EQ(dialogs().dialogs()[0].link->scale, 3);
    heard_nothing_more();
}

// Vessa is not trusted with sizes: a prompt no window can show is closed at once, and a resize to
// such a size leaves the window as it is.
TEST_F(PromptDialogsTest, ASizeThatNoWindowCanHaveIsNeitherShownNorApplied) {
    platform_->has_screens = false;
    // Prompt 1 has a proper size and stays open as the target of the bad resizes; the refused
    // prompts are numbered from 2.
    auto view = shown(1, {200, 100}, {0, 0});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Zero, negative, not a number and infinite, in either place. NaN needs its own entry:
    // comparisons such as nan <= 0 are false, so a check for small sizes alone would let it pass.
    const std::array<double, 2> sizes[] = {{0, 100}, {200, -1}, {nan, 100}, {200, inf}, {-inf, nan}};
    std::uint64_t prompt = 2;
    for (auto size : sizes) {
        SCOPED_TRACE(fmt::format("{} x {}", size[0], size[1]));
        auto requests = platform_->requests.size();
        // Refused before the platform is asked: the number of requests stays the same, and Vessa
        // hears Closed, so it is not left waiting for a dialog.
        update([&](PromptDialogs& d, ui::Context<PromptDialogs>& cx) { d.show(prompt, size, {.context_id = 9}, connection_, cx); });
        EXPECT_TRUE(std::holds_alternative<report::Closed>(next_report(prompt)));
        EXPECT_EQ(platform_->requests.size(), requests);
        update([&](PromptDialogs& d, ui::Context<PromptDialogs>&) { d.call(1, prompt_call::ResizeDueToAutoResize{size}); });
        // The whole frame is compared, since a bad size taken into the centring would spoil the
        // position too.
        EXPECT_EQ(view->window_->frame_, (ui::Frame{0, 0, 200, 100}));
        ++prompt;
    }
    // Only prompt 1 is left; a refused prompt leaves no entry behind.
    EXPECT_EQ(dialogs().dialogs().size(), 1u);
    // The warning names the size and whose it was. The first comes from showing prompt 2 with the
    // first size, the second from resizing prompt 1 to the second size.
    EXPECT_NE(log().find("WARN vessa_program_window::window_sizes: Vessa asked for a size that no window can have "
                         "what=\"the window of prompt 2\" width=0 height=100"),
              std::string::npos)
        << log();
    EXPECT_NE(log().find("WARN vessa_program_window::window_sizes: Vessa asked for a size that no window can have "
                         "what=\"the window of prompt 1\" width=200 height=-1"),
              std::string::npos)
        << log();
    heard_nothing_more();
}

// One dialog per number, whether the first is still awaited or shown: the second request is
// dropped with a warning and nothing is answered for it (a Closed would tell Vessa that the first
// is gone); the first dialog and its number stay as they were.
TEST_F(PromptDialogsTest, APromptNumberThatHasADialogDropsTheRepeatAndKeepsTheFirst) {
    auto awaited = show(1, {300, 100});
    // Compared after each repeat: an equal count means that no second window was asked for.
    auto requests = platform_->requests.size();
    update([&](PromptDialogs& d, ui::Context<PromptDialogs>& cx) { d.show(1, {400, 200}, {.context_id = 10}, connection_, cx); });
    EXPECT_EQ(platform_->requests.size(), requests);
    EXPECT_EQ(dialogs().dialogs().size(), 1u);

    // The window asked for first still finds its dialog after the repeat was dropped, and is
    // reported as shown under number 1.
    platform_->add_view(*app_, awaited, true, {0, 0});
    EXPECT_TRUE(std::holds_alternative<report::Shown>(next_report(1)));
    update([&](PromptDialogs& d, ui::Context<PromptDialogs>& cx) { d.show(1, {400, 200}, {.context_id = 11}, connection_, cx); });
    EXPECT_EQ(platform_->requests.size(), requests);
    ASSERT_EQ(dialogs().dialogs().size(), 1u);
    EXPECT_TRUE(dialogs().dialogs()[0].shown);
    EXPECT_EQ(dialogs().dialogs()[0].prompt(), 1u);
    EXPECT_NE(log().find("WARN vessa_window::prompt_dialogs: Vessa asked for a prompt that shows already prompt=1"),
              std::string::npos)
        << log();
    // The Shown report has been read, so a Closed sent for either repeat would turn up here.
    heard_nothing_more();
}

TEST_F(PromptDialogsTest, CallsReachTheDialogsViewAndACallBeforeItIsShownIsDropped) {
    // No view is added for prompt 2, so its dialog is still waiting for a window when the call
    // comes.
    show(2, {300, 100});
    update([&](PromptDialogs& d, ui::Context<PromptDialogs>&) { d.call(2, prompt_call::SetCursor{messages::PromptCursor::Text}); });
    EXPECT_NE(log().find("a call on a dialog not shown prompt=2 call=SetCursor(Text)"), std::string::npos) << log();

    auto view = shown(1, {300, 100});
    update([&](PromptDialogs& d, ui::Context<PromptDialogs>&) {
        d.call(1, prompt_call::SetCursor{messages::PromptCursor::ZoomOut});
        d.call(1, prompt_call::SetCursor{messages::PromptCursor::Click});
        d.call(1, prompt_call::ChangeFocus{messages::ViewFocusState::Unfocused, messages::ViewFocusDirection::Backward});
    });
    // The host keeps one cursor for each device, here device 0, so the later Click has replaced
    // ZoomOut.
    EXPECT_EQ(view->host_.cursors, (std::map<std::int64_t, ui::SystemCursor>{{0, ui::SystemCursor::Click}}));
    ASSERT_EQ(view->host_.focus_requests.size(), 1u);
    EXPECT_EQ(view->host_.focus_requests[0],
              std::make_pair(ui::ViewFocusState::Unfocused, ui::ViewFocusDirection::Backward));
    heard_nothing_more();
}

TEST_F(PromptDialogsTest, InSightIsReportedOnlyWhenItChanges) {
    auto view = shown(1, {300, 100});
    auto& window = *view->window_;
    std::vector<std::string> heard;
    // Stands for the notice that the window's state may have changed. It carries no state itself;
    // the dialogs read that from the window, whose fields the test sets between calls.
    auto changed = [&] {
        update([&](PromptDialogs& d, ui::Context<PromptDialogs>&) { d.window_changed(1); });
    };
    changed();  // in sight, as it was: nothing
    // In sight means neither minimized nor covered. Minimizing gives the one false report; the
    // repeat, the covering, and the restoring while still covered change nothing. Only uncovering
    // the window gives true, so six calls make two reports.
    window.minimized_ = true;
    changed();
    changed();
    window.occluded_ = true;
    changed();
    window.minimized_ = false;
    changed();
    window.occluded_ = false;
    changed();
    // Compared in the form sent over the wire, with the prompt's number put back around the
    // report.
    EXPECT_TRUE(messages::wire_equal(messages::FromWindow(messages::from_window::Prompt{1, next_report(1)}),
                                     messages::from_window::Prompt{1, report::InSight{false}}));
    EXPECT_TRUE(messages::wire_equal(messages::FromWindow(messages::from_window::Prompt{1, next_report(1)}),
                                     messages::from_window::Prompt{1, report::InSight{true}}));
    heard_nothing_more();
}

TEST_F(PromptDialogsTest, ADialogShownBehindAnotherAppAsksForAttentionUntilItGoes) {
    // The application is not the active one, so showing the dialog asks for attention under the
    // prompt's number, 1.
    platform_->active = false;
    shown(1, {300, 100});
    EXPECT_EQ(platform_->attention, (std::vector<std::int64_t>{1}));
    // Hiding the dialog withdraws the request for attention too; otherwise it would outlive its
    // question.
    update([&](PromptDialogs& d, ui::Context<PromptDialogs>& cx) { d.hide(1, cx); });
    EXPECT_TRUE(platform_->attention.empty());

    // While the application is active the user can see the dialog, and no attention is asked for.
    platform_->active = true;
    shown(2, {300, 100});
    EXPECT_TRUE(platform_->attention.empty());
    // Hiding was Vessa's own wish, so no Closed is sent for it.
    heard_nothing_more();
}

TEST_F(PromptDialogsTest, AViewWithoutAWindowEndsTheDialogWithClosed) {
    // The view arrives but has no window to show a dialog in. The dialog is dropped and Closed is
    // sent in place of Shown, so Vessa is not left waiting.
    platform_->add_view(*app_, show(1, {300, 100}), /*with_window=*/false);
    EXPECT_TRUE(std::holds_alternative<report::Closed>(next_report(1)));
    EXPECT_TRUE(dialogs().dialogs().empty());
    EXPECT_NE(log().find("WARN vessa_window::prompt_dialogs: the platform gave a prompt's dialog no window prompt=1"),
              std::string::npos)
        << log();
    heard_nothing_more();
}

TEST_F(PromptDialogsTest, AHiddenDialogsWindowClosesWhenItComesAndNothingIsSaid) {
    // Only asked for, not yet added: the dialog is hidden before there is a window to close.
    auto request = show(1, {300, 100});
    update([&](PromptDialogs& d, ui::Context<PromptDialogs>& cx) {
        d.hide(1, cx);
        d.hide(7, cx);  // no such prompt: nothing
    });
    // The dialog is gone but the platform will still deliver its view, so the request's id is kept
    // to recognise that view and close it on arrival.
    EXPECT_EQ(dialogs().views_to_close(), (std::vector<ui::RequestId>{request}));
    auto view = platform_->add_view(*app_, request);
    EXPECT_EQ(view->window_->closes_, 1);
    // It must never come forward, not even for a moment before it closes.
    EXPECT_EQ(view->window_->activations_, 0);
    // The id is forgotten once used, so the list does not grow.
    EXPECT_TRUE(dialogs().views_to_close().empty());
    // The end of that window finds no dialog, and so sends no Closed.
    app_->dispatch(ui::ViewRemoved{view->id()});
    heard_nothing_more();
}

TEST_F(PromptDialogsTest, TheUsersCloseSaysClosedOnceAndTheWindowsEndSaysNothingMore) {
    auto view = shown(1, {300, 100});
    // An id that belongs to no dialog: the answer false says that the close is not for a prompt,
    // and nothing is closed or reported.
    EXPECT_FALSE(update([&](PromptDialogs& d, ui::Context<PromptDialogs>& cx) { return d.close_requested(view->id() + 1, cx); }));
    EXPECT_TRUE(update([&](PromptDialogs& d, ui::Context<PromptDialogs>& cx) { return d.close_requested(view->id(), cx); }));
    EXPECT_TRUE(std::holds_alternative<report::Closed>(next_report(1)));
    EXPECT_EQ(view->window_->closes_, 1);
    // Closed was sent when the user asked to close. The window's end follows later and must not
    // send it again.
    app_->dispatch(ui::ViewRemoved{view->id()});
    heard_nothing_more();

    // A window that went by itself ends its dialog with Closed too.
    auto other = shown(2, {300, 100});
    // Here no close was requested first, so the removal itself has to send the one Closed and drop
    // the dialog.
    app_->dispatch(ui::ViewRemoved{other->id()});
    EXPECT_TRUE(std::holds_alternative<report::Closed>(next_report(2)));
    EXPECT_TRUE(dialogs().dialogs().empty());
}

}  // namespace
}  // namespace vessa_window
