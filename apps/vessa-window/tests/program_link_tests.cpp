// The program link over the real transport: what Vessa hears of each window, and how a window's
// metrics report holds a live resize until Vessa has shown the program's picture.

#include "program_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "headless/desktop.h"
#include "vessa_played_by_test.h"
#include "window_process_harness.h"

namespace vessa_window {
namespace {

namespace messages = vessa_window_messages;
namespace from_window = messages::from_window;
namespace to_window = messages::to_window;
namespace report = messages::view_report;
using testing::Heard;
using testing::VessaPlayedByTest;

// The expected log texts spell this number out as "window=4", so changing it means changing those
// strings as well.
constexpr std::uint64_t window_id = 4;
constexpr std::uint32_t context_id = 77;

// Real ports stand for the fences of the headless layer contexts; their receive rights stay here.
struct Fences {
    // Keeps the receive rights alive for the whole test. A Mach send right turns into a dead name
    // once its receive right is gone, and the fence sent with a report would then be worthless.
    std::vector<messages::ReceiveRight> made;
    // The send right is made before the port is moved into the list, since the local is
    // empty-handed afterwards. release() then gives the right out as a bare number, so it does not
    // end with the local and belongs to the caller.
    std::uint32_t make() {
        auto port = messages::ReceiveRight::create();
        auto right = port->make_send();
        made.push_back(*std::move(port));
        return right->release();
    }
};

headless::Settings with_fences(const std::shared_ptr<Fences>& fences) {
    headless::Settings settings;
    // The lambda copies the shared pointer, so the fences live as long as any copy of these
    // settings can still ask for one.
    settings.fence_ports = [fences] { return fences->make(); };
    return settings;
}

// The defaults describe a window that is fully in sight on screen 1. Its 1280 by 800 is also the
// size shown_window() reports as drawn, so a resize in a test starts from a picture that matches.
messages::OpenedWindow opened(std::optional<std::uint64_t> screen = 1,
                              messages::Presence presence = {.on_screen = true, .occluded = false, .focused = true}) {
    messages::OpenedWindow window;
    window.metrics = {.width = 1280, .height = 800, .device_pixel_ratio = 2};
    window.screen = screen;
    window.presence = presence;
    return window;
}

// Made before the harness, whose desktop makes fences from it.
struct WithFences {
    std::shared_ptr<Fences> fences_ = std::make_shared<Fences>();
};

// Bases are built in the order listed, so WithFences has to stand before the harness. As a member
// of this class, fences_ would not exist yet when the constructor passes it to with_fences().
class ProgramLinkTest : protected WithFences, public testing::WindowProcessHarness {
protected:
    ProgramLinkTest() : WindowProcessHarness(with_fences(fences_)) {}

    void SetUp() override {
        WindowProcessHarness::SetUp();
        // Each step needs the one before: Vessa's side makes the port, the connection takes its
        // right, and the program link sends through the connection. The harness goes first because
        // embedder_ is used here.
        vessa_ = std::make_unique<VessaPlayedByTest>(embedder_, "");
        auto [port, right] = vessa_->new_port();
        port_ = port;
        // waits_ is shared between the connection and the test, which lets a test report pictures
        // as shown without sending a message for them.
        connection_ = Connection::welcomed("Notes", std::move(right), waits_);
        program_ = std::make_shared<VessaProgram>(connection_, embedder_.platform());
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp, so each object goes before the one it was built
        // on: views, program, connection, then Vessa's end of the port and last the harness.
        views_.clear();
        program_.reset();
        connection_.reset();
        vessa_.reset();
        WindowProcessHarness::TearDown();
    }

    // Vessa asks for the window, as the connection thread and the dispatcher pass it on.
    void announce(std::uint64_t window = window_id, std::uint32_t context = context_id) {
        // The request goes to both listeners. waits_ notes that Vessa awaits an answer, and the
        // connection keeps the named layers under the window's number until a view takes them. A
        // test that skips this gets a window without layers.
        to_window::OpenWindow request{.window = window, .config = {}, .layers = {context}};
        waits_->heard(request);
        (void)connection_->received(request);
    }

    // The view of the window added, with a call queue whose receiving end the test keeps.
    std::shared_ptr<VessaView> add(std::uint64_t window = window_id, messages::OpenedWindow opened_window = opened()) {
        auto [sender, receiver] = ui::unbounded<messages::ViewCall>();
        // emplace does not overwrite. When a test adds the same window twice, the map keeps the
        // first receiver and the second queue loses its receiving end here.
        calls_.emplace(window, std::move(receiver));
        // Replaced on every call, so after two adds layer_ is the layer of the second view.
        layer_ = embedder_.platform()->compositor()->make_layer(true);
        // add_view returns a more general type, while the tests need standing() and layer_host()
        // of VessaView. The cast gives null if the program ever returned another kind of view.
        auto link = std::dynamic_pointer_cast<VessaView>(program_->add_view(window, layer_, std::move(sender), opened_window));
        // A second owner beside the returned pointer, so a test may drop its own copy. To see a
        // view released, a test has to clear this list too.
        views_.push_back(link);
        return link;
    }

    // A window opened and shown, whose first picture Vessa has shown: its resizes wait.
    std::shared_ptr<VessaView> shown_window() {
        // The order matters: the layers must be announced before the view looks for them, and
        // WindowOpened is taken off the queue so that the next message heard is the test's own.
        // Without the final shown() the window would have no picture yet, and a resize would not
        // wait for one.
        announce();
        auto view = add();
        EXPECT_TRUE(std::holds_alternative<from_window::WindowOpened>(vessa_->next().message()));
        waits_->shown(window_id, {1280, 800});
        return view;
    }

    std::shared_ptr<ResizeWaits> waits_ = std::make_shared<ResizeWaits>();
    std::unique_ptr<VessaPlayedByTest> vessa_;
    int port_ = 0;
    std::shared_ptr<Connection> connection_;
    std::shared_ptr<VessaProgram> program_;
    std::shared_ptr<ui::CompositionLayer> layer_;
    std::map<std::uint64_t, ui::Receiver<messages::ViewCall>> calls_;
    std::vector<std::shared_ptr<VessaView>> views_;
};

TEST_F(ProgramLinkTest, AddingAViewShowsItsLayersRoutesItsCallsAndSaysWindowOpened) {
    announce();
    // Screen 2 and an occluded window differ from the defaults, so the test sees that the given
    // state is passed on. On screen but occluded comes out as not in sight.
    auto view = add(window_id, opened(2, {.on_screen = true, .occluded = true, .focused = false}));
    Heard heard = vessa_->next();
    EXPECT_EQ(heard.port, port_);
    EXPECT_TRUE(heard.ports.empty());
    EXPECT_EQ(heard.message(), messages::FromWindow(from_window::WindowOpened{
                                   window_id, opened(2, {.on_screen = true, .occluded = true, .focused = false})}));

    // The host of Vessa's context sits in the window's layer, anchored at its corner.
    auto hosted = layer_->system_layers();
    ASSERT_EQ(hosted.size(), 1u);
    EXPECT_EQ(hosted[0]->context_id(), context_id);
    EXPECT_EQ(hosted[0]->anchor_point(), (ui::Point{0, 0}));
    ASSERT_TRUE(view->layer_host());
    EXPECT_EQ(view->layer_host()->layer(), hosted[0]);
    EXPECT_EQ(view->standing().screen, 2u);
    EXPECT_FALSE(view->standing().in_sight);

    // Vessa's calls for the window reach its queue.
    messages::ViewCall call = messages::view_call::SetCursor{messages::Cursor::Text};
    (void)connection_->received(to_window::View{window_id, call});
    // try_next does not wait, so the call must already be in the queue when received() returns.
    auto routed = calls_.at(window_id).try_next();
    ASSERT_TRUE(routed);
    EXPECT_EQ(messages::debug_form(*routed), messages::debug_form(call));

    // The window's answer settled Vessa's request: nothing is awaited any more.
    waits_->shown(window_id, {1, 1});
    EXPECT_TRUE(waits_->awaits(window_id));

    // Releasing the last copy of the view stops showing Vessa's layers.
    hosted.clear();
    views_.clear();
    view.reset();
    EXPECT_TRUE(layer_->system_layers().empty());
}

TEST_F(ProgramLinkTest, LayersAreShownOnceAndAWindowWithoutThemStillOpensWithAWarning) {
    announce();
    add();
    (void)vessa_->next();
    // The first view took the layers kept for window 4, so this one finds none. It must still open
    // and tell Vessa so, and layer_, now the second view's layer, must stay empty.
    auto again = add();
    EXPECT_FALSE(again->layer_host());
    EXPECT_TRUE(layer_->system_layers().empty());
    EXPECT_TRUE(std::holds_alternative<from_window::WindowOpened>(vessa_->next().message()));
    EXPECT_NE(log().find("vessa_window::program_link: Vessa named no layers for the window window=4"), std::string::npos)
        << log();
}

TEST_F(ProgramLinkTest, ARefusedWindowForgetsItsLayersAndRoutesNothing) {
    announce();
    program_->window_refused(window_id, messages::view_error::Failed{"no room"});
    EXPECT_EQ(vessa_->next().message(),
              messages::FromWindow(from_window::WindowRefused{window_id, messages::view_error::Failed{"no room"}}));
    // Taking the layers gives nothing, so a later window under the same number cannot pick up
    // those of the refused one.
    EXPECT_FALSE(connection_->take_layers(window_id));
    (void)connection_->received(to_window::View{window_id, messages::view_call::SetHandlesBack{true}});
    EXPECT_NE(log().find("a call on a window that is gone window=4"), std::string::npos) << log();
}

TEST_F(ProgramLinkTest, AClosedWindowIsUnroutedAndForgottenBeforeVessaHearsIt) {
    shown_window();
    // By the time Vessa hears WindowClosed, the waits and the route must be gone already. The
    // checks after it rely on that and do no waiting of their own.
    program_->window_closed(window_id);
    EXPECT_EQ(vessa_->next().message(), messages::FromWindow(from_window::WindowClosed{window_id}));
    EXPECT_FALSE(waits_->awaits(window_id));
    (void)connection_->received(to_window::View{window_id, messages::view_call::SetHandlesBack{true}});
    EXPECT_NE(log().find("a call on a window that is gone window=4"), std::string::npos) << log();
    // The late call was logged and dropped; it must not have reached the queue of the closed
    // window either.
    EXPECT_FALSE(calls_.at(window_id).try_next());
}

TEST_F(ProgramLinkTest, EveryReportBecomesOneViewMessageOfTheWindow) {
    announce();
    // Starts on no known screen, so that the screen_changed(3) in the table visibly changes the
    // standing. It also keeps the metrics report earlier in the table from waiting with a fence,
    // which is why every case can expect no ports.
    auto view = add(window_id, opened(std::nullopt));
    (void)vessa_->next();
    messages::PointerEvent pointer{};
    messages::TextEditingValue editing{};
    struct Case {
        // Each case pairs one call on the view with the report it must turn into. Some lambdas
        // capture pointer and editing by reference, so those locals have to outlive the loop.
        std::function<void(VessaView&)> act;
        messages::ViewReport report;
    };
    const std::vector<Case> cases = {
        {[&](VessaView& v) { v.pointer(pointer, {{0x700E1, 0x200000102}}); },
         report::Pointer{pointer, {{0x700E1, 0x200000102}}}},
        {[](VessaView& v) { v.focus({messages::ViewFocusState::Focused, messages::ViewFocusDirection::Forward}); },
         report::Focus{{messages::ViewFocusState::Focused, messages::ViewFocusDirection::Forward}}},
        {[&](VessaView& v) { v.text_input_editing_value(editing); }, report::TextInputEditingValue{editing}},
        {[](VessaView& v) { v.text_input_action(messages::TextInputAction::Go); },
         report::TextInputAction{messages::TextInputAction::Go}},
        {[](VessaView& v) { v.text_input_closed(); }, report::TextInputClosed{}},
        {[](VessaView& v) { v.copy(); }, report::Copy{}},
        {[](VessaView& v) { v.cut(); }, report::Cut{}},
        {[](VessaView& v) { v.paste(); }, report::Paste{}},
        {[](VessaView& v) { v.edit(messages::EditCommand::SelectAll); }, report::Edit{messages::EditCommand::SelectAll}},
        {[](VessaView& v) { v.close_requested(); }, report::CloseRequested{}},
        {[](VessaView& v) { v.pop_route(); }, report::PopRoute{}},
        {[](VessaView& v) { v.metrics_changed({.width = 10, .height = 20, .device_pixel_ratio = 1}); },
         report::MetricsChanged{{.width = 10, .height = 20, .device_pixel_ratio = 1}}},
        {[](VessaView& v) { v.screen_changed(3); }, report::ScreenChanged{3}},
        {[](VessaView& v) { v.presence_changed({.on_screen = false, .occluded = true, .focused = true}); },
         report::PresenceChanged{{.on_screen = false, .occluded = true, .focused = true}}},
        {[](VessaView& v) { v.window_frame_changed({{1, 2}, {3, 4}}); }, report::WindowFrameChanged{{{1, 2}, {3, 4}}}},
        {[](VessaView& v) { v.window_maximized_changed(true); }, report::WindowMaximizedChanged{true}},
        {[](VessaView& v) { v.window_fullscreen_changed(true); }, report::WindowFullscreenChanged{true}},
        {[](VessaView& v) { v.title_bar_double_click_action_changed(messages::TitleBarAction::Minimize); },
         report::TitleBarDoubleClickActionChanged{messages::TitleBarAction::Minimize}},
        {[](VessaView& v) { v.title_bar_double_click_action_changed(std::nullopt); },
         report::TitleBarDoubleClickActionChanged{std::nullopt}},
    };
    // One message is read for each call. If a call sent two, the extra one would be read by the
    // next case and fail there, so a failure may have its cause one row earlier.
    for (const auto& c : cases) {
        c.act(*view);
        Heard heard = vessa_->next();
        EXPECT_EQ(heard.port, port_);
        EXPECT_TRUE(heard.ports.empty());
        EXPECT_EQ(messages::debug_form(heard.message()), messages::debug_form(messages::FromWindow(from_window::View{window_id, c.report})));
    }
    // The standing follows what was reported.
    EXPECT_EQ(view->standing().screen, 3u);
    EXPECT_FALSE(view->standing().in_sight);
}

TEST_F(ProgramLinkTest, APointerWithNoModifiersHeldEndsInAnEmptyList) {
    announce();
    auto view = add();
    (void)vessa_->next();
    view->pointer(messages::PointerEvent{}, {});
    Heard heard = vessa_->next();
    // back() on an empty buffer is undefined, hence the ASSERT. The modifiers are written last, so
    // an empty list leaves its zero as the final byte.
    ASSERT_FALSE(heard.bytes.empty());
    EXPECT_EQ(heard.bytes.back(), 0x00);
    // Kept in a named local because the reference below points into it; a temporary would be gone
    // before the modifiers are read.
    auto message = heard.message();
    const auto& pointer = std::get<report::Pointer>(std::get<from_window::View>(message).report);
    EXPECT_TRUE(pointer.modifiers.empty());
}

TEST_F(ProgramLinkTest, AKeyGoesWithANewNumberAndIsAnsweredByTheReply) {
    announce();
    auto view = add();
    (void)vessa_->next();
    // Unset until the reply arrives, so "not answered yet" can be told from "answered with false".
    std::optional<bool> handled;
    // View and result are passed as parameters and not captured. The lambda is a temporary that
    // ends with this statement, and captures would end with it while the coroutine is still
    // suspended; parameters are kept in the coroutine's own frame.
    embedder_.executor()
        .spawn([](std::shared_ptr<VessaView> view, std::optional<bool>& handled) -> ui::Future<void> {
            handled = co_await view->key({});
        }(view, handled))
        .detach();
    Heard heard = vessa_->next();
    // The first key of a program gets number 0, and the reply has to name the same number to
    // resume the waiting coroutine.
    EXPECT_EQ(heard.message(), messages::FromWindow(from_window::Key{.window = window_id, .key = 0}));
    (void)connection_->received(to_window::KeyReplied{.key = 0, .handled = true});
    ASSERT_TRUE(embedder_.run_until([&] { return handled.has_value(); }));
    EXPECT_EQ(handled, true);
}

TEST_F(ProgramLinkTest, AResizeWaitsWithAFenceUntilVessaShowsThePictureOfTheNewSize) {
    auto view = shown_window();
    // Atomic because the thread playing Vessa writes it while the test's thread reads it.
    std::atomic<bool> picture_shown{false};
    // Vessa draws the new size a little later, first in a size it was not asked for.
    std::thread vessa([&] {
        // The pauses give metrics_changed time to start waiting and then to wrongly stop at 1300
        // by 800. The flag is set before the right size is shown; the other way round the resize
        // could return while it still read false.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        waits_->shown(window_id, {1300, 800});
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        picture_shown = true;
        waits_->shown(window_id, {1400, 900});
    });
    view->metrics_changed({.width = 1400, .height = 900, .device_pixel_ratio = 2});
    // Read before the join: afterwards the thread has finished and the flag would be true however
    // early the resize returned.
    bool came_first = picture_shown;
    vessa.join();
    EXPECT_TRUE(came_first) << "the resize went on before the picture of its size was shown";
    Heard heard = vessa_->next();
    EXPECT_EQ(heard.ports.size(), 1u) << "the report carries the fence";
    EXPECT_EQ(heard.message(), messages::FromWindow(from_window::View{
                                   window_id, report::MetricsChanged{{.width = 1400, .height = 900, .device_pixel_ratio = 2}}}));
    EXPECT_NE(log().find("the resize got the program's picture window=4 size=1400x900"), std::string::npos) << log();
}

struct NoWait {
    const char* name;
    // Takes the base fixture because ProgramLinkNoWait is declared only further down. The cases
    // that need more cast down to it, which is valid since the tests they run in derive from it.
    std::function<void(ProgramLinkTest&, VessaView&)> before;
};

// The methods are public because the case lambdas stand outside the class and cannot reach its
// protected members. Each takes away one condition for waiting: no request outstanding, a live
// connection, a picture already shown.
class ProgramLinkNoWait : public ProgramLinkTest, public ::testing::WithParamInterface<NoWait> {
public:
    void awaits_request() { waits_->heard(to_window::OpenFileDialog{.dialog = 3}); }
    void ends() { connection_->end(); }
    void forgets() { waits_->forget(window_id); }
};

TEST_P(ProgramLinkNoWait, TheReportGoesWithoutAFenceAndNothingWaits) {
    auto view = shown_window();
    GetParam().before(*this, *view);
    while (!vessa_->heard().empty()) vessa_->heard().pop_front();
    // The window would wait for this size if the case had not changed one thing beforehand, so a
    // missing fence can be put down to that one thing.
    view->metrics_changed({.width = 1400, .height = 900, .device_pixel_ratio = 2});
    Heard heard = vessa_->next();
    // A case that changes the screen or the presence sends its own report, which may arrive after
    // the queue was emptied. Those are skipped until the metrics report comes.
    while (!std::holds_alternative<report::MetricsChanged>(std::get<from_window::View>(heard.message()).report)) {
        heard = vessa_->next();
    }
    EXPECT_TRUE(heard.ports.empty());
    // Both outcomes of a wait, getting the picture and giving up, are logged with this beginning,
    // so its absence shows that no wait took place.
    EXPECT_EQ(log().find("the resize "), std::string::npos) << log();
}

// The last argument names each test after its case. GoogleTest wants such names unique and made of
// letters and digits, which is why they have no spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramLinkNoWait,
    ::testing::Values(
        NoWait{"Occluded", [](ProgramLinkTest&, VessaView& v) { v.presence_changed({.on_screen = true, .occluded = true, .focused = true}); }},
        NoWait{"Minimised", [](ProgramLinkTest&, VessaView& v) { v.presence_changed({.on_screen = false, .occluded = false, .focused = false}); }},
        NoWait{"OnNoKnownScreen", [](ProgramLinkTest&, VessaView& v) { v.screen_changed(std::nullopt); }},
        NoWait{"WhileAFileDialogIsAwaited", [](ProgramLinkTest& t, VessaView&) { static_cast<ProgramLinkNoWait&>(t).awaits_request(); }},
        NoWait{"AfterTheConnectionEnded", [](ProgramLinkTest& t, VessaView&) { static_cast<ProgramLinkNoWait&>(t).ends(); }},
        NoWait{"ForAWindowWithNoPictureYet", [](ProgramLinkTest& t, VessaView&) { static_cast<ProgramLinkNoWait&>(t).forgets(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgramLinkTest, AWindowWithoutLayersNeverWaits) {
    auto view = add();  // no layers announced
    (void)vessa_->next();
    // A picture is reported and the window is in sight, so the missing layers are the only reason
    // left not to wait.
    waits_->shown(window_id, {1280, 800});
    view->metrics_changed({.width = 1400, .height = 900, .device_pixel_ratio = 2});
    EXPECT_TRUE(vessa_->next().ports.empty());
    EXPECT_EQ(log().find("the resize "), std::string::npos) << log();
}

TEST_F(ProgramLinkTest, AWindowOpenedOutOfSightWaitsOnceItComesIntoSight) {
    announce();
    auto view = add(window_id, opened(1, {.on_screen = false, .occluded = false, .focused = false}));
    (void)vessa_->next();
    waits_->shown(window_id, {1280, 800});
    // Drawn once but out of sight: the report goes at once and without a fence, and nobody needs
    // to show 1300 by 800.
    view->metrics_changed({.width = 1300, .height = 800, .device_pixel_ratio = 2});
    EXPECT_TRUE(vessa_->next().ports.empty());

    // Only the presence changes between the two resizes. The same view must now hold the next one
    // until the thread below shows 1400 by 800.
    view->presence_changed({.on_screen = true, .occluded = false, .focused = true});
    (void)vessa_->next();
    std::thread vessa([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        waits_->shown(window_id, {1400, 800});
    });
    view->metrics_changed({.width = 1400, .height = 800, .device_pixel_ratio = 2});
    vessa.join();
    EXPECT_EQ(vessa_->next().ports.size(), 1u);
    EXPECT_NE(log().find("the resize got the program's picture window=4 size=1400x800"), std::string::npos) << log();
}

TEST_F(ProgramLinkTest, AVessaThatNeverDrawsCostsTheResizeNoMoreThanTheBound) {
    auto view = shown_window();
    // Nobody shows 1400 by 900, so this call can return only by its own time limit. The fence
    // still goes with the report, since it is attached whether or not the picture came in time.
    view->metrics_changed({.width = 1400, .height = 900, .device_pixel_ratio = 2});
    EXPECT_EQ(vessa_->next().ports.size(), 1u);
    EXPECT_NE(log().find("the resize gave up waiting for the program's picture window=4 size=1400x900"), std::string::npos)
        << log();
}

}  // namespace
}  // namespace vessa_window
