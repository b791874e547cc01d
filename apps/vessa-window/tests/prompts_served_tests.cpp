// Prompts served by the whole window process on the headless desktop, with Vessa played by the
// test: the window a prompt gets, what the user does with it, and every way it can fail.

#include <gtest/gtest.h>

#include <functional>

#include "headless/desktop.h"
#include "vessa_played_by_test.h"
#include "window_process_harness.h"

namespace vessa_window {
namespace {

namespace messages = vessa_window_messages;
namespace from_window = messages::from_window;
namespace to_window = messages::to_window;
namespace report = messages::prompt_report;
using testing::Heard;
using testing::VessaPlayedByTest;

// Lets a derived fixture adjust the default settings inside its constructor's initialiser list,
// where there is no room for statements.
headless::Settings with(const std::function<void(headless::Settings&)>& change) {
    headless::Settings settings;
    change(settings);
    return settings;
}

// Plays Vessa's half of the handshake in SetUp, after which a test sends requests through
// app_port_ and reads the reports in the order they arrived. The helpers skip nothing, so an
// unexpected or misplaced report fails the test that meets it.
class PromptsServed : public testing::WindowProcessHarness {
protected:
    // The settings are handed over when the harness is constructed, so a test that needs another
    // desktop needs a fixture of its own.
    explicit PromptsServed(headless::Settings settings = {}) : WindowProcessHarness(std::move(settings)) {}

    void SetUp() override {
        WindowProcessHarness::SetUp();
        // Registers the bootstrap name, so it has to come before start: the name is then there
        // when the process looks for Vessa.
        vessa_ = std::make_unique<VessaPlayedByTest>(embedder_, bootstrap_name());
        start(Launcher::Vessa);
        Heard hello = vessa_->next();
        // The hello brings the right through which the test sends to the window process. Without
        // it no later step could work, hence an assertion that stops the set-up.
        ASSERT_EQ(hello.ports.size(), 1u);
        app_port_.emplace(std::move(hello.ports.front()));
        // The send right to this new port travels with the welcome, giving the window process a
        // port of its own to answer on.
        auto [port, right] = vessa_->new_port();
        std::vector<messages::SendRight> rights;
        rights.push_back(std::move(right));
        VessaPlayedByTest::send(*app_port_, messages::Welcome{"Notes"}, std::move(rights));
        // The welcome's first word is the notification permission as it stands.
        auto told = vessa_->next().message();
        EXPECT_TRUE(std::holds_alternative<from_window::NotificationPermission>(told)) << messages::debug_form(told);
    }
    // The played Vessa refers to the harness's embedder and runs a task on its executor, so it
    // must be gone before the harness is torn down.
    void TearDown() override {
        app_port_.reset();
        vessa_.reset();
        WindowProcessHarness::TearDown();
    }

    headless::Desktop& desktop() { return embedder_.desktop(); }
    void send(const messages::ToWindow& message) { VessaPlayedByTest::send(*app_port_, message); }

    // Fails when the next message is no prompt report or belongs to another prompt. It returns a
    // value, so it can't use gtest's ASSERT macros; on a wrong message it records the failure and
    // hands back Closed rather than follow a null pointer.
    messages::PromptReport next_report(std::uint64_t prompt = 1) {
        auto message = vessa_->next().message();
        auto* heard = std::get_if<from_window::Prompt>(&message);
        EXPECT_NE(heard, nullptr) << messages::debug_form(message);
        if (heard == nullptr) return report::Closed{};
        EXPECT_EQ(heard->prompt, prompt);
        return heard->report;
    }
    // Takes exactly one report, whatever its kind. On a mismatch the failure is recorded and a
    // default R returned, so the caller runs on with empty values.
    template <typename R>
    R next_of_kind(std::uint64_t prompt = 1) {
        auto heard = next_report(prompt);
        EXPECT_TRUE(std::holds_alternative<R>(heard)) << messages::debug_form(heard);
        return std::holds_alternative<R>(heard) ? std::get<R>(heard) : R{};
    }
    // Everything sent so far has been carried out, and Vessa heard nothing else meanwhile.
    void heard_nothing_more() {
        // The question serves as a marker. Its answer comes after anything the earlier messages
        // caused, so a stray report would be read in its place and fail the check.
        send(to_window::ReadNotificationPermission{});
        auto next = vessa_->next().message();
        EXPECT_TRUE(std::holds_alternative<from_window::NotificationPermission>(next)) << messages::debug_form(next);
    }
    // Shows prompt 1 and waits until it is shown and has the keyboard; its view.
    ui::ViewId shown(std::array<double, 2> size = {400, 200}) {
        // Shown has to be followed by Focus. Both are consumed here, so a test that calls this
        // starts with no reports of the opening left to read.
        send(to_window::ShowPrompt{1, size, {.context_id = 7}});
        next_of_kind<report::Shown>();
        auto focus = next_of_kind<report::Focus>();
        EXPECT_EQ(focus.focus.state, messages::ViewFocusState::Focused);
        return focus.focus.view;
    }
    bool until(const std::function<bool()>& done) { return embedder_.run_until(done); }

    std::unique_ptr<VessaPlayedByTest> vessa_;
    // Empty until the hello has delivered the right.
    std::optional<messages::SendRight> app_port_;
};

// The prompt asks for 400 by 200 logical pixels, which at a ratio of 2 is 800 by 400 physical. Its
// frame is centred in the visible area: the middle of 25 and 875 is 450, so a height of 200 runs
// from 350 to 550, and a width of 400 around 720 runs from 520 to 920.
TEST_F(PromptsServed, APromptGetsAWindowOfItsSizeCentredOnTheScreenShowingVesssasLayers) {
    send(to_window::ShowPrompt{1, {400, 200}, {.context_id = 7}});
    auto metrics = next_of_kind<report::Shown>().metrics;
    EXPECT_EQ(metrics.physical_size, (std::array<double, 2>{800, 400}));
    EXPECT_EQ(metrics.device_pixel_ratio, 2);
    EXPECT_EQ(metrics.screen, 1u);
    auto focus = next_of_kind<report::Focus>().focus;
    EXPECT_EQ(focus.state, messages::ViewFocusState::Focused);

    auto window = desktop().window(focus.view);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title, "Notes");
    EXPECT_TRUE(window->visible);
    EXPECT_TRUE(window->focused);
    EXPECT_FALSE(window->config.resizable);
    // The screen's visible area runs from 25 to 875 below the menu bar.
    EXPECT_EQ(window->frame, (ui::Frame{520, 350, 920, 550}));
    // Layers with no place, or placed in another view, are passed over. The flag makes the test
    // fail when no layer matched at all, which the loop alone would let through.
    bool hosted = false;
    for (const auto& layer : desktop().composition_layers()) {
        if (!layer.place || layer.place->view != focus.view) continue;
        ASSERT_EQ(layer.hosted.size(), 1u);
        EXPECT_EQ(layer.hosted[0].context_id, 7u);
        hosted = true;
    }
    EXPECT_TRUE(hosted);
    // The app is active here, so showing the prompt must not ask for the user's attention.
    EXPECT_TRUE(desktop().attention_requests().empty());
    heard_nothing_more();
}

TEST_F(PromptsServed, AClickAndAKeyReachVessaInPhysicalPixelsAndTheCursorIsVessas) {
    ui::ViewId view = shown();
    // No hover or enter comes first, so the press itself has to announce the mouse.
    for (auto kind : {ui::PointerEventKind::Down, ui::PointerEventKind::Up}) {
        ui::PointerEvent click;
        click.kind = kind;
        click.view = view;
        click.device = 1;
        click.position = {10, 5};
        click.buttons = kind == ui::PointerEventKind::Down ? 1 : 0;
        desktop().pointer(click);
    }
    std::vector<std::string> changes;
    // Two events make three reports, because the Down is preceded by an Add. The Add carries the
    // same doubled position, (10, 5) becoming (20, 10).
    for (int i = 0; i < 3; ++i) {
        auto pointer = next_of_kind<report::Pointer>().pointer;
        EXPECT_EQ(pointer.view, view);
        EXPECT_EQ(pointer.position, (std::array<double, 2>{20, 10}));
        changes.push_back(messages::debug_form(pointer.change));
    }
    EXPECT_EQ(changes, (std::vector<std::string>{"Add", "Down { buttons: 1 }", "Up { buttons: 0 }"}));

    ui::KeyData enter;
    enter.physical = 0x70028;
    enter.logical = 0x10000000d;
    desktop().key(view, enter);
    auto key = next_of_kind<report::Key>().key;
    EXPECT_EQ(key.event_type, messages::KeyKind::Down);
    EXPECT_EQ(key.logical, 0x10000000du);

    // Setting a cursor brings no report, so the check that nothing more was heard also serves as
    // the wait until the call has been carried out. Only then is the desktop's cursor read.
    send(to_window::Prompt{1, messages::prompt_call::SetCursor{messages::PromptCursor::Click}});
    heard_nothing_more();
    EXPECT_EQ(desktop().window(view)->cursors, (std::map<std::int64_t, ui::SystemCursor>{{0, ui::SystemCursor::Click}}));
}

// The report may arrive before the window has gone, so the test waits for the views to empty and
// only then checks that the closing itself caused no second Closed.
TEST_F(PromptsServed, TheCloseButtonSaysClosedOnce) {
    ui::ViewId view = shown();
    ASSERT_TRUE(desktop().close(view));
    next_of_kind<report::Closed>();
    ASSERT_TRUE(until([&] { return desktop().views().empty(); }));
    heard_nothing_more();
    ASSERT_EQ(desktop().answers().size(), 1u);
    EXPECT_TRUE(desktop().answers()[0].handled);
}

// In sight means neither minimised nor covered, and only a change of that combined state is
// reported. Minimising takes the focus first and then the sight.
TEST_F(PromptsServed, MinimisingAndRestoringTakeThePromptOutOfSightAndBack) {
    ui::ViewId view = shown();
    desktop().minimize(view, true);
    EXPECT_EQ(next_of_kind<report::Focus>().focus.state, messages::ViewFocusState::Unfocused);
    EXPECT_FALSE(next_of_kind<report::InSight>().in_sight);
    // The window is now both minimised and covered. Restoring it leaves it covered, so neither
    // step may report; uncovering it makes the one change back to true. An extra report in between
    // would be read here as the wrong value.
    desktop().occlude(view, true);  // still out of sight
    desktop().minimize(view, false);
    desktop().occlude(view, false);
    EXPECT_TRUE(next_of_kind<report::InSight>().in_sight);
    heard_nothing_more();
}

// The new size of 400 by 300 is reported as 800 by 600 physical pixels, and the window grows
// evenly on all sides.
TEST_F(PromptsServed, AnAutoResizeKeepsThePromptCentredAndReportsItsNewMetrics) {
    ui::ViewId view = shown({200, 100});
    auto before = desktop().window(view)->frame;
    send(to_window::Prompt{1, messages::prompt_call::ResizeDueToAutoResize{{400, 300}}});
    auto metrics = next_of_kind<report::MetricsChanged>().metrics;
    EXPECT_EQ(metrics.physical_size, (std::array<double, 2>{800, 600}));
    auto after = desktop().window(view)->frame;
    // The sum of two opposite edges is twice the centre, so equal sums mean an unmoved centre.
    // From left to right, 620 + 820 before and 520 + 920 after both make 1440.
    EXPECT_EQ(after.left + after.right, before.left + before.right);
    EXPECT_EQ(after.top + after.bottom, before.top + before.bottom);
    EXPECT_EQ(after.width(), 400);
    heard_nothing_more();
}

TEST_F(PromptsServed, AHiddenPromptsWindowCloses) {
    ui::ViewId view = shown();
    // Vessa asked for this itself, so no Closed is due. That is checked once when the request has
    // been carried out and again after the window has gone.
    send(to_window::HidePrompt{1});
    heard_nothing_more();
    ASSERT_TRUE(until([&] { return !desktop().window(view); }));
    heard_nothing_more();
}

TEST_F(PromptsServed, APromptShownWhileTheAppIsBehindAnotherAsksForAttentionUntilItGoes) {
    // Has to come before the prompt is shown, since the app being inactive at that moment is what
    // leads to the request for attention.
    desktop().set_active(false);
    send(to_window::ShowPrompt{1, {300, 100}, {.context_id = 7}});
    next_of_kind<report::Shown>();
    next_of_kind<report::Focus>();
    auto asked = desktop().attention_requests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, ui::AttentionKind::Informational);
    send(to_window::HidePrompt{1});
    // Also waits until the hiding has been carried out, so the list read next is up to date.
    heard_nothing_more();
    EXPECT_TRUE(desktop().attention_requests().empty());
}

// With this setting a requested view does not appear until the test adds it, which leaves time for
// messages to arrive between the request and the window.
class PromptsWaitingForTheirViews : public PromptsServed {
protected:
    PromptsWaitingForTheirViews() : PromptsServed(with([](auto& s) { s.add_requested_views = false; })) {}
};

TEST_F(PromptsWaitingForTheirViews, APromptHiddenBeforeItsWindowCameSaysNothingAndItsWindowGoesAtOnce) {
    send(to_window::ShowPrompt{1, {300, 100}, {.context_id = 7}});
    send(to_window::HidePrompt{1});
    // Makes sure that both the showing and the hiding have been carried out before the requests
    // are read.
    heard_nothing_more();
    auto requests = desktop().view_requests();
    ASSERT_EQ(requests.size(), 1u);
    // The late window arrives for a prompt that is already hidden. It must close by itself, with
    // no Shown, Focus or Closed sent to Vessa.
    ui::ViewId view = desktop().add_requested_view(requests[0].request);
    ASSERT_NE(view, 0u);
    ASSERT_TRUE(until([&] { return !desktop().window(view); }));
    heard_nothing_more();
}

// One way for a prompt to get no window: the change to the desktop's settings that brings it
// about, and the text that must then appear in the log.
struct Failure {
    const char* name;
    std::function<void(headless::Settings&)> settings;
    std::string logged;
};

// gtest finds this overload by argument lookup and prints the name; otherwise it would show the
// parameter as raw bytes.
void PrintTo(const Failure& failure, std::ostream* out) { *out << failure.name; }

class PromptsFailing : public PromptsServed, public ::testing::WithParamInterface<Failure> {
protected:
    // GetParam is static and gtest sets the parameter before it constructs the fixture, so it can
    // be used this early.
    PromptsFailing() : PromptsServed(with(GetParam().settings)) {}
};

// Closed has to be the first and only report, with no Shown before it, whether the window is
// refused at once or fails later.
TEST_P(PromptsFailing, APromptThatGetsNoWindowIsClosedAtOnce) {
    send(to_window::ShowPrompt{1, {300, 100}, {.context_id = 7}});
    next_of_kind<report::Closed>();
    heard_nothing_more();
    EXPECT_NE(log().find(GetParam().logged), std::string::npos) << log();
    EXPECT_TRUE(desktop().views().empty());
}

// Refusal at once and failure later take different settings but must leave the same log line. A
// missing compositor and missing views each have their own.
INSTANTIATE_TEST_SUITE_P(
    Prompts, PromptsFailing,
    ::testing::Values(
        Failure{"no compositor", [](auto& s) { s.services.compositor = false; },
                "WARN vessa_window::prompt_dialogs: the platform shows no composition layers, so a prompt's dialog "
                "cannot be shown prompt=1"},
        Failure{"refused at once", [](auto& s) { s.refuse_view_requests = "no room"; },
                "WARN vessa_window::prompt_dialogs: no window for a prompt's dialog prompt=1 error=\"the platform could "
                "not make the view: no room\""},
        Failure{"failed later", [](auto& s) { s.fail_view_requests = "no room"; },
                "WARN vessa_window::prompt_dialogs: no window for a prompt's dialog prompt=1 error=\"the platform could "
                "not make the view: no room\""},
        Failure{"no views at all", [](auto& s) { s.services.views = false; },
                "WARN vessa_window::prompt_dialogs: no window for a prompt's dialog prompt=1 error=\"the platform makes "
                "no views on request\""}),
    [](const auto& info) {
        // gtest does not accept spaces in a parameter's test name, so "no compositor" becomes
        // "no_compositor". The names must also stay distinct.
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

}  // namespace
}  // namespace vessa_window
