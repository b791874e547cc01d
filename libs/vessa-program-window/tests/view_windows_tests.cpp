// ViewWindows against a program played by the test: the life of a window request, the window
// calls, and what is reported about each window.

#include <gtest/gtest.h>

#include <algorithm>

#include "fake_program.h"

namespace vessa_program_window {
namespace {

namespace messages = vessa_window_messages;
namespace report = messages::view_report;
namespace window_call = messages::window_call;
using testing::FakeProgram;
using testing::ProgramWindowsTest;
using Forms = std::vector<std::string>;

// Tests compare reports as their debug text, so one EXPECT_EQ checks kind, values and order
// together, and a mismatch prints readable strings.
Forms forms(const std::vector<messages::ViewReport>& reports) {
    Forms out;
    for (const auto& r : reports) out.push_back(messages::debug_form(r));
    return out;
}

// The parameter is the general ViewReport, so a test can pass a concrete report and let it
// convert. Both sides of a comparison then come from the same debug_form().
std::string form(messages::ViewReport r) { return messages::debug_form(r); }

messages::ViewCall window(messages::WindowCall call) { return messages::view_call::Window{std::move(call)}; }

// A Frame holds edges and a Rect holds an origin and a size: the frame (100, 120, 740, 520)
// becomes origin (100, 120) and size 640 x 400.
messages::Rect rect_of(const ui::Frame& f) { return {{f.left, f.top}, {f.width(), f.height()}}; }

// Many of these tests go through ask(), add_requested_view() and settle() by hand, so that the
// state between a request and its view can be checked. Those that need just an open window call
// open().
class ViewWindowsLife : public ProgramWindowsTest {};

TEST_F(ViewWindowsLife, AShownWindowIsReportedOpenedWithWhatTheDesktopShows) {
    messages::WindowConfig config;
    config.title = "A tour";
    config.size = messages::Size{640, 400};
    ask(7, config);
    auto request = only_request();
    // The text says whether the program already has a window, shown or awaiting, and then gives
    // its id. Here there is none yet, hence "first".
    EXPECT_EQ(request.initial_data, "vessa-program:first:dev.vessa.notes");
    EXPECT_EQ(request.config.title, "A tour");
    EXPECT_EQ(windows().awaiting().size(), 1u);
    EXPECT_TRUE(program_->added.empty());  // nothing is sent before the view comes

    auto view = desktop_.add_requested_view(request.request);
    settle();
    ASSERT_EQ(program_->added.size(), 1u);
    const auto& added = program_->added[0];
    EXPECT_EQ(added.window, 7u);
    ASSERT_TRUE(added.layer);
    EXPECT_TRUE(added.layer->opaque());
    auto shown = desktop_.window(view);
    ASSERT_TRUE(shown);
    // The metrics are in device pixels: the 640 x 400 that was asked for, times the ratio 2, is
    // 1280 x 800. The frame is not scaled and is compared with what the desktop holds.
    messages::OpenedWindow expected{
        .metrics = {.width = 1280, .height = 800, .device_pixel_ratio = 2},
        .screen = 1,
        .presence = {.on_screen = true, .occluded = false, .focused = true},
        .frame = rect_of(shown->frame),
        .size_limits = true,
        .maximized = false,
        .fullscreen = false,
        .title_bar_double_click_action = messages::TitleBarAction::Maximize,
    };
    EXPECT_EQ(messages::debug_form(added.opened), messages::debug_form(expected));
    EXPECT_TRUE(windows().awaiting().empty());
    ASSERT_EQ(windows().shown().size(), 1u);
    EXPECT_EQ(windows().shown_of_view(view)->window, 7u);
    // Opening reports nothing more than the focus that the window's canvas took: the rest the
    // program heard is what it was told at opening.
    EXPECT_EQ(forms(take_reports()), Forms{form(report::Focus{{messages::ViewFocusState::Focused,
                                                               messages::ViewFocusDirection::Undefined}})});
}

TEST_F(ViewWindowsLife, ASecondWindowOfTheProgramIsAnExtraOneAndAnotherProgramsIsFirst) {
    open(1);
    ask(2);
    auto second = only_request();
    EXPECT_EQ(second.initial_data, "vessa-program:extra:dev.vessa.notes");
    auto other = std::make_shared<FakeProgram>("dev.vessa.mail");
    ask(3, {}, other);
    auto requests = desktop_.view_requests();
    // open() used up the request of window 1. What is left is window 2's request and then the mail
    // program's, in the order asked, so index 1 is the mail one.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].initial_data, "vessa-program:first:dev.vessa.mail");
    // Awaiting counts as well as shown.
    ask(4, {}, other);
    EXPECT_EQ(desktop_.view_requests().back().initial_data, "vessa-program:extra:dev.vessa.mail");
}

TEST_F(ViewWindowsLife, ARequestThatOutlivedItsProgramIsDroppedWithoutAnswer) {
    program_->end();
    ask(1);
    // The desktop is not even asked for a view, so nothing can arrive later for a program that is
    // gone.
    EXPECT_TRUE(desktop_.view_requests().empty());
    EXPECT_TRUE(windows().awaiting().empty());
    EXPECT_TRUE(program_->refused.empty());
}

TEST_F(ViewWindowsLife, AViewRequestFailingLaterRefusesTheWindow) {
    ask(5);
    // The desktop accepted the request and fails it only now, unlike the PlatformRefuses case
    // further down. Both must reach the program as Failed with the desktop's own words.
    ASSERT_TRUE(desktop_.fail_view_request(only_request().request, "no room"));
    settle();
    ASSERT_EQ(program_->refused.size(), 1u);
    EXPECT_EQ(program_->refused[0].first, 5u);
    EXPECT_EQ(messages::debug_form(program_->refused[0].second), R"(Failed("no room"))");
    EXPECT_TRUE(windows().awaiting().empty());
    EXPECT_TRUE(program_->added.empty());
}

TEST_F(ViewWindowsLife, AViewAddedAfterTheProgramEndedIsClosedWithoutReport) {
    ask(1);
    program_->end();
    // The program ended while its request was still awaiting. The view must take that entry away
    // and have its window closed, or a window without a program would stay on the desktop.
    auto view = desktop_.add_requested_view(only_request().request);
    settle();
    EXPECT_TRUE(program_->added.empty());
    EXPECT_TRUE(program_->refused.empty());
    EXPECT_FALSE(desktop_.window(view).has_value());
    EXPECT_TRUE(windows().awaiting().empty());
    EXPECT_TRUE(windows().shown().empty());
}

TEST_F(ViewWindowsLife, ViewsWithoutARequestOrWithAnUnknownOneAreNotShown) {
    auto own = desktop_.add_view(ui::WindowConfig{});
    ask(1);
    settle();
    EXPECT_TRUE(program_->added.empty());
    EXPECT_EQ(windows().shown_of_view(own), nullptr);
    // Window 1 still waits for its own view: a view that answers no request must not use up the
    // entry of another.
    EXPECT_EQ(windows().awaiting().size(), 1u);
}

TEST_F(ViewWindowsLife, ATransparentWindowGetsALayerThatIsNotOpaque) {
    messages::WindowConfig config;
    config.background = messages::WindowBackground::Transparent;
    open(1, config);
    ASSERT_EQ(program_->added.size(), 1u);
    // The layer follows the background in the config. The default config in the first test gives
    // an opaque layer.
    EXPECT_FALSE(program_->added[0].layer->opaque());
}

TEST_F(ViewWindowsLife, AWindowAskedToBeHiddenOpensOffScreenAndUnfocused) {
    messages::WindowConfig config;
    config.visible = false;
    open(1, config);
    ASSERT_EQ(program_->added.size(), 1u);
    // The presence handed over at opening already says that the window is hidden and unfocused, so
    // the program need not wait for a report to learn it.
    const auto& presence = program_->added[0].opened.presence;
    EXPECT_FALSE(presence.on_screen);
    EXPECT_FALSE(presence.focused);
}

TEST_F(ViewWindowsLife, AWindowClosesWhenItsViewIsRemovedAndTheProgramHearsItOnce) {
    auto view = open(3);
    ASSERT_TRUE(desktop_.remove_view(view));
    settle();
    // The program hears the number it asked with (3), not the desktop's view id.
    EXPECT_EQ(program_->closed, std::vector<std::uint64_t>{3});
    EXPECT_TRUE(windows().shown().empty());
    // The second removal finds no view and returns false. The settle() after it gives a wrong
    // second close the chance to show up.
    ASSERT_TRUE(desktop_.remove_view(view) == false);
    settle();
    EXPECT_EQ(program_->closed.size(), 1u);
}

TEST_F(ViewWindowsLife, WhenTheProgramEndsEveryShownWindowIsClosed) {
    auto first = open(1);
    ask(2);
    auto second = desktop_.add_requested_view(only_request().request);
    settle();
    auto other = std::make_shared<FakeProgram>("dev.vessa.mail");
    auto others = open(3, {}, other);
    ASSERT_EQ(windows().shown().size(), 3u);

    program_->end();
    settle();
    EXPECT_FALSE(desktop_.window(first));
    EXPECT_FALSE(desktop_.window(second));
    EXPECT_TRUE(desktop_.window(others));  // another program's window stays
    // The closes arrive in the order the windows were opened, and even a program that has ended is
    // told of them. Window 3 is missing because it belongs to the other program.
    EXPECT_EQ(program_->closed, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(windows().shown().size(), 1u);
}

// One way for a window request to fail: the desktop settings that cause it, the refusal expected,
// and how far the request gets before it fails.
struct Refusing {
    // Becomes the last part of the test's name, so it must be unique and hold just letters and
    // digits, as GoogleTest requires.
    const char* name;
    headless::Settings settings;
    std::string error;
    // True when the desktop grants the request and the failure appears only once the view exists.
    // The test then has to add the view itself, and expects its window to be closed again.
    bool window_made;
};

class ViewWindowsRefusal : public ProgramWindowsTest, public ::testing::WithParamInterface<Refusing> {
protected:
    // GoogleTest sets the parameter before it constructs the fixture, so GetParam() can already be
    // used here to hand the settings to the base.
    ViewWindowsRefusal() : ProgramWindowsTest(GetParam().settings) {}
};

// Applies the change to a fresh copy of manual_views(), so a case names just the setting in which
// it differs and cases do not affect one another.
headless::Settings with(const std::function<void(headless::Settings&)>& change) {
    auto settings = ProgramWindowsTest::manual_views();
    change(settings);
    return settings;
}

TEST_P(ViewWindowsRefusal, TheProgramHearsWhyAndNothingIsLeftWaiting) {
    ask(9);
    // Without a window, the refusal is expected straight after ask(). only_request() must not be
    // called then, as the desktop holds no request.
    if (GetParam().window_made) {
        auto view = desktop_.add_requested_view(only_request().request);
        settle();
        EXPECT_FALSE(desktop_.window(view)) << "the view's window is closed";
    }
    ASSERT_EQ(program_->refused.size(), 1u);
    EXPECT_EQ(program_->refused[0].first, 9u);
    EXPECT_EQ(messages::debug_form(program_->refused[0].second), GetParam().error);
    EXPECT_TRUE(windows().awaiting().empty());
    EXPECT_TRUE(windows().shown().empty());
    EXPECT_TRUE(program_->added.empty());
}

// Missing views and a refusing platform stop the request itself. A missing compositor matters only
// when the view needs a layer, so that case alone has window_made set. The raw strings keep the
// quotes that debug_form() puts around the reason.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ViewWindowsRefusal,
    ::testing::Values(
        Refusing{"ViewsUnsupported", with([](auto& s) { s.services.views = false; }), "Unsupported", false},
        Refusing{"PlatformRefuses", with([](auto& s) { s.refuse_view_requests = "too many windows"; }),
                 R"(Failed("too many windows"))", false},
        Refusing{"NoCompositor", with([](auto& s) { s.services.compositor = false; }),
                 R"(Failed("this system shows no composition layers"))", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Each test starts with window 1 open at 640 x 400 and its opening reports already taken, so what
// take_reports() returns afterwards comes from the test's own steps.
class WindowCalls : public ProgramWindowsTest {
protected:
    void SetUp() override {
        view_ = open(1, sized(640, 400));
        // Opening leaves at least a Focus report behind, which would otherwise turn up in the
        // exact comparisons below.
        take_reports();
    }
    static messages::WindowConfig sized(double width, double height) {
        messages::WindowConfig config;
        config.size = messages::Size{width, height};
        return config;
    }
    // Reads the state anew at each call, so a value kept from before a step can be compared with
    // one after it. It dereferences an optional: once the window may be closed, use
    // desktop_.window(view_) instead.
    headless::WindowState shown() { return *desktop_.window(view_); }
    ui::ViewId view_ = 0;
};

TEST_F(WindowCalls, SetFrameToTheCurrentSizeIsAnsweredWithTheMetricsAndTheMove) {
    auto before = shown().frame;
    call(1, window(window_call::SetFrame{{{100, 120}, {640, 400}}, std::nullopt}));
    // The call gives origin and size, the desktop keeps edges: 100 + 640 = 740 and 120 + 400 =
    // 520.
    EXPECT_EQ(shown().frame, (ui::Frame{100, 120, 740, 520}));
    EXPECT_NE(shown().frame, before);
    // The size stays the same, yet the metrics are sent as the answer to the call, after the
    // frame. A move that does not come from a call reports no metrics, as a later test shows.
    EXPECT_EQ(forms(take_reports()),
              (Forms{form(report::WindowFrameChanged{{{100, 120}, {640, 400}}}),
                     form(report::MetricsChanged{{.width = 1280, .height = 800, .device_pixel_ratio = 2}})}));

    // Unchanged altogether: still answered.
    call(1, window(window_call::SetFrame{{{100, 120}, {640, 400}}, messages::Duration{0, 250'000'000}}));
    // The second field of Duration counts nanoseconds: 250'000'000 of them are 250 ms.
    EXPECT_EQ(shown().last_animation, std::chrono::milliseconds(250));
    // The frame equals the one already reported, so WindowFrameChanged is left out and the metrics
    // alone answer the call.
    EXPECT_EQ(forms(take_reports()), (Forms{form(report::MetricsChanged{{.width = 1280, .height = 800, .device_pixel_ratio = 2}})}));
}

TEST_F(WindowCalls, SetFrameToANewSizeIsReportedByTheFrameAndThenTheFrameworksMetrics) {
    call(1, window(window_call::SetFrame{{{10, 30}, {500, 300}}, std::nullopt}));
    // 500 x 300 at ratio 2 gives 1000 x 600. ScreenChanged comes along although the screen is
    // still 1, and the metrics come once, not a second time as an answer.
    EXPECT_EQ(forms(take_reports()),
              (Forms{form(report::WindowFrameChanged{{{10, 30}, {500, 300}}}), form(report::ScreenChanged{1}),
                     form(report::MetricsChanged{{.width = 1000, .height = 600, .device_pixel_ratio = 2}})}));
}

TEST_F(WindowCalls, AMoveThatKeepsTheSizeReportsTheFrameAndNoMetrics) {
    ASSERT_TRUE(desktop_.move(view_, 200, 210));
    settle();
    EXPECT_EQ(forms(take_reports()), (Forms{form(report::WindowFrameChanged{{{200, 210}, {640, 400}}})}));
}

TEST_F(WindowCalls, TheUsersResizeReportsScreenMetricsAndFrame) {
    auto frame = shown().frame;
    ASSERT_TRUE(desktop_.resize(view_, 700, 450));
    settle();
    // The order is part of the check: for a resize by the user the frame comes last, whereas after
    // SetFrame it comes first. The origin stays where it was, and 700 x 450 at ratio 2 gives 1400
    // x 900.
    EXPECT_EQ(forms(take_reports()),
              (Forms{form(report::ScreenChanged{1}),
                     form(report::MetricsChanged{{.width = 1400, .height = 900, .device_pixel_ratio = 2}}),
                     form(report::WindowFrameChanged{{{frame.left, frame.top}, {700, 450}}})}));
}

TEST_F(WindowCalls, HidingAndShowingChangeThePresence) {
    call(1, window(window_call::Hide{}));
    EXPECT_FALSE(shown().visible);
    auto reports = forms(take_reports());
    ASSERT_FALSE(reports.empty());
    // The first report still says focused: leaving the screen is reported before any loss of
    // focus. Later reports are left open, so only the front is compared.
    EXPECT_EQ(reports.front(), form(report::PresenceChanged{{.on_screen = false, .occluded = false, .focused = true}}));

    call(1, window(window_call::Show{}));
    EXPECT_TRUE(shown().visible);
    reports = forms(take_reports());
    // By now the focus is gone, so the window is reported on screen but unfocused. The report may
    // stand anywhere in the list, since other reports can surround it.
    EXPECT_NE(std::find(reports.begin(), reports.end(),
                        form(report::PresenceChanged{{.on_screen = true, .occluded = false, .focused = false}})),
              reports.end())
        << ::testing::PrintToString(reports);
}

TEST_F(WindowCalls, TitleSizeLimitsDragAndActivationReachTheWindow) {
    call(1, window(window_call::SetTitle{"Renamed"}));
    EXPECT_EQ(shown().title, "Renamed");
    call(1, window(window_call::SetMinSize{messages::Size{300, 200}}));
    call(1, window(window_call::SetMaxSize{messages::Size{800, 600}}));
    EXPECT_EQ(shown().min_size, (ui::Size{300, 200}));
    EXPECT_EQ(shown().max_size, (ui::Size{800, 600}));
    // No value lifts the limit that was set above, rather than leaving it as it is.
    call(1, window(window_call::SetMinSize{std::nullopt}));
    EXPECT_FALSE(shown().min_size);
    call(1, window(window_call::Drag{}));
    EXPECT_EQ(shown().drags, 1);
    // The count belongs to the whole desktop and may already be above zero, so the test compares
    // it with its value before the call.
    int activations = desktop_.activations();
    call(1, window(window_call::Activate{}));
    EXPECT_EQ(desktop_.activations(), activations + 1);
    EXPECT_TRUE(shown().focused);
}

TEST_F(WindowCalls, MinimisingReportsThePresenceAndRestoringBringsItBack) {
    call(1, window(window_call::SetMinimized{true}));
    EXPECT_TRUE(shown().minimized);
    auto reports = forms(take_reports());
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), form(report::PresenceChanged{{.on_screen = false, .occluded = false, .focused = true}}));
    call(1, window(window_call::SetMinimized{false}));
    reports = forms(take_reports());
    ASSERT_FALSE(reports.empty());
    // The window is back on screen before it has the focus again, so the first report says
    // unfocused, the same as after Show.
    EXPECT_EQ(reports.front(), form(report::PresenceChanged{{.on_screen = true, .occluded = false, .focused = false}}));
}

TEST_F(WindowCalls, MaximisingAndFullScreenAreReportedWithTheirFrames) {
    call(1, window(window_call::SetMaximized{true}));
    EXPECT_TRUE(shown().maximized);
    auto reports = forms(take_reports());
    // The test fixes that both the state and the new frame are reported, not their order, so each
    // is searched for.
    EXPECT_NE(std::find(reports.begin(), reports.end(), form(report::WindowMaximizedChanged{true})), reports.end())
        << ::testing::PrintToString(reports);
    EXPECT_NE(std::find(reports.begin(), reports.end(), form(report::WindowFrameChanged{{{0, 25}, {1440, 850}}})),
              reports.end())
        << ::testing::PrintToString(reports);

    call(1, window(window_call::SetFullscreen{true, std::nullopt}));
    EXPECT_TRUE(shown().fullscreen);
    reports = forms(take_reports());
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), form(report::WindowFullscreenChanged{true}));
}

TEST_F(WindowCalls, CloseClosesTheWindowAndTheProgramHearsIt) {
    // Unlike the close button in the next test, this call closes the window without asking the
    // program first.
    call(1, window(window_call::Close{}));
    EXPECT_FALSE(desktop_.window(view_));
    EXPECT_EQ(program_->closed, std::vector<std::uint64_t>{1});
    // Calls still queued for it find nothing.
    EXPECT_FALSE(program_->added[0].calls.send(window(window_call::SetTitle{"late"})));
}

TEST_F(WindowCalls, TheCloseButtonAsksTheProgramAndTheWindowStays) {
    ASSERT_TRUE(desktop_.close(view_));
    settle();
    EXPECT_EQ(forms(take_reports()), (Forms{form(report::CloseRequested{})}));
    EXPECT_TRUE(desktop_.window(view_));
    ASSERT_FALSE(desktop_.answers().empty());
    // Answering the desktop with "handled" keeps it from closing the window itself. The decision
    // is left to the program, which can send window_call::Close.
    EXPECT_TRUE(desktop_.answers().back().handled);
}

TEST_F(WindowCalls, BackIsPoppedByAProgramThatHandlesItAndOtherwiseAsksToClose) {
    ASSERT_TRUE(desktop_.go_back(view_));
    settle();
    EXPECT_EQ(forms(take_reports()), (Forms{form(report::CloseRequested{})}));
    ASSERT_FALSE(desktop_.answers().empty());
    EXPECT_TRUE(desktop_.answers().back().handled);

    // From here on, going back reports PopRoute in place of CloseRequested. This is a call on the
    // view rather than on its window, so it is not wrapped by window().
    call(1, messages::view_call::SetHandlesBack{true});
    ASSERT_TRUE(desktop_.go_back(view_));
    settle();
    EXPECT_EQ(forms(take_reports()), (Forms{form(report::PopRoute{})}));
    EXPECT_TRUE(desktop_.answers().back().handled);
    EXPECT_TRUE(desktop_.window(view_));
}

TEST_F(WindowCalls, TheTitleBarActionIsReportedAtFocusOnlyWhenItChanges) {
    // Known at opening (Maximize): the same value at a focus change says nothing.
    auto second = open(2);
    ASSERT_TRUE(desktop_.focus(view_));
    settle();
    auto reports = forms(take_reports());
    // The focus change brings other reports too, so the loop rules out this one kind and does not
    // expect an empty list.
    for (const auto& r : reports) EXPECT_EQ(r.find("TitleBarDoubleClickActionChanged"), std::string::npos) << r;

    // Setting the action reports nothing by itself; the new value is noticed at the focus changes
    // that follow.
    desktop_.set_title_bar_double_click_action(ui::TitleBarAction::Minimize);
    ASSERT_TRUE(desktop_.focus(second));
    settle();
    ASSERT_TRUE(desktop_.focus(view_));
    settle();
    reports = forms(take_reports());
    // take_reports() mixes the reports of both windows. Two means one for each window: a value
    // that a window has already reported is not repeated.
    EXPECT_EQ(std::count(reports.begin(), reports.end(),
                         form(report::TitleBarDoubleClickActionChanged{messages::TitleBarAction::Minimize})),
              2)
        << ::testing::PrintToString(reports);

    // Once a value was reported, an unknown one is reported as absent.
    desktop_.set_title_bar_double_click_action(std::nullopt);
    ASSERT_TRUE(desktop_.focus(second));
    settle();
    reports = forms(take_reports());
    // The program still holds Minimize, so it must be told that the value is gone. When no value
    // was ever known, nothing is reported, as the next test shows.
    EXPECT_NE(std::find(reports.begin(), reports.end(), form(report::TitleBarDoubleClickActionChanged{std::nullopt})),
              reports.end())
        << ::testing::PrintToString(reports);
}

TEST_F(ProgramWindowsTest, ATitleBarActionUnknownFromTheStartIsNeverReported) {
    // This must come before the first open(). WindowCalls would already have opened a window with
    // a known action, so the test uses the base fixture.
    desktop_.set_title_bar_double_click_action(std::nullopt);
    auto first = open(1);
    ask(2);
    auto second = desktop_.add_requested_view(only_request().request);
    settle();
    ASSERT_TRUE(desktop_.focus(first));
    settle();
    ASSERT_TRUE(desktop_.focus(second));
    settle();
    for (const auto& [window, r] : program_->heard->reports) {
        EXPECT_EQ(messages::debug_form(r).find("TitleBarDoubleClickActionChanged"), std::string::npos);
    }
    EXPECT_FALSE(program_->added[0].opened.title_bar_double_click_action.has_value());
}

TEST_F(WindowCalls, FocusMovingAwayAndBackIsReportedAsPresence) {
    auto second = open(2);
    take_reports();
    ASSERT_TRUE(desktop_.focus(view_));
    settle();
    // The reports are read directly because the number of the window is needed to tell the two
    // apart. They are copied before the list is cleared.
    auto reports = program_->heard->reports;
    program_->heard->reports.clear();
    std::vector<std::string> of_first;
    for (auto& [w, r] : reports) {
        if (w == 1) of_first.push_back(messages::debug_form(r));
    }
    // The presence comes before the Focus report. What window 2 reports about losing the focus was
    // filtered out above.
    EXPECT_EQ(of_first, (Forms{form(report::PresenceChanged{{.on_screen = true, .occluded = false, .focused = true}}),
                               form(report::Focus{{messages::ViewFocusState::Focused,
                                                   messages::ViewFocusDirection::Undefined}})}));
    (void)second;
}

TEST_F(WindowCalls, ANewDevicePixelRatioReportsScreenAndMetrics) {
    ASSERT_TRUE(desktop_.set_device_pixel_ratio(view_, 1));
    settle();
    // At ratio 1 the metrics equal the window's size, 640 x 400. The frame does not depend on the
    // ratio, so no frame is reported.
    EXPECT_EQ(forms(take_reports()), (Forms{form(report::ScreenChanged{1}),
                                            form(report::MetricsChanged{{.width = 640, .height = 400, .device_pixel_ratio = 1}})}));
}

TEST_F(WindowCalls, OcclusionIsReportedThroughTheWindowsChanges) {
    ASSERT_TRUE(desktop_.occlude(view_, true));
    settle();
    // A covered window still counts as on screen and keeps its focus; only the occluded flag
    // changes.
    EXPECT_EQ(forms(take_reports()), (Forms{form(report::PresenceChanged{{.on_screen = true, .occluded = true, .focused = true}})}));
}

class WithoutSizeLimits : public ProgramWindowsTest {
protected:
    WithoutSizeLimits() : ProgramWindowsTest(with([](auto& s) { s.services.size_limits = false; })) {}
};

TEST_F(WithoutSizeLimits, SizeLimitCallsChangeNothing) {
    auto view = open(1);
    // The program learns at opening that limits have no effect here. A call that sets one is still
    // taken, but leaves the window without a minimum.
    EXPECT_FALSE(program_->added[0].opened.size_limits);
    call(1, window(window_call::SetMinSize{messages::Size{300, 200}}));
    EXPECT_FALSE(desktop_.window(view)->min_size);
}

}  // namespace
}  // namespace vessa_program_window
