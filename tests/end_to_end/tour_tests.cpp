// The tour, as the demo plays it: the user starts the program's app and nothing else.

#include "end_to_end.h"

namespace end_to_end {
namespace {

TEST_F(EndToEnd, TheTourIsPlayedStepByStepAndEndsByItself) {
    auto launch = launch_as_user(vessa_app("tour").string());
    EXPECT_EQ(launch.app.status, 0);
    EXPECT_EQ(count(launch.app.err, "saying hello to Vessa"), 1) << launch.app.err;
    // The user quits at the end, and the program agrees.
    EXPECT_EQ(count(launch.app.err, "the program's app ends"), 1) << launch.app.err;
    EXPECT_EQ(count(launch.app.err, "reason=\"the user quit the app and the program allowed it\""), 1) << launch.app.err;

    const auto& served = launch.vessa_log;
    for (const char* title : {"\"the handshake\"", "\"a window\"", "\"a live resize\"", "\"a move\"",
                              "\"minimised and restored\"", "typing", "\"a click\"", "\"a scroll\"",
                              "\"a shortcut\"", "\"a prompt answered with the keyboard\"",
                              "\"a prompt answered with a click\"", "\"a file picked in a dialog\"",
                              "\"a menu choice\"", "\"a notification clicked with a reply\"",
                              "\"closed by the user\"", "\"a file opened with the app\"", "\"the user quits\""}) {
        EXPECT_EQ(count(served, std::string("tour step done title=") + title), 1) << title << "\n" << served;
    }
    EXPECT_EQ(count(served, "outcome=\"window 1 is open, 1280×800 pixels"), 1) << served;
    // The frame request before the resize, every step of it and the three frame requests of the
    // typing (each sent after the field's value) waited for their pictures; none gave up.
    EXPECT_EQ(count(launch.app.err, "the resize got the program's picture window=1"), 9) << launch.app.err;
    EXPECT_EQ(count(launch.app.err, "the resize gave up"), 0) << launch.app.err;
    EXPECT_EQ(count(served, "5 of 5 pictures shown"), 1) << served;
    // Two confirmations, each in a window of its own, answered and then hidden by Vessa.
    EXPECT_EQ(count(served, "the prompt is answered prompt=1 choice=Confirm"), 1) << served;
    EXPECT_EQ(count(served, "the prompt is answered prompt=2 choice=Cancel"), 1) << served;
    EXPECT_EQ(count(served, "HidePrompt { prompt: 1 }"), 1) << served;
    EXPECT_EQ(count(served, "HidePrompt { prompt: 2 }"), 1) << served;
    EXPECT_EQ(count(served, "report: Closed"), 0) << served;
    EXPECT_EQ(count(served, "SetCursor(Click)"), 1) << served;
    for (const char* prompt : {"prompt=1", "prompt=2"}) {
        EXPECT_EQ(count(launch.app.err, std::string("a prompt's dialog is shown in the program's app ") + prompt +
                                            " width=800 height=320"),
                  1)
            << launch.app.err;
    }
    EXPECT_EQ(count(served, "WindowClosed { window: 1 }"), 1) << served;
    // The input steps: a word with a composed letter, a click on the link, a scroll and a shortcut.
    EXPECT_EQ(count(served, "the field took a word of 4 letters"), 1) << served;
    EXPECT_EQ(count(served, "the cursor became the pointing hand"), 1) << served;
    EXPECT_EQ(count(served, "with a scroll signal of -6 pixels"), 1) << served;
    EXPECT_EQ(count(served, "left command-A"), 1) << served;
    EXPECT_EQ(count(served, "FileDialogClosed { dialog: 1, picked: Ok([\""), 1) << served;
    EXPECT_EQ(count(served, "message=QuitRequested"), 1) << served;
    EXPECT_EQ(count(served, "message=MenuBarChosen(13)"), 1) << served;
    EXPECT_EQ(count(served, "NotificationActivated(Activation { id: \"lunch\", action: Some(\"reply\")"), 1) << served;
    EXPECT_EQ(count(served, "the tour is over"), 1) << served;
    EXPECT_EQ(count(served, "Vessa ends scenario=tour"), 1) << served;
}

}  // namespace
}  // namespace end_to_end
