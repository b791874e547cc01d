// ShownView: the view calls of the program and what is reported only when it changed.

#include <gtest/gtest.h>

#include "fake_program.h"

namespace vessa_program_window {
namespace {

namespace messages = vessa_window_messages;
namespace report = messages::view_report;
namespace view_call = messages::view_call;
namespace bars_call = messages::system_bars_call;
using testing::ProgramWindowsTest;
using Forms = std::vector<std::string>;

// Reports are compared by their debug text, which also makes a failed comparison readable.
Forms forms(const std::vector<messages::ViewReport>& reports) {
    Forms out;
    for (const auto& r : reports) out.push_back(messages::debug_form(r));
    return out;
}
// Takes the variant by value, so a single report kind such as ScreenChanged{1} converts at the
// call.
std::string form(messages::ViewReport r) { return messages::debug_form(r); }

headless::Settings with_system_bars() {
    auto settings = ProgramWindowsTest::manual_views();
    // Turns the service on in the otherwise unchanged manual-view settings, as the tests of hiding
    // and showing bars look at what reaches the platform.
    settings.services.system_bars = true;
    return settings;
}

// Calls go in by the program's view id, 1, and their effect is read from three places: the
// ShownView, the events it sends out and the headless desktop's window.
class ShownViewCalls : public ProgramWindowsTest {
protected:
    ShownViewCalls() : ProgramWindowsTest(with_system_bars()) {}
    void SetUp() override {
        view_ = open(1);
        // Opening a view produces reports of its own; they are thrown away so that each test sees
        // just what it caused.
        take_reports();
        shown_ = windows().shown().front().shown_view;
        // Registered after the view is open, so notified_ counts from zero for the test's own
        // calls.
        notices_ = app_->observe(*shown_, [this](ui::App&, const ui::Entity<state::ShownView>&) { ++notified_; });
        focus_ = app_->subscribe<state::FocusChangeRequested>(
            *shown_, [this](ui::App&, const ui::Entity<state::ShownView>&, const state::FocusChangeRequested& e) {
                focus_requests_.push_back(e.state);
            });
        text_ = app_->subscribe<state::TextInputCallEvent>(
            *shown_, [this](ui::App&, const ui::Entity<state::ShownView>&, const state::TextInputCallEvent& e) {
                text_calls_.push_back(messages::debug_form(e.call));
            });
    }
    const state::ShownView& shown() { return app_->read(*shown_); }
    void set_metrics(const ui::ViewMetrics& metrics) {
        // ASSERT_TRUE returns from the enclosing function without a value, which is why this
        // helper returns void. A failure here does not stop the calling test.
        ASSERT_TRUE(app_->update(*shown_, [&](state::ShownView& v, ui::Context<state::ShownView>&) { v.set_metrics(metrics); }));
    }

    // The desktop's id for the view, used to look up its window; it is separate from the 1 that
    // the program's calls use.
    ui::ViewId view_ = 0;
    std::optional<ui::Entity<state::ShownView>> shown_;
    ui::Subscription notices_, focus_, text_;
    int notified_ = 0;
    std::vector<messages::ViewFocusState> focus_requests_;
    std::vector<std::string> text_calls_;
};

TEST_F(ShownViewCalls, TheSameCursorTwiceNotifiesOnce) {
    EXPECT_EQ(shown().cursor(), messages::Cursor::Default);
    call(1, view_call::SetCursor{messages::Cursor::Text});
    call(1, view_call::SetCursor{messages::Cursor::Text});
    EXPECT_EQ(shown().cursor(), messages::Cursor::Text);
    // The second call finds the cursor already set to Text, so the count stays at one.
    EXPECT_EQ(notified_, 1);
    call(1, view_call::SetCursor{messages::Cursor::Default});
    // Going back to the initial cursor is a change from Text and counts like any other; the
    // comparison is with the current value, not with the default.
    EXPECT_EQ(notified_, 2);
}

TEST_F(ShownViewCalls, OverlayStylesMergeAndNotifyOnlyWhenTheTranslationChanges) {
    // The first style always notifies, even with every field absent.
    call(1, view_call::SystemBars{bars_call::SetOverlayStyle{{}}});
    EXPECT_EQ(notified_, 1);
    ASSERT_TRUE(shown().overlay_style());

    // Two fields are set and the others left absent, so the later steps can show which values
    // survive a merge.
    messages::OverlayStyle dark;
    dark.status_bar_icons = messages::Brightness::Dark;
    dark.status_bar_contrast_enforced = true;
    call(1, view_call::SystemBars{bars_call::SetOverlayStyle{dark}});
    EXPECT_EQ(notified_, 2);

    // All absent after an earlier style keeps the earlier style and says nothing.
    call(1, view_call::SystemBars{bars_call::SetOverlayStyle{{}}});
    EXPECT_EQ(notified_, 2);
    EXPECT_EQ(messages::debug_form(*shown().overlay_style()), messages::debug_form(dark));

    messages::OverlayStyle nav;
    nav.navigation_bar_icons = messages::Brightness::Light;
    call(1, view_call::SystemBars{bars_call::SetOverlayStyle{nav}});
    EXPECT_EQ(notified_, 3);
    // The last style named the navigation icons alone, so Dark comes from the earlier call.
    // Replacing the style as a whole would have lost it.
    EXPECT_EQ(shown().overlay_style()->status_bar_icons, messages::Brightness::Dark);
    EXPECT_EQ(shown().overlay_style()->navigation_bar_icons, messages::Brightness::Light);
}

TEST_F(ShownViewCalls, SystemBarsAreAskedOnlyWhenWhatIsAppliedChanges) {
    // Showing with nothing hidden does nothing.
    call(1, view_call::SystemBars{bars_call::Show{}});
    // An empty optional means the platform was never asked, which differs from having been asked
    // to show the bars.
    EXPECT_FALSE(desktop_.window(view_)->system_bars);

    call(1, view_call::SystemBars{bars_call::Hide{messages::SystemBarsBehavior::ShowTransientBarsBySwipe}});
    auto bars = desktop_.window(view_)->system_bars;
    ASSERT_TRUE(bars);
    // The fake window remembers the last request as a variant: a behavior after hiding, a bool
    // otherwise.
    EXPECT_EQ(std::get<ui::SystemBarsBehavior>(*bars), ui::SystemBarsBehavior::ShowTransientBarsBySwipe);
    EXPECT_EQ(shown().bars_applied(), messages::SystemBarsBehavior::ShowTransientBarsBySwipe);

    call(1, view_call::SystemBars{bars_call::Show{}});
    EXPECT_EQ(std::get<bool>(*desktop_.window(view_)->system_bars), true);
    // Both the wish and the applied state are cleared, so a later Hide counts as a change again.
    EXPECT_FALSE(shown().bars_requested());
    EXPECT_FALSE(shown().bars_applied());
}

TEST_F(ShownViewCalls, HidingTheBarsTwiceAsksThePlatformOnceAndGoneReleasesThem) {
    call(1, view_call::SystemBars{bars_call::Hide{messages::SystemBarsBehavior::ShowBarsBySwipe}});
    // Something else changes the platform's bars; the same request again does not ask again.
    ASSERT_TRUE(app_->update(*shown_, [](state::ShownView& v, ui::Context<state::ShownView>&) {
        // Goes straight to the host, past the ShownView, which therefore still holds the bars to
        // be hidden.
        if (auto* bars = v.view()->host().system_bars()) bars->show();
    }));
    call(1, view_call::SystemBars{bars_call::Hide{messages::SystemBarsBehavior::ShowBarsBySwipe}});
    // The value left by show() is still there. Had the second Hide reached the platform, the
    // variant would hold a behavior and std::get<bool> would throw.
    EXPECT_EQ(std::get<bool>(*desktop_.window(view_)->system_bars), true);

    ASSERT_TRUE(app_->update(*shown_, [](state::ShownView& v, ui::Context<state::ShownView>&) { v.gone(); }));
    // True is what show() leaves behind, so false can only come from gone(), which lets go of the
    // bars by a different request.
    EXPECT_EQ(std::get<bool>(*desktop_.window(view_)->system_bars), false);
}

TEST_F(ShownViewCalls, FocusRequestsAndTextInputCallsArePassedOn) {
    call(1, view_call::RequestFocusChange{messages::ViewFocusState::Focused, messages::ViewFocusDirection::Backward});
    call(1, view_call::RequestFocusChange{messages::ViewFocusState::Unfocused, messages::ViewFocusDirection::Undefined});
    // The listener keeps the state of each request; both arrive, in the order of the calls.
    EXPECT_EQ(focus_requests_, (std::vector{messages::ViewFocusState::Focused, messages::ViewFocusState::Unfocused}));
    call(1, view_call::TextInput{messages::text_input_call::Show{}});
    EXPECT_EQ(text_calls_, Forms{"Show"});
    call(1, view_call::SetHandlesBack{true});
    EXPECT_TRUE(shown().handles_back());
    // The window's canvas, which had the focus, gave it up as the last request asked.
    EXPECT_EQ(forms(take_reports()),
              Forms{"Focus(ViewFocusEvent { state: Unfocused, direction: Undefined })"});
}

TEST_F(ShownViewCalls, MetricsDifferingOnlyInWhatTheProgramDoesNotSeeAreStillReported) {
    auto metrics = shown().metrics();
    // Setting an equal value must stay silent, which proves that the reports below come from the
    // one field changed each time.
    set_metrics(metrics);
    EXPECT_EQ(forms(take_reports()), Forms{});
    // The window is 900 × 600 points at 2 pixels a point.
    messages::Metrics unchanged{.width = 1800, .height = 1200, .device_pixel_ratio = 2};
    // The insets are not part of messages::Metrics, so the report repeats the earlier numbers; the
    // comparison is made on the platform's metrics, before the translation.
    metrics.system_gesture_insets.left = 4;
    set_metrics(metrics);
    // The screen is reported along with the metrics, and ahead of them, even though it is still 1.
    EXPECT_EQ(forms(take_reports()), (Forms{form(report::ScreenChanged{1}), form(report::MetricsChanged{unchanged})}));
    // The inset of 4 stays in place, so the missing screen is the sole difference from the last
    // call.
    metrics.screen.reset();
    set_metrics(metrics);
    EXPECT_EQ(forms(take_reports()),
              (Forms{form(report::ScreenChanged{std::nullopt}), form(report::MetricsChanged{unchanged})}));
}

TEST_F(ShownViewCalls, APresenceIsReportedOnlyWhenItDiffers) {
    auto presence = shown().presence();
    // The presence read from the view is handed back as it was, so nothing may be reported.
    ASSERT_TRUE(app_->update(*shown_, [&](state::ShownView& v, ui::Context<state::ShownView>&) { v.set_presence(presence); }));
    EXPECT_EQ(forms(take_reports()), Forms{});
    presence.occluded = true;
    ASSERT_TRUE(app_->update(*shown_, [&](state::ShownView& v, ui::Context<state::ShownView>&) { v.set_presence(presence); }));
    // One changed flag sends the whole presence, not just the part that differs.
    EXPECT_EQ(forms(take_reports()), Forms{form(report::PresenceChanged{presence})});
}

TEST_F(ShownViewCalls, ACallQueuedForAViewThatWasRemovedIsDropped) {
    // Taken before the removal, so the test can still queue a call once the window no longer
    // exists.
    auto sender = program_->added[0].calls;
    ASSERT_TRUE(desktop_.remove_view(view_));
    // Lets the removal run to its end, so the reports it causes are there to be cleared next.
    settle();
    take_reports();  // the window lost the focus on its way out
    // The ShownView is gone with the window; a call that still gets queued finds nothing.
    shown_.reset();
    notices_.reset();
    focus_.reset();
    text_.reset();
    (void)sender.send(view_call::SetCursor{messages::Cursor::Text});
    // Gives the queued call its chance to be handled; without this the checks below would pass
    // before anyone had looked at it.
    settle();
    EXPECT_EQ(notified_, 0);
    EXPECT_EQ(forms(take_reports()), Forms{});
}

}  // namespace
}  // namespace vessa_program_window
