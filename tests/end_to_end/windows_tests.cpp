// Program windows: Vessa's window requests become windows that the user sees, reports reach Vessa,
// Vessa's calls reach the windows, and a live resize keeps the window in step with the program's
// drawing. vessa-peer plays Vessa; the test acts as the user through the control channel.

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <thread>

#include "end_to_end.h"
#include "headless/control.h"

namespace end_to_end {
namespace {

using headless::control::Answer;

// The program windows' own log lines as well.
const std::map<std::string, std::string> with_window_log{
    {"VESSA_LOG", "warn,vessa_window=debug,vessa_program_window=info,vessa_peer=info"}};

class Windows : public Served {
protected:
    // Starts vessa-peer playing `scenario` and Notes.app as Vessa launches it; waits until Vessa
    // says `ready`.
    void start(const std::string& scenario, const std::string& ready) {
        start_served(scenario, ready, with_window_log);
    }

    // The one view on the desktop.
    std::string only_view() {
        auto views = ask({"views"});
        EXPECT_EQ(views.size(), 1u);
        return views.empty() ? "0" : views[0];
    }

};

double number(const std::string& word) {
    double value = 0;
    std::from_chars(word.data(), word.data() + word.size(), value);
    return value;
}

TEST_F(Windows, AWindowShowsTheConfigsTitleAndSizeAnswersItsFrameRequestAndClosesWhenVessaSays) {
    start("window", "the frame request was answered");
    auto view = only_view();
    auto window = ask({"window", view});
    ASSERT_GE(window.size(), 17u);
    EXPECT_EQ(window[0], "title");
    EXPECT_EQ(window[1], "Shopping list");
    EXPECT_EQ(window[2], "visible");
    EXPECT_EQ(window[3], "true");
    double left = number(window[13]), top = number(window[14]), right = number(window[15]), bottom = number(window[16]);
    EXPECT_EQ(right - left, 640);
    EXPECT_EQ(bottom - top, 400);

    // WindowOpened carried what the desktop shows: its frame, and its metrics.
    auto metrics = ask({"metrics", view});
    auto word_after = [&](const std::string& name, std::size_t offset) {
        auto at = std::find(metrics.begin(), metrics.end(), name);
        return at == metrics.end() || at + offset >= metrics.end() ? std::string() : *(at + offset);
    };
    EXPECT_EQ(number(word_after("physical-size", 1)), 1280);
    EXPECT_EQ(number(word_after("physical-size", 2)), 800);
    EXPECT_EQ(number(word_after("device-pixel-ratio", 1)), 2);
    const std::string& served = vessa_->err();
    auto frame = fmt::format("frame=Rect {{ origin: Point {{ x: {:.1f}, y: {:.1f} }}, size: Size {{ width: 640.0, "
                             "height: 400.0 }} }}",
                             left, top);
    EXPECT_EQ(count(served, "the window is open window=1 width=1280 height=800 " + frame), 1) << served;
    EXPECT_EQ(count(served, "WindowOpened { window: 1, opened: OpenedWindow { metrics: Metrics { width: 1280, height: 800, "
                            "device_pixel_ratio: 2.0,"),
              1)
        << served;
    // SetFrame to the window's own frame is answered with the metrics.
    EXPECT_EQ(count(served, "the frame request was answered window=1 report=MetricsChanged(Metrics { width: 1280, "
                            "height: 800,"),
              1)
        << served;

    // The close button asks Vessa, whose Close closes the window.
    ask({"close", view});
    both_end();
    const std::string& all = vessa_end_.err;
    auto asked = all.find("report: CloseRequested");
    auto closing = all.find("call: Window(Close)");
    auto closed = all.find("WindowClosed { window: 1 }");
    ASSERT_NE(asked, std::string::npos) << all;
    ASSERT_NE(closing, std::string::npos) << all;
    ASSERT_NE(closed, std::string::npos) << all;
    EXPECT_LT(asked, closing);
    EXPECT_LT(closing, closed);
    EXPECT_EQ(count(all, "the window is closed window=1"), 1) << all;
    EXPECT_EQ(count(app_end_.err, "a window was made for the view program=Notes request=1 width=1280 height=800 scale=2"),
              1)
        << app_end_.err;
}

TEST_F(Windows, AWindowThatTheDesktopRefusesIsAnsweredWithWindowRefused) {
    program_app("/nonexistent/Vessa.app");
    vessa_ = start_vessa({"--scenario", "window-refused"});
    auto full = with_window_log;
    full["VESSA_HEADLESS_SETTINGS"] = R"(refuse-view-requests "the desktop is full")";
    app_ = start_app({"--launched-by-vessa"}, full);
    both_end();
    EXPECT_EQ(count(vessa_end_.err, R"(the window is refused window=1 error=Failed("the desktop is full"))"), 1)
        << vessa_end_.err;
    EXPECT_EQ(count(vessa_end_.err, "WindowRefused { window: 1, error: Failed("), 1) << vessa_end_.err;
    EXPECT_EQ(count(app_end_.err, "no window program=Notes error=\"the platform could not make the view: the desktop is full\""), 1)
        << app_end_.err;
}

TEST_F(Windows, TheProgramsEndClosesEveryWindow) {
    program_app("/nonexistent/Vessa.app");
    vessa_ = start_vessa({"--scenario", "windows-then-end"});
    app_ = start_app({"--launched-by-vessa"});
    both_end();
    const std::string& served = vessa_end_.err;
    EXPECT_EQ(count(served, "the windows are open"), 1) << served;
    auto ended = served.find("ProgramEnded");
    ASSERT_NE(ended, std::string::npos) << served;
    for (int window : {1, 2}) {
        auto closed = served.find(fmt::format("WindowClosed {{ window: {} }}", window));
        EXPECT_NE(closed, std::string::npos) << served;
        EXPECT_GT(closed, ended);
    }
    EXPECT_EQ(count(app_end_.err, end_line("the program ended")), 1) << app_end_.err;
}

class LiveResize : public Windows {
protected:
    // Ten steps of the user's drag, each a little larger; each is answered once the app heard it,
    // and so after any wait for the program's picture.
    void drag_ten_steps(const std::string& view) {
        for (int step = 1; step <= 10; ++step) ask({"resize", view, std::to_string(640 + 10 * step), std::to_string(400 + 5 * step)});
        ask({"close", view});
        both_end();
    }
    static std::string metrics(int step) {
        return fmt::format("MetricsChanged(Metrics {{ width: {}, height: {},", 2 * (640 + 10 * step), 2 * (400 + 5 * step));
    }
    static std::string picture(int step) {
        return fmt::format("PictureShown {{ window: 1, size: [{}, {}] }}", 2 * (640 + 10 * step), 2 * (400 + 5 * step));
    }
};

TEST_F(LiveResize, EveryStepWaitsForThePictureOfItsSizeBeforeTheNext) {
    start("resize-drawn-in-5ms", "the window is ready to be resized");
    drag_ten_steps(only_view());
    const std::string& served = vessa_end_.err;
    std::size_t before = 0;
    for (int step = 1; step <= 10; ++step) {
        auto reported = served.find(metrics(step), before);
        ASSERT_NE(reported, std::string::npos) << "step " << step << "\n" << served;
        auto shown = served.find(picture(step), reported);
        ASSERT_NE(shown, std::string::npos) << "step " << step << "\n" << served;
        if (step < 10) {
            auto next = served.find(metrics(step + 1), reported + 1);
            ASSERT_NE(next, std::string::npos) << served;
            EXPECT_LT(shown, next) << "the picture of step " << step << " came after the next step";
        }
        before = shown;
    }
    const std::string& log = app_end_.err;
    for (int step = 1; step <= 10; ++step) {
        auto size = fmt::format("size={}x{}", 2 * (640 + 10 * step), 2 * (400 + 5 * step));
        EXPECT_EQ(count(log, "the resize got the program's picture window=1 " + size), 1) << size << "\n" << log;
    }
    EXPECT_EQ(count(log, "the resize gave up"), 0) << log;
}

TEST_F(LiveResize, WithAProgramThatNeverDrawsEveryStepGivesUpAtTheBound) {
    start("resize-never-drawn", "the window is ready to be resized");
    drag_ten_steps(only_view());
    const std::string& log = app_end_.err;
    EXPECT_EQ(count(log, "the resize gave up waiting for the program's picture window=1"), 10) << log;
    // Only the answer to Vessa's frame request, before the drag, had its picture.
    EXPECT_EQ(count(log, "the resize got the program's picture"), 1) << log;
    EXPECT_EQ(count(vessa_end_.err, "PictureShown"), 2) << vessa_end_.err;
}

TEST_F(LiveResize, AResizeDoesNotWaitWhileAFileDialogsAnswerIsAwaited) {
    start("resize-file-dialog", "the window is ready to be resized");
    auto view = only_view();
    // The first step's wait ends when the dialog's request comes; no step waits while the dialog
    // shows unanswered; once the user has answered it, the steps wait for their pictures again.
    for (int step = 1; step <= 5; ++step) ask({"resize", view, std::to_string(640 + 10 * step), std::to_string(400 + 5 * step)});
    // Vessa asks for the dialog once it hears the first step; it shows when the app has heard that.
    auto dialogs = ask({"file-dialogs"});
    for (auto give_up = std::chrono::steady_clock::now() + limit;
         dialogs.empty() && std::chrono::steady_clock::now() < give_up; dialogs = ask({"file-dialogs"})) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(dialogs.size(), 2u);
    ASSERT_EQ(dialogs[0], "dialog");
    ask({"answer-file-dialog", dialogs[1], "path", "/tmp/picked during a resize.txt"});
    ASSERT_TRUE(vessa_->wait_for_err("FileDialogClosed { dialog: 1", limit)) << vessa_->err();
    for (int step = 6; step <= 10; ++step) ask({"resize", view, std::to_string(640 + 10 * step), std::to_string(400 + 5 * step)});
    ask({"close", view});
    both_end();

    const std::string& log = app_end_.err;
    EXPECT_EQ(count(log, "the resize ended on a request the program awaits window=1 size=1300x810"), 1) << log;
    EXPECT_EQ(count(log, "the resize ended on a request the program awaits window=1"), 1) << log;
    for (int step = 2; step <= 10; ++step) {
        auto size = fmt::format("size={}x{}", 2 * (640 + 10 * step), 2 * (400 + 5 * step));
        EXPECT_EQ(count(log, "the resize got the program's picture window=1 " + size), step <= 5 ? 0 : 1)
            << size << "\n" << log;
    }
    EXPECT_EQ(count(log, "the resize gave up"), 0) << log;
    EXPECT_EQ(count(vessa_end_.err, R"(FileDialogClosed { dialog: 1, picked: Ok(["/tmp/picked during a resize.txt"]) })"), 1)
        << vessa_end_.err;
}

}  // namespace
}  // namespace end_to_end
