// Views on request, their windows and hosts, and the view events the application hears.

#include <gtest/gtest.h>

#include "fixture.h"

namespace headless {
namespace {

using testing::Headless;
using testing::Recorder;
using Lines = std::vector<std::string>;

// A fixture that starts an application with the given settings and a recorder observing it. The
// tests act through the desktop as the user or the system, or through the platform, view and
// window as the application. Requests and events are queued, so a test calls settle() before it
// compares what the recorder heard, and take() empties that list so that the next comparison
// starts afresh. In these tests, window and metrics lines are compared in lists taken with true;
// the lists from a plain take() show none.
struct Viewing : Headless {
    // The recorder is declared further down, but its initializer runs before this body, so it
    // exists by the time it is registered.
    explicit Viewing(Settings settings = {}) : Headless(std::move(settings)) { app->add_observer(recorder); }

    // Requests a view; returns its request id.
    ui::RequestId request(ui::WindowConfig config = {}) {
        auto request = platform().request_view(config, "vessa-program:first:a.b");
        EXPECT_TRUE(request.has_value());
        // A refused request is noted as a failure but does not stop the test. The 0 it yields is
        // also what the recorder prints for a view that nobody requested.
        return request.value_or(0);
    }
    // A wrong count is noted without stopping the test: with no view the result is null, with
    // several it is the first.
    std::shared_ptr<ui::View> only_view() {
        auto views = platform().views();
        EXPECT_EQ(views.size(), 1u);
        return views.empty() ? nullptr : views.front();
    }

    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST(Views, ARequestedViewArrivesOnALaterTurnWithItsRequestId) {
    Viewing h;
    ui::WindowConfig config;
    config.title = "Notes";
    config.size = {400, 300};
    config.position = ui::Point{10, 20};
    auto request = h.request(config);
    // The request has been accepted but not yet carried out: the view exists after the next
    // settle().
    EXPECT_TRUE(h.platform().views().empty());
    h.settle();
    auto view = h.only_view();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->request_id(), request);
    EXPECT_EQ(h.recorder->take(), (Lines{fmt::format("added {} request {}", view->id(), request),
                                         fmt::format("focused {}", view->id())}));

    auto window = view->window();
    ASSERT_TRUE(window);
    // A frame holds left, top, right and bottom, not a size: 10 + 400 = 410 and 20 + 300 = 320.
    EXPECT_EQ(window->frame(), (ui::Frame{10, 20, 410, 320}));
    auto metrics = view->metrics();
    // Physical pixels are the logical size times the device pixel ratio: 400 x 300 at 2.0 is 800 x
    // 600.
    EXPECT_EQ(metrics.physical_size, (ui::Size{800, 600}));
    EXPECT_EQ(metrics.device_pixel_ratio, 2.0);
    EXPECT_EQ(metrics.screen, ui::ScreenId{1});
    EXPECT_FALSE(metrics.title_bar_area.has_value());
    auto shown = h.desktop.window(view->id());
    EXPECT_EQ(shown->title, "Notes");
    EXPECT_EQ(shown->config, config);
    EXPECT_TRUE(shown->visible);
    EXPECT_TRUE(shown->focused);
}

TEST(Views, TheDesktopAddsOrFailsRequestsWhenItIsToldTo) {
    Settings settings;
    // Requests now stay pending on the desktop until the test adds or fails each one by its id.
    settings.add_requested_views = false;
    Viewing h(settings);
    ui::WindowConfig hidden;
    hidden.visible = false;
    hidden.macos_title_bar.style = ui::MacosTitleBar::Hidden{28};
    auto first = h.request(hidden);
    auto second = h.request();
    h.settle();
    ASSERT_EQ(h.desktop.view_requests().size(), 2u);
    EXPECT_EQ(h.desktop.view_requests()[0].initial_data, "vessa-program:first:a.b");

    // The second request is settled before the first, and the recorder hears them in that order:
    // what counts is when the desktop answers, not when the application asked.
    EXPECT_TRUE(h.desktop.fail_view_request(second, "no room"));
    auto view = h.desktop.add_requested_view(first);
    // A request that has already failed is used up; adding it makes no view and gives the id 0.
    EXPECT_EQ(h.desktop.add_requested_view(second), 0u);
    h.settle();
    EXPECT_EQ(h.recorder->take(), (Lines{fmt::format("request {} failed: the platform could not make the view: no room", second),
                                         fmt::format("added {} request {}", view, first)}));
    EXPECT_FALSE(h.desktop.window(view)->visible);  // a hidden window takes no focus
    // The 28 is the height asked for in the hidden title bar style above; a window with the
    // default style reports no area at all.
    EXPECT_EQ(h.platform().view(view)->metrics().title_bar_area, (ui::TitleBarArea{28, 78, 0}));

    // A view that the desktop adds by itself answers no request, so its request id is empty and
    // the recorder prints 0.
    auto restored = h.desktop.add_view({});
    h.settle();
    EXPECT_EQ(h.recorder->take().front(), fmt::format("added {} request 0", restored));
    EXPECT_FALSE(h.platform().view(restored)->request_id().has_value());
}

// Both refusals are in the result of request_view itself, with no settle() needed, unlike a
// request that is accepted and fails later, which is heard as an event. A refusal with a reason
// carries the desktop's text after the colon.
TEST(Views, RefusedAtOnceAsUnsupportedOrFailed) {
    Settings without;
    without.services.views = false;
    Viewing unsupported(without);
    auto refused = unsupported.platform().request_view({}, "");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), ui::ViewError::unsupported());
    EXPECT_EQ(refused.error().display(), "the platform makes no views on request");

    Settings failing;
    failing.refuse_view_requests = "out of memory";
    Viewing failed(failing);
    refused = failed.platform().request_view({}, "");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(), "the platform could not make the view: out of memory");
}

TEST(Views, TheUserChangingAWindowIsReported) {
    Viewing h;
    h.request();
    h.settle();
    auto view = h.only_view();
    auto id = view->id();
    // Discards the lines of the view's arrival, so that the lists below hold just what the user's
    // changes cause.
    h.recorder->take();

    h.desktop.move(id, 300, 200);
    h.settle();
    EXPECT_EQ(h.recorder->take(true), (Lines{fmt::format("window {}", id)}));  // moved: no new metrics
    // The request named no size, so the window has the default 900 x 600: 300 + 900 = 1200 and 200
    // + 600 = 800.
    EXPECT_EQ(view->window()->frame(), (ui::Frame{300, 200, 1200, 800}));

    h.desktop.resize(id, 500, 400);
    h.settle();
    // A new size changes the metrics as well as the window: 500 x 400 at ratio 2.0 makes 1000 x
    // 800 physical pixels.
    EXPECT_EQ(h.recorder->take(true), (Lines{"metrics", fmt::format("window {}", id)}));
    EXPECT_EQ(view->metrics().physical_size, (ui::Size{1000, 800}));

    h.desktop.set_device_pixel_ratio(id, 1.0);
    h.desktop.minimize(id, true);
    h.desktop.occlude(id, true);
    h.settle();
    // The logical size is still 500 x 400; at ratio 1.0 the physical size equals it.
    EXPECT_EQ(view->metrics().physical_size, (ui::Size{500, 400}));
    EXPECT_TRUE(view->window()->is_minimized());
    EXPECT_TRUE(view->window()->is_occluded());
    // Changes made before one settle() are not folded together: two window lines arrive beside the
    // metrics line and the loss of focus.
    EXPECT_EQ(h.recorder->take(true), (Lines{"metrics", fmt::format("unfocused {}", id), fmt::format("window {}", id),
                                             fmt::format("window {}", id)}));

    h.desktop.focus(id);  // restores and focuses it
    h.settle();
    EXPECT_FALSE(view->window()->is_minimized());
    EXPECT_EQ(h.recorder->take(), (Lines{fmt::format("focused {}", id)}));

    h.desktop.move(id, 5000, 5000);  // off every screen
    h.settle();
    // The screen is part of the metrics, so this move gives a metrics line although the size is
    // the same, where the move within the screen gave none.
    EXPECT_FALSE(view->metrics().screen.has_value());
    EXPECT_EQ(h.recorder->take(true), (Lines{"metrics", fmt::format("window {}", id)}));
}

// The window is put exactly where it already is, so no coordinate changes. Code that skips an
// unchanged frame would leave the window maximised and send no notice; the test wants the state
// ended and exactly one window line, with no metrics line.
TEST(Views, TheUserPlacingAMaximisedWindowWhereItIsEndsItsMaximisedStateWithANotice) {
    struct Case {
        const char* name;
        // The current frame is passed in because it is known only once the window is maximised;
        // the lambdas capture nothing, so they convert to this plain function pointer.
        void (*place)(Desktop&, ui::ViewId, const ui::Frame&);
    };
    const Case cases[] = {
        {"moved to where it is",
         [](Desktop& d, ui::ViewId id, const ui::Frame& at) { d.move(id, at.left, at.top); }},
        {"resized to its size",
         [](Desktop& d, ui::ViewId id, const ui::Frame& at) { d.resize(id, at.width(), at.height()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own application and desktop, so neither starts from the state the
        // other left.
        Viewing h;
        h.request();
        h.settle();
        auto view = h.only_view();
        view->window()->set_maximized(true);
        h.settle();
        h.recorder->take(true);
        c.place(h.desktop, view->id(), view->window()->frame());
        h.settle();
        EXPECT_FALSE(view->window()->is_maximized());
        EXPECT_EQ(h.recorder->take(true), (Lines{fmt::format("window {}", view->id())}));
    }
}

TEST(Views, TheApplicationChangesItsWindows) {
    Viewing h;
    ui::WindowConfig config;
    config.size = {200, 100};
    config.position = ui::Point{0, 100};
    h.request(config);
    h.settle();
    auto view = h.only_view();
    auto window = view->window();
    auto id = view->id();
    h.recorder->take();

    // The window keeps its corner and grows from 200 x 100 to 300 x 200, since the last two
    // numbers are the right and bottom edges.
    window->set_frame({0, 100, 300, 300}, std::chrono::milliseconds(250));
    window->set_title("Renamed");
    window->start_drag();
    // The handle shows the new frame at once, without waiting for the 250 ms animation or for
    // settle(); the observer hears of it later.
    EXPECT_EQ(window->frame(), (ui::Frame{0, 100, 300, 300}));
    h.settle();
    // One window line for three calls: the new title and the drag are not reported as window
    // changes.
    EXPECT_EQ(h.recorder->take(true), (Lines{"metrics", fmt::format("window {}", id)}));
    auto shown = h.desktop.window(id);
    EXPECT_EQ(shown->title, "Renamed");
    EXPECT_EQ(shown->last_animation, std::chrono::milliseconds(250));
    EXPECT_EQ(shown->drags, 1);

    window->set_maximized(true);
    EXPECT_TRUE(window->is_maximized());
    EXPECT_EQ(window->frame(), (ui::Frame{0, 25, 1440, 875}));  // the screen's visible area
    window->set_maximized(false);
    // Leaving the maximised state brings back the frame from before it; leaving full screen below
    // does the same.
    EXPECT_EQ(window->frame(), (ui::Frame{0, 100, 300, 300}));

    window->set_fullscreen(true, std::nullopt);
    EXPECT_TRUE(window->is_fullscreen());
    EXPECT_EQ(window->frame(), (ui::Frame{0, 0, 1440, 900}));
    window->set_fullscreen(false, std::nullopt);
    EXPECT_EQ(window->frame(), (ui::Frame{0, 100, 300, 300}));

    auto* limits = window->size_limits();
    ASSERT_NE(limits, nullptr);
    limits->set_minimum_size(ui::Size{400, 50});  // the window grows to its new minimum
    // The width rises from 300 to the minimum of 400, while the height of 200 is already above 50
    // and stays. The top left corner does not move.
    EXPECT_EQ(window->frame(), (ui::Frame{0, 100, 400, 300}));
    limits->set_maximum_size(ui::Size{400, 150});
    // The height of 200 is cut to the maximum of 150, so the bottom edge is 100 + 150 = 250.
    EXPECT_EQ(window->frame(), (ui::Frame{0, 100, 400, 250}));
    limits->set_minimum_size(std::nullopt);
    EXPECT_FALSE(h.desktop.window(id)->min_size.has_value());

    window->hide();
    h.settle();
    EXPECT_FALSE(h.desktop.window(id)->visible);
    // Looks in the recorder's list without emptying it, as the list also holds lines from the
    // maximising, full screen and limit changes above.
    EXPECT_TRUE(std::count(h.recorder->heard.begin(), h.recorder->heard.end(), fmt::format("unfocused {}", id)));
    // Activating shows a hidden window as well as focusing it, and the desktop has both before the
    // next settle().
    window->activate();
    EXPECT_TRUE(h.desktop.window(id)->visible);
    EXPECT_TRUE(h.desktop.window(id)->focused);

    EXPECT_EQ(window->title_bar_double_click_action(), ui::TitleBarAction::Maximize);
    h.desktop.set_title_bar_double_click_action(std::nullopt);
    EXPECT_FALSE(window->title_bar_double_click_action().has_value());

    // Flushes what the steps above left queued, so that the list after close() holds the closing
    // alone.
    h.settle();
    h.recorder->take();
    window->close();
    EXPECT_TRUE(h.platform().view(id));  // it goes on a later turn
    h.settle();
    EXPECT_FALSE(h.platform().view(id));
    EXPECT_EQ(h.recorder->take(), (Lines{fmt::format("unfocused {}", id), fmt::format("removed {}", id)}));
    window->set_frame({0, 0, 10, 10}, std::nullopt);  // a closed window's handle does nothing
    h.settle();
    EXPECT_TRUE(h.recorder->take(true).empty());
}

// A null pointer is how a window says that the platform has no size limits, so callers must check
// it before use.
TEST(Views, WithoutSizeLimitsAWindowHasNone) {
    Settings settings;
    settings.services.size_limits = false;
    Viewing h(settings);
    h.request();
    h.settle();
    EXPECT_EQ(h.only_view()->window()->size_limits(), nullptr);
}

TEST(Views, QuestionsAreAnsweredByTheFirstObserverThatHandlesThem) {
    Viewing h;
    h.request();
    h.request();
    h.settle();
    auto views = h.desktop.views();
    ASSERT_EQ(views.size(), 2u);
    h.recorder->take();

    h.desktop.go_back(views[0]);
    h.recorder->handles_close = true;
    h.desktop.close(views[0]);  // handled: the window stays
    // The first close has to be answered while handles_close is still set, so the queue is run
    // before the flag is cleared.
    h.settle();
    h.recorder->handles_close = false;
    h.desktop.close(views[1]);  // nobody keeps it: it closes
    h.recorder->handles_back = true;
    h.desktop.go_back(views[0]);
    h.settle();

    auto answers = h.desktop.answers();
    // Answers are kept in the order of the questions: back unhandled, close handled, close
    // unhandled, back handled. Just the unhandled close removes its window.
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0].question, "back");
    EXPECT_FALSE(answers[0].handled);
    EXPECT_EQ(answers[1].question, "close");
    EXPECT_TRUE(answers[1].handled);
    EXPECT_FALSE(answers[2].handled);
    EXPECT_TRUE(answers[3].handled);
    EXPECT_EQ(h.desktop.views(), (std::vector<ui::ViewId>{views[0]}));
    auto heard = h.recorder->take();
    // Searched for rather than compared as a whole list, since closing a window can bring other
    // lines too, such as focus changes.
    EXPECT_NE(std::find(heard.begin(), heard.end(), fmt::format("removed {}", views[1])), heard.end());
}

TEST(Views, TheRestOfTheViewEventsReachEveryObserver) {
    Viewing h;
    h.request();
    h.settle();
    auto id = h.only_view()->id();
    h.recorder->take();

    h.desktop.set_active(false);
    h.desktop.set_active(true);
    h.desktop.change_locales({"fr-CH", "en-GB"});
    h.desktop.change_brightness(ui::Brightness::Dark);
    h.desktop.drag(id, ui::DragPhase::Dropped, {5, 5}, {ui::Pick::of_path("/tmp/a")});
    h.desktop.back_gesture(id, true);  // nobody takes it
    h.settle();
    // Set after the first gesture has been delivered, so that one is refused and the second is
    // taken.
    h.recorder->takes_gestures = true;
    h.desktop.back_gesture(id, false);
    h.settle();
    // Going inactive also takes the window's focus, but coming back gives no focused line here.
    // The refused gesture leaves just its started line; the one that is taken goes on to its
    // progress and, ended with false, to its cancellation.
    EXPECT_EQ(h.recorder->take(), (Lines{"lifecycle 2", fmt::format("unfocused {}", id), "lifecycle 1", "locales fr-CH,en-GB",
                                         "brightness 1", fmt::format("drag {} phase 3 items 1", id),
                                         fmt::format("gesture started {}", id), fmt::format("gesture started {}", id),
                                         "gesture at 0.5", "gesture cancelled"}));
    EXPECT_EQ(h.app->lifecycle(), ui::AppLifecycleState::Resumed);

    h.desktop.hide_application();
    h.settle();
    EXPECT_EQ(h.app->lifecycle(), ui::AppLifecycleState::Hidden);
    EXPECT_FALSE(h.desktop.window(id)->visible);
}

TEST(ViewHosts, CursorsFocusAndTheTextInputAreTheViewsOwn) {
    Viewing h;
    h.request();
    h.request();
    h.settle();
    auto views = h.platform().views();
    ASSERT_EQ(views.size(), 2u);
    auto& first = *views[0];
    auto& second = *views[1];
    h.recorder->take();

    first.host().activate_system_cursor(0, ui::SystemCursor::Click);
    first.host().activate_system_cursor(3, ui::SystemCursor::Text);
    // Cursors are kept per device: this replaces the entry of device 0 and leaves device 3 alone.
    // None is stored as a value, it does not erase the entry.
    first.host().activate_system_cursor(0, ui::SystemCursor::None);
    EXPECT_EQ(h.desktop.window(first.id())->cursors,
              (std::map<std::int64_t, ui::SystemCursor>{{0, ui::SystemCursor::None}, {3, ui::SystemCursor::Text}}));
    EXPECT_TRUE(h.desktop.window(second.id())->cursors.empty());

    // The second window took the focus when it came; the first asks for it back, then gives it up.
    first.host().request_focus_change(ui::ViewFocusState::Focused, ui::ViewFocusDirection::Forward);
    first.host().request_focus_change(ui::ViewFocusState::Unfocused, ui::ViewFocusDirection::Undefined);
    h.settle();
    // When focus passes between windows, the loser is reported before the winner. Giving it up
    // afterwards does not hand it back to the second window.
    EXPECT_EQ(h.recorder->take(), (Lines{fmt::format("unfocused {}", second.id()), fmt::format("focused {}", first.id()),
                                         fmt::format("unfocused {}", first.id())}));

    ASSERT_NE(first.host().text_input(), nullptr);
    first.host().text_input()->hide();
    EXPECT_EQ(h.desktop.window(first.id())->text_input_hides, 1);
    EXPECT_EQ(first.host().system_bars(), nullptr);  // desktops have none
}

// Reverses the services of the test above: system bars are there and text input is not, and the
// host returns null for the one that is missing.
TEST(ViewHosts, SystemBarsWhereThePlatformHasThem) {
    Settings settings;
    settings.services.system_bars = true;
    settings.services.text_input = false;
    Viewing h(settings);
    h.request();
    h.settle();
    auto view = h.only_view();
    EXPECT_EQ(view->host().text_input(), nullptr);
    auto* bars = view->host().system_bars();
    ASSERT_NE(bars, nullptr);
    bars->hide(ui::SystemBarsBehavior::ShowTransientBarsBySwipe);
    // The variant holds the behaviour while the bars are hidden by the application, and the bool
    // false once they are released.
    EXPECT_EQ(h.desktop.window(view->id())->system_bars,
              (std::variant<ui::SystemBarsBehavior, bool>(ui::SystemBarsBehavior::ShowTransientBarsBySwipe)));
    bars->release();
    EXPECT_EQ(h.desktop.window(view->id())->system_bars, (std::variant<ui::SystemBarsBehavior, bool>(false)));
}

}  // namespace
}  // namespace headless
