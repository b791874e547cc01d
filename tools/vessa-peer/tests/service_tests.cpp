// The service driven directly by the test, against program apps played by the test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app_bundles.h"
#include "app_played_by_test.h"
#include "script.h"
#include "service.h"

namespace vessa_peer {
namespace {

namespace messages = vessa_window_messages;
namespace from_window = messages::from_window;
namespace to_window = messages::to_window;
using testing::AppPlayedByTest;
using testing::hello_of;

// The longest wait for one happening. A test that passes goes on as soon as the happening comes,
// so a generous limit costs time only on failure.
constexpr std::chrono::seconds limit{5};

// Gives each test an open service with a data folder and a bootstrap folder of its own. The test's
// thread runs the service through `next`: the usual step is to send from the app, call
// `service_->next`, and then read the answer with the app's `next`. Without the middle call an
// answer would not be there to read.
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The service and the apps that look it up share this process, so one variable sends both
        // to the same folder. It has to be set before the service is created.
        setenv("VESSA_BOOTSTRAP_DIR", (folder_.path() / "bootstrap").c_str(), 1);
        std::filesystem::create_directory(folder_.path() / "bootstrap");
        // Replaces whatever mode the process's umask left with access for the owner only.
        std::filesystem::permissions(folder_.path() / "bootstrap", std::filesystem::perms::owner_all);
        auto created = Service::create((folder_.path() / "data").string());
        ASSERT_TRUE(created) << created.error();
        service_ = *std::move(created);
        // Creating and opening fail separately: a second service on the same folder can be created
        // but not opened, as OneDataFolderHasOneVessa shows.
        auto opened = service_->open();
        ASSERT_TRUE(opened) << opened.error();
    }
    void TearDown() override {
        // The service ends while the variable still names its folder; the folder itself goes
        // later, with the fixture.
        service_.reset();
        unsetenv("VESSA_BOOTSTRAP_DIR");
    }

    // The next happening, which must be a `Kind`.
    template <typename Kind>
    std::optional<Kind> next_of() {
        auto happened = service_->next(limit);
        // An expectation and not an assertion, because gtest's assertions return nothing and
        // cannot stand in a function with a result. The caller gets an empty optional and has to
        // check it.
        EXPECT_TRUE(happened && std::holds_alternative<Kind>(*happened)) << "another happening, or none";
        if (!happened || !std::holds_alternative<Kind>(*happened)) return std::nullopt;
        return std::get<Kind>(*std::move(happened));
    }

    // An app that said hello and was welcomed; its session is 1 more than the last.
    SessionId welcomed(AppPlayedByTest& app) {
        // The app said hello in its constructor, so that must be the oldest happening still unread
        // when this is called.
        auto said = next_of<happening::SaidHello>();
        if (!said) return 0;
        EXPECT_TRUE(service_->welcome(said->session, "Notes"));
        // Also gives the app the session's port; before this its `send` throws.
        EXPECT_TRUE(app.welcomed());
        return said->session;
    }

    // The layer context of each window of the session.
    std::map<std::uint64_t, std::uint32_t> contexts(SessionId session) {
        // A copy, so it can be compared as a whole and does not change with later reports.
        std::map<std::uint64_t, std::uint32_t> out;
        for (const auto& [window, seen] : service_->session(session)->windows) out[window] = seen.context;
        return out;
    }

    // Declared before the service, so that it is destroyed after it.
    vessa_testing::TemporaryFolder folder_;
    std::unique_ptr<Service> service_;
};

TEST_F(ServiceTest, WelcomesAnAppWithAPortOfItsOwnAndNoticesWhenItGoes) {
    // Another launch reason than `hello_of` gives, and filled lists, so that the comparison below
    // covers what the wire carries and not only empty fields.
    auto hello = messages::Hello{*messages::ProgramId::parse("dev.vessa.notes"), messages::launch_reason::UserOpened{},
                                 {{"/a"}, {"https://l"}}};
    auto app = std::make_unique<AppPlayedByTest>(service_->bootstrap_name(), hello);
    auto said = next_of<happening::SaidHello>();
    ASSERT_TRUE(said);
    EXPECT_TRUE(messages::wire_equal(messages::FromWindow(said->hello), messages::FromWindow(hello)));
    EXPECT_EQ(service_->live_sessions(), 1u);
    ASSERT_TRUE(service_->welcome(said->session, "Notes"));
    // A session is welcomed once; the second attempt fails and leaves the stage as it was.
    EXPECT_FALSE(service_->welcome(said->session, "Twice"));
    ASSERT_TRUE(app->welcomed());
    EXPECT_EQ(service_->session(said->session)->stage, Session::Stage::welcomed);

    app.reset();  // the process of the app ends: its right to the session's port goes with it
    auto gone = next_of<happening::Gone>();
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->session, said->session);
    EXPECT_EQ(service_->live_sessions(), 0u);
}

// The session ends with the refusal itself: the app is still there and no `Gone` has been read
// when the live sessions are counted.
TEST_F(ServiceTest, RefusesAnAppWhenTold) {
    AppPlayedByTest app(service_->bootstrap_name(), hello_of("dev.vessa.notes"));
    auto said = next_of<happening::SaidHello>();
    ASSERT_TRUE(said);
    ASSERT_TRUE(service_->refuse(said->session, "not installed"));
    auto refused = app.next();
    ASSERT_TRUE(refused);
    EXPECT_TRUE(messages::wire_equal(*refused, to_window::Refused{"not installed"}));
    EXPECT_EQ(service_->live_sessions(), 0u);
}

// Each report gets its answer without the test telling the service what to say. The cases share
// one session and run in order, so window 3 is opened before it asks to be closed. The app picks
// the window numbers itself; the service was not asked to open any.
TEST_F(ServiceTest, AnswersKeysQuitsAndOpenedWindowsByItself) {
    AppPlayedByTest app(service_->bootstrap_name(), hello_of("dev.vessa.notes"));
    welcomed(app);
    struct Case {
        messages::FromWindow sent;
        messages::ToWindow answer;
    };
    messages::OpenedWindow opened;
    opened.metrics.width = 1280;
    opened.metrics.height = 800;
    // Otherwise three text input calls would follow the picture and be taken for the next case's
    // answer.
    service_->answers().text_fields = false;  // the picture is the only answer to an opened window
    for (const auto& c : {
             // A key without the command key held is the program's own.
             Case{from_window::Key{.window = 1, .key = 4}, to_window::KeyReplied{4, true}},
             Case{from_window::QuitRequested{}, to_window::QuitAnswered{messages::AppExitResponse::Exit}},
             Case{from_window::WindowOpened{3, opened}, to_window::PictureShown{3, {1280, 800}}},
             Case{from_window::View{3, messages::view_report::CloseRequested{}},
                  to_window::View{3, messages::view_call::Window{messages::window_call::Close{}}}},
         }) {
        app.send(c.sent);
        // Answering by itself does not hide the report: the test still hears of it.
        EXPECT_TRUE(std::holds_alternative<happening::Heard>(*service_->next(limit)));
        auto answer = app.next();
        ASSERT_TRUE(answer) << messages::debug_form(c.sent);
        EXPECT_TRUE(messages::wire_equal(*answer, c.answer)) << messages::debug_form(*answer);
    }
}

// The fence is held until the picture of the reported size is shown; then it is let go.
TEST_F(ServiceTest, AnswersAFencedMetricsReportWithThePictureOfItsSizeAndReleasesTheFence) {
    AppPlayedByTest app(service_->bootstrap_name(), hello_of("dev.vessa.notes"));
    welcomed(app);
    messages::Metrics metrics;
    metrics.width = 800;
    metrics.height = 600;
    // Unfenced: nothing to answer; the quit answer is the next message.
    app.send(from_window::View{2, messages::view_report::MetricsChanged{metrics}});
    app.send(from_window::QuitRequested{});
    service_->next(limit);
    service_->next(limit);
    EXPECT_TRUE(std::holds_alternative<to_window::QuitAnswered>(*app.next()));

    // The fence is a port whose send right travels with the report. Whoever holds that right holds
    // the fence, and letting it go is seen here as the port having no senders.
    auto fence = *messages::ReceiveRight::create();
    std::vector<messages::SendRight> ports;
    // The right is moved into the message and the test keeps none, as a right left here would hold
    // back the notice for good.
    ports.push_back(*fence.make_send());
    // Asked for once a send right exists; a port that has no sender yet could give the notice at
    // once.
    ASSERT_TRUE(fence.notify_when_no_senders());
    app.send(from_window::View{2, messages::view_report::MetricsChanged{metrics}}, std::move(ports));
    EXPECT_TRUE(std::holds_alternative<happening::Heard>(*service_->next(limit)));
    auto picture = app.next();
    ASSERT_TRUE(picture);
    EXPECT_TRUE(messages::wire_equal(*picture, to_window::PictureShown{2, {800, 600}}));
    // The notice comes to the fence's own port and not to the app's, so it is received separately
    // from the picture.
    auto released = testing::receive_within(fence);
    ASSERT_TRUE(released);
    EXPECT_TRUE(std::holds_alternative<messages::Received::NoSenders>(released->kind));
}

// Windows and prompts are numbered apart, but their layer contexts share one count: windows 1 and
// 2 take contexts 1 and 2, and prompt 1 takes context 3.
TEST_F(ServiceTest, NamesALayerContextOfItsOwnForEachWindowAndPrompt) {
    AppPlayedByTest app(service_->bootstrap_name(), hello_of("dev.vessa.notes"));
    SessionId session = welcomed(app);
    messages::WindowConfig config;
    config.title = "One";
    EXPECT_EQ(service_->open_window(session, config), 1u);
    EXPECT_EQ(service_->open_window(session, config), 2u);
    EXPECT_EQ(service_->show_prompt(session, {300, 200}), 1u);
    EXPECT_TRUE(messages::wire_equal(*app.next(), to_window::OpenWindow{1, config, {1}}));
    EXPECT_TRUE(messages::wire_equal(*app.next(), to_window::OpenWindow{2, config, {2}}));
    EXPECT_TRUE(messages::wire_equal(*app.next(), to_window::ShowPrompt{1, {300, 200}, {3}}));
    EXPECT_EQ(contexts(session), (std::map<std::uint64_t, std::uint32_t>{{1, 1}, {2, 2}}));

    // A refused window and a closed prompt are both forgotten, which leaves window 2 with the
    // context it had.
    app.send(from_window::WindowRefused{1, messages::view_error::Unsupported{}});
    app.send(from_window::Prompt{1, messages::prompt_report::Closed{}});
    service_->next(limit);
    service_->next(limit);
    EXPECT_EQ(contexts(session), (std::map<std::uint64_t, std::uint32_t>{{2, 2}}));
    EXPECT_TRUE(service_->session(session)->prompts.empty());
}

// A window's reports are kept; new sizes are drawn after the draw time, or never; a close request
// is refused when the service says so.
TEST_F(ServiceTest, KeepsWhatAWindowReportedAndDrawsItsNewSizesAsItIsSet) {
    AppPlayedByTest app(service_->bootstrap_name(), hello_of("dev.vessa.notes"));
    SessionId session = welcomed(app);
    auto window = service_->open_window(session, {});
    ASSERT_EQ(window, 1u);
    (void)app.next();
    messages::OpenedWindow opened;
    opened.metrics = {.width = 1280, .height = 800, .device_pixel_ratio = 2};
    opened.screen = 1;
    opened.frame = {{10, 20}, {640, 400}};
    app.send(from_window::WindowOpened{1, opened});
    service_->next(limit);
    EXPECT_TRUE(messages::wire_equal(*app.next(), to_window::PictureShown{1, {1280, 800}}));
    // The window's text field takes input from the start, empty.
    namespace text_call = messages::text_input_call;
    auto set_client = std::get<to_window::View>(*app.next());
    // Only the kind of call is checked, which leaves the field's configuration free to change.
    EXPECT_TRUE(std::holds_alternative<text_call::SetClient>(std::get<messages::view_call::TextInput>(set_client.call).call));
    EXPECT_TRUE(messages::wire_equal(*app.next(), to_window::View{1, messages::view_call::TextInput{text_call::SetEditingState{}}}));
    EXPECT_TRUE(messages::wire_equal(*app.next(), to_window::View{1, messages::view_call::TextInput{text_call::Show{}}}));

    namespace report = messages::view_report;
    // Several of these differ from what the window reported on opening, such as the frame and the
    // screen, which goes from 1 to none. Were any of them answered, the answer would turn up below
    // in place of the quit answer.
    for (messages::ViewReport r : std::vector<messages::ViewReport>{
             report::WindowFrameChanged{{{30, 40}, {700, 500}}},
             report::PresenceChanged{{.on_screen = false, .occluded = false, .focused = false}},
             report::WindowMaximizedChanged{true},
             report::WindowFullscreenChanged{true},
             report::ScreenChanged{std::nullopt},
             report::TitleBarDoubleClickActionChanged{messages::TitleBarAction::Minimize},
         }) {
        app.send(from_window::View{1, r});
        service_->next(limit);
    }
    // A reference into the session, so it shows what is kept now and not a copy from the opening.
    const auto& seen = service_->session(session)->windows.at(1);
    EXPECT_TRUE(seen.open);
    EXPECT_EQ(messages::debug_form(*seen.frame), messages::debug_form(messages::Rect{{30, 40}, {700, 500}}));
    EXPECT_FALSE(seen.presence->on_screen);
    EXPECT_TRUE(seen.maximized);
    EXPECT_TRUE(seen.fullscreen);
    EXPECT_FALSE(seen.screen.has_value());
    EXPECT_EQ(seen.title_bar_action, messages::TitleBarAction::Minimize);

    // Sends a metrics report with a port attached, which is what makes it fenced. The receiving
    // end goes when the lambda returns: this test looks at the pictures, and the fence's release
    // has a test of its own.
    auto fenced = [&](std::uint32_t width) {
        auto fence = *messages::ReceiveRight::create();
        std::vector<messages::SendRight> ports;
        ports.push_back(*fence.make_send());
        app.send(from_window::View{1, report::MetricsChanged{{.width = width, .height = 800, .device_pixel_ratio = 2}}},
                 std::move(ports));
    };
    // Drawn after 30 ms: the picture comes after another message that the service answers at once.
    service_->answers().draw_time = std::chrono::milliseconds(30);
    // Two reports are sent before the service runs. The quit answer overtakes the picture of 1400
    // × 800, which shows that waiting to draw does not block the service.
    fenced(1400);
    app.send(from_window::QuitRequested{});
    service_->next(limit);
    service_->next(limit);
    EXPECT_TRUE(std::holds_alternative<to_window::QuitAnswered>(*app.next()));
    // The call is needed for more than the check: the service draws during this wait, which is
    // well over the 30 ms.
    EXPECT_FALSE(service_->next(std::chrono::milliseconds(200)));  // the drawing is the service's own business
    EXPECT_TRUE(messages::wire_equal(*app.next(), to_window::PictureShown{1, {1400, 800}}));

    // Never drawn: no picture at all.
    service_->answers().draw_time = std::nullopt;
    // With no draw time the report is still heard and counted, but neither a happening nor a
    // message follows from it.
    fenced(1500);
    service_->next(limit);
    EXPECT_FALSE(service_->next(std::chrono::milliseconds(100)));
    EXPECT_FALSE(testing::receive_within(app.own, std::chrono::milliseconds(100)));
    // Both fenced reports count, 1400 and 1500 wide, while the pictures are those of the opening
    // and of 1400 only.
    EXPECT_EQ(service_->session(session)->windows.at(1).fenced_reports, 2);
    EXPECT_EQ(service_->session(session)->windows.at(1).pictures,
              (std::vector<std::array<std::uint32_t, 2>>{{1280, 800}, {1400, 800}}));

    // A refused close request leaves the window to the program.
    service_->answers().close_requested_windows = false;
    app.send(from_window::View{1, report::CloseRequested{}});
    service_->next(limit);
    EXPECT_FALSE(testing::receive_within(app.own, std::chrono::milliseconds(100)));
    // The window is still known after the refused close, so a call to it is accepted and reaches
    // the app.
    EXPECT_TRUE(service_->call(session, 1, messages::window_call::SetTitle{"Kept"}));
    EXPECT_TRUE(messages::wire_equal(
        *app.next(), to_window::View{1, messages::view_call::Window{messages::window_call::SetTitle{"Kept"}}}));
}

// A message that cannot be read becomes a happening with the reason, and the session goes on.
TEST_F(ServiceTest, WhatItCannotReadIsReportedAndNotAnswered) {
    AppPlayedByTest app(service_->bootstrap_name(), hello_of("dev.vessa.notes"));
    SessionId session = welcomed(app);
    // The id is the usual one, so the content is looked at and fails as an unknown case.
    app.send_bytes({0x63}, 9);
    // Here the id alone is enough to turn the message away, and the error names it.
    app.send_bytes({0x0A}, 8);
    auto unknown = next_of<happening::Unreadable>();
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->session, session);
    EXPECT_EQ(unknown->error, messages::describe(messages::WireError::UnknownCase));
    auto other_id = next_of<happening::Unreadable>();
    ASSERT_TRUE(other_id);
    EXPECT_EQ(other_id->error, "a message with the id 8");
    // Neither was answered: the first answer that comes is the one to this.
    app.send(from_window::QuitRequested{});
    service_->next(limit);
    EXPECT_TRUE(messages::wire_equal(*app.next(), to_window::QuitAnswered{messages::AppExitResponse::Exit}));
}

// The first service, opened in SetUp, still holds the folder. Creating another succeeds, and only
// opening it fails.
TEST_F(ServiceTest, OneDataFolderHasOneVessa) {
    auto other = Service::create((folder_.path() / "data").string());
    ASSERT_TRUE(other);
    auto opened = (*other)->open();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "another Vessa serves the data folder " + (folder_.path() / "data").string());
}

// The script runs the service on this thread while it waits for one session, so events of other
// sessions have to be dealt with in passing. Were the second app left unwelcomed, the first would
// not speak in time.
TEST_F(ServiceTest, AScriptWelcomesOtherAppsWhileItWaitsAndFailsWhenItsAppGoes) {
    Script script(*service_, limit);
    auto first = std::make_unique<AppPlayedByTest>(service_->bootstrap_name(), hello_of("dev.vessa.notes"));
    auto said = script.hello();
    ASSERT_TRUE(said);
    ASSERT_TRUE(service_->welcome(said->session, "Notes"));
    ASSERT_TRUE(first->welcomed());

    // The first app speaks only once the second is welcomed: the script's wait for it has to
    // welcome the second on the way.
    AppPlayedByTest second(service_->bootstrap_name(), hello_of("dev.vessa.mail"));
    // Written by the speaker and read only after the join, so it needs no lock.
    bool second_welcomed = false;
    // `welcomed` blocks until the service has answered, and the service runs only while the script
    // waits on the test's thread, so the app needs a thread of its own.
    std::thread speaker([&] {
        second_welcomed = second.welcomed();
        first->send(from_window::QuitRequested{});
    });
    auto heard = script.heard(said->session, "quit request", [](const messages::FromWindow& m) {
        return std::holds_alternative<from_window::QuitRequested>(m);
    });
    // Comes before the checks and before `first` is reset, as the speaker uses both apps.
    speaker.join();
    EXPECT_TRUE(heard) << heard.error();
    EXPECT_TRUE(second_welcomed);

    first.reset();
    // The wait ends with an error when the app goes, and the error names what was being waited
    // for, here any message.
    auto never = script.next_message(said->session);
    ASSERT_FALSE(never);
    EXPECT_EQ(never.error(), "the program's app went away before message");
}

TEST(DisplayName, IsTheLastPartOfTheIdentifierCapitalised) {
    EXPECT_EQ(display_name(*messages::ProgramId::parse("dev.vessa.notes")), "Notes");
    // Only the first character is raised; the digit stays.
    EXPECT_EQ(display_name(*messages::ProgramId::parse("a.b2")), "B2");
}

// Needs the picture and the field's opening calls out of the way first, so that each later read
// meets the answer to the report just sent.
TEST_F(ServiceTest, TakesInputAsAProgramDoesFieldKeysAndTheLinksCursor) {
    AppPlayedByTest app(service_->bootstrap_name(), hello_of("dev.vessa.notes"));
    SessionId session = welcomed(app);
    ASSERT_EQ(service_->open_window(session, {}), 1u);
    (void)app.next();
    messages::OpenedWindow opened;
    opened.metrics = {.width = 1280, .height = 800, .device_pixel_ratio = 2};
    app.send(from_window::WindowOpened{1, opened});
    service_->next(limit);
    for (int i = 0; i < 4; ++i) (void)app.next();  // the picture and the field's three calls
    namespace report = messages::view_report;
    namespace text_call = messages::text_input_call;

    // An edit is kept and told back to the platform as the field's value.
    messages::TextEditingValue typed{"tea", messages::TextSelection{3, 3}, messages::TextRange{0, 3}};
    app.send(from_window::View{1, report::TextInputEditingValue{typed}});
    service_->next(limit);
    EXPECT_TRUE(messages::wire_equal(
        *app.next(), to_window::View{1, messages::view_call::TextInput{text_call::SetEditingState{
                                            "tea", messages::TextSelection{3, 3}, messages::TextRange{0, 3}}}}));
    const auto& field = service_->session(session)->windows.at(1).field;
    EXPECT_EQ(field.text, "tea");
    // Counts what the platform reported: the empty value set on opening is not an edit.
    EXPECT_EQ(field.edits, 1);

    // Keys: handled, but not while the command key is held; the command key itself is handled.
    auto key = [&](std::uint64_t number, messages::KeyKind kind, std::uint64_t physical) {
        messages::KeyEvent event;
        event.kind = kind;
        event.physical = physical;
        app.send(from_window::Key{1, number, event});
        service_->next(limit);
        return std::get<to_window::KeyReplied>(*app.next()).handled;
    };
    EXPECT_TRUE(key(0, messages::KeyKind::Down, 0x70004));
    EXPECT_TRUE(key(1, messages::KeyKind::Down, 0x700E7));
    // The key from call 0 again, now refused because call 1 is still held; its repeat is refused
    // too, and after the release in call 4 it is handled again.
    EXPECT_FALSE(key(2, messages::KeyKind::Down, 0x70004));
    EXPECT_FALSE(key(3, messages::KeyKind::Repeat, 0x70004));
    EXPECT_TRUE(key(4, messages::KeyKind::Up, 0x700E7));
    EXPECT_TRUE(key(5, messages::KeyKind::Down, 0x70004));
    service_->answers().keys = KeyRule::None;
    // No key is claimed under this rule, not even a plain one with nothing held.
    EXPECT_FALSE(key(6, messages::KeyKind::Down, 0x70004));
    service_->answers().keys = KeyRule::All;
    EXPECT_TRUE(key(7, messages::KeyKind::Down, 0x700E3));
    // The key from call 7 has not been let go, and under this rule that makes no difference.
    EXPECT_TRUE(key(8, messages::KeyKind::Down, 0x70004));

    // The pointer over the link (40 to 280 by 40 to 88 pixels) shows the hand, once; off it, the arrow.
    auto pointer = [&](messages::PointerChange change, double x, double y) {
        // Sends one pointer report and lets the service hear it. It reads nothing back, since a
        // cursor call comes only when the cursor changes.
        messages::PointerEvent event;
        event.change = change;
        event.x = x;
        event.y = y;
        app.send(from_window::View{1, report::Pointer{event, {}}});
        service_->next(limit);
    };
    // Off the link the cursor is already the arrow, so nothing is sent and the first message to
    // read is the hand.
    pointer(messages::PointerChange::Add, 10, 10);
    pointer(messages::PointerChange::Hover, 40, 40);
    EXPECT_TRUE(messages::wire_equal(*app.next(), to_window::View{1, messages::view_call::SetCursor{messages::Cursor::Pointer}}));
    // The last pixel inside the link, as the right and lower bounds are not part of it: 40 + 240 =
    // 280 and 40 + 48 = 88. The hand is not sent again.
    pointer(messages::PointerChange::Hover, 279, 87);
    pointer(messages::PointerChange::Remove, 600, 600);
    // The first pixel past the right bound, at a height that is still within the link.
    pointer(messages::PointerChange::Hover, 280, 60);
    EXPECT_TRUE(messages::wire_equal(*app.next(), to_window::View{1, messages::view_call::SetCursor{messages::Cursor::Default}}));
    // All five reports are kept, including those that changed no cursor.
    EXPECT_EQ(service_->session(session)->windows.at(1).pointers.size(), 5u);
    EXPECT_EQ(service_->session(session)->windows.at(1).cursor, messages::Cursor::Default);
}

}  // namespace
}  // namespace vessa_peer
