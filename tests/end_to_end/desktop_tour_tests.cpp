// The tour on a real desktop: Notes.app on the GTK desktop of a virtual display, vessa-peer playing
// the tour with no control channel, so that every step is asked of the person at the desktop, and
// the person played as the demo plays them (tour_user.h), reading Vessa's log as it comes.

#include "end_to_end.h"
#include "tour_user.h"
#include "virtual_desktop.h"

namespace end_to_end {
namespace {

using namespace std::chrono_literals;

class DesktopTour : public OnDesktop {};

TEST_F(DesktopTour, ThePersonAtTheDesktopPlaysEveryStep) {
    start("tour", "the tour waits for a program's app");
    vessa_desktop::TourUser person(*desktop_);
    // Each line of Vessa's log, once whole, as it comes; the person acts on it before the next.
    std::size_t read = 0;
    auto over = [&] {
        std::string err = vessa_->err();
        for (std::size_t end; (end = err.find('\n', read)) != std::string::npos; read = end + 1) {
            person.heard(err.substr(read, end - read));
        }
        return err.find("Vessa ends") != std::string::npos;
    };
    // Each step waits at most 30 s for the person; together they take far less.
    ASSERT_TRUE(vessa_testing::wait_until(over, 17 * 35s, 100ms)) << vessa_->err() << app_->err();
    auto app = finish(*app_);
    auto served = finish(*vessa_);
    EXPECT_EQ(app.status, 0) << app.err;
    EXPECT_EQ(served.status, 0) << served.err;
    const auto& log = served.err;
    EXPECT_EQ(count(log, "tour step done"), 17) << log;
    EXPECT_EQ(count(log, "outcome=\"skipped"), 0) << log;
    EXPECT_EQ(count(log, "the tour is over"), 1) << log;
    // What the person did, as Vessa heard it.
    for (const char* outcome : {
             "the user dragged the window larger",
             "the user moved the window; the window process reported the new frame",
             "the user minimised the window and brought it back",
             R"(the user typed \"café\" into the field in 4 edits and ended it with Return)",
             "the user clicked the picture's link, over which the cursor became the pointing hand",
             "the user scrolled",
             "the user pressed Ctrl+A",
             R"(Documents/Shopping list.txt\" and Vessa got its path)",
             R"(the user chose \"Keep\")",
             R"(the user chose \"Keep it\")",
             "the user chose Edit ▸ Bold and Vessa heard item 11",
             "the notification showed; the user clicked",
             "the user clicked the close button",
             R"(Documents/Tour notes.txt\" with the app)",
             "the user quit the app; the window process asked the program, the program agreed",
         }) {
        EXPECT_EQ(count(log, outcome), 1) << outcome << "\n" << log;
    }
    // Closing the last window asked the program to quit, which kept it for the last steps.
    EXPECT_EQ(count(log, "QuitAnswered(Cancel)"), 1) << log;
    EXPECT_EQ(count(log, "the tour's window is open again for the last steps"), 1) << log;
    EXPECT_EQ(count(app.err, "the user quit the app and the program allowed it"), 1) << app.err;
}

}  // namespace
}  // namespace end_to_end
