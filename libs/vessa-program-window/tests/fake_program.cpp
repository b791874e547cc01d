/*
 * Plays the program's side of a window and sets up the application that the tests drive. FakeView
 * turns each callback except `key` into a report in the Heard record that all windows of one
 * FakeProgram share; a key leaves an answer slot for the test to settle instead. FakeProgram keeps
 * the call sender of each added window, through which `call` speaks as the program. A test opens a
 * window, sends calls or desktop events, settles, and then takes the reports.
 */
#include "fake_program.h"

#include "ui/multi_view.h"
#include "ui/program_windows.h"
#include "ui/shell.h"

namespace vessa_program_window::testing {

namespace messages = vessa_window_messages;
namespace report = messages::view_report;

void FakeView::pointer(messages::PointerEvent event, const HeldModifiers& held) { report(report::Pointer{event, held}); }
namespace {
// The receiver is taken by value so that the coroutine owns it while suspended; a reference to the
// local in `key` would dangle. A wait that ends without a value counts as a key left unhandled.
ui::Future<bool> answer_of(ui::OneShotReceiver<bool> answer) {
    auto handled = co_await std::move(answer);
    co_return handled.value_or(false);
}
}  // namespace

// Not a coroutine itself, so the event and its slot are recorded before it returns, whether or not
// the future is awaited. The event and the answer of one key have the same index in their lists.
ui::Future<bool> FakeView::key(messages::KeyEvent event) {
    ++heard_->keys;
    heard_->key_events.push_back(std::move(event));
    auto [sender, receiver] = ui::one_shot<bool>();
    heard_->key_answers.push_back(std::move(sender));
    return answer_of(std::move(receiver));
}
void FakeView::focus(messages::ViewFocusEvent event) { report(report::Focus{event}); }
void FakeView::text_input_editing_value(messages::TextEditingValue value) { report(report::TextInputEditingValue{value}); }
void FakeView::text_input_action(messages::TextInputAction action) { report(report::TextInputAction{action}); }
void FakeView::text_input_closed() { report(report::TextInputClosed{}); }
void FakeView::copy() { report(report::Copy{}); }
void FakeView::cut() { report(report::Cut{}); }
void FakeView::paste() { report(report::Paste{}); }
void FakeView::edit(messages::EditCommand command) { report(report::Edit{command}); }
void FakeView::close_requested() { report(report::CloseRequested{}); }
void FakeView::pop_route() { report(report::PopRoute{}); }
void FakeView::metrics_changed(messages::Metrics metrics) { report(report::MetricsChanged{metrics}); }
void FakeView::screen_changed(std::optional<std::uint64_t> screen) { report(report::ScreenChanged{screen}); }
void FakeView::presence_changed(messages::Presence presence) { report(report::PresenceChanged{presence}); }
void FakeView::window_frame_changed(messages::Rect frame) { report(report::WindowFrameChanged{frame}); }
void FakeView::window_maximized_changed(bool maximized) { report(report::WindowMaximizedChanged{maximized}); }
void FakeView::window_fullscreen_changed(bool fullscreen) { report(report::WindowFullscreenChanged{fullscreen}); }
void FakeView::title_bar_double_click_action_changed(std::optional<messages::TitleBarAction> action) {
    report(report::TitleBarDoubleClickActionChanged{action});
}

std::shared_ptr<ViewLink> FakeProgram::add_view(std::uint64_t window, std::shared_ptr<ui::CompositionLayer> layer,
                                                ui::Sender<messages::ViewCall> calls, messages::OpenedWindow opened) {
    added.push_back({window, std::move(layer), std::move(calls), opened});
    return std::make_shared<FakeView>(window, heard);
}

void FakeProgram::window_refused(std::uint64_t window, messages::ViewError error) { refused.emplace_back(window, std::move(error)); }

void FakeProgram::window_closed(std::uint64_t window) {
    closed.push_back(window);
    // The link unroutes the window: its queue ends.
    for (auto& a : added) {
        // Overwriting the sender lets go of the old queue. The new sender belongs to a queue whose
        // other half vanishes with the temporary, and the entry itself stays in `added` for the
        // test to look at.
        if (a.window == window) a.calls = ui::Sender<messages::ViewCall>(ui::unbounded<messages::ViewCall>().first);
    }
}

headless::Settings ProgramWindowsTest::manual_views() {
    headless::Settings settings;
    // A request then waits at the desktop until the test adds its view, so the time in between can
    // be tested too.
    settings.add_requested_views = false;
    return settings;
}

// The members are built in the order of their declaration, which matters: the application needs
// the embedder's platform, and ViewWindows needs the application to listen on.
ProgramWindowsTest::ProgramWindowsTest(headless::Settings settings)
    : embedder_(std::move(settings)),
      app_(ui::App::create(embedder_.platform())),
      desktop_(embedder_.desktop()),
      windows_(state::ViewWindows::listen(*app_)) {
    embedder_.set_shell(std::make_unique<ui::Shell>(app_));
    auto program_windows = std::make_shared<ui_windows::ProgramWindows>(windows_, ui_windows::no_overlay);
    ui::mount_root_widget(
        *app_, ui::MultiViewApp::make({
                   .window_builder = [program_windows](ui::BuildContext& cx, const std::shared_ptr<ui::View>& view) {
                       // Null stands for a view that ViewWindows neither shows nor awaits.
                       return program_windows->builds(cx, *view) ? program_windows->build(*view) : nullptr;
                   },
                   .on_close_request =
                       [windows = windows_](ui::App& app, ui::ViewId view) {
                           // `update` gives an optional; when it holds no value, the answer is
                           // false.
                           return app.update(windows, [&](state::ViewWindows& w, ui::Context<state::ViewWindows>& cx) {
                                         return w.close_requested(view, cx);
                                     })
                               .value_or(false);
                       },
               }));
}

// A null `program` stands for the fixture's own. ASSERT_TRUE needs a function that returns void
// and leaves only this one, so `open` carries on after a failure here.
void ProgramWindowsTest::ask(std::uint64_t window, messages::WindowConfig config, std::shared_ptr<FakeProgram> program) {
    if (!program) program = program_;
    state::WindowRequest request{window, std::move(config), ProgramFace{"Notes", std::nullopt, nullptr}, program};
    ASSERT_TRUE(app_->update(windows_, [&](state::ViewWindows& w, ui::Context<state::ViewWindows>& cx) {
        w.ask_for_window(std::move(request), cx);
    }));
}

// Uses EXPECT because the function returns a value. With no request waiting, the default one is
// returned instead of reading from an empty list.
headless::ViewRequest ProgramWindowsTest::only_request() {
    auto requests = desktop_.view_requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? headless::ViewRequest{} : requests.front();
}

ui::ViewId ProgramWindowsTest::open(std::uint64_t window, messages::WindowConfig config, std::shared_ptr<FakeProgram> program) {
    ask(window, std::move(config), std::move(program));
    // There is no settling before this, so the request must be at the desktop as soon as `ask`
    // returns. An earlier request still waiting would make `only_request` fail.
    auto view = desktop_.add_requested_view(only_request().request);
    settle();
    return view;
}

// Looks only among the windows of the fixture's own program; those of another program given to
// `open` are not reached. A window number that is not found sends nothing.
void ProgramWindowsTest::call(std::uint64_t window, messages::ViewCall call) {
    for (auto& a : program_->added) {
        if (a.window == window) {
            EXPECT_TRUE(a.calls.send(std::move(call)));
        }
    }
    settle();
}

// The window numbers are dropped, so a test that must tell windows apart has to read
// `heard->reports` directly. Keys are not among the reports.
std::vector<messages::ViewReport> ProgramWindowsTest::take_reports() {
    std::vector<messages::ViewReport> taken;
    for (auto& [window, report] : program_->heard->reports) taken.push_back(std::move(report));
    // The reports were moved from, so they are cleared and the next call returns only what came
    // later.
    program_->heard->reports.clear();
    return taken;
}

}  // namespace vessa_program_window::testing
