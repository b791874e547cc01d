// The confirmation that the reference Vessa draws in a prompt: its layout, and what the prompt's
// pointer and key reports make of it.

#include "confirmation.h"

#include <gtest/gtest.h>

namespace vessa_peer {
namespace {

namespace messages = vessa_window_messages;
namespace report = messages::prompt_report;
namespace change = messages::prompt_pointer_change;

// The size is given in points and reported in pixels: 500 × 200 at ratio 2 goes out as 1000 × 400,
// which the confirmation has to divide back.
messages::PromptReport shown(double width, double height, double ratio) {
    messages::PromptMetrics metrics;
    metrics.physical_size = {width * ratio, height * ratio};
    metrics.device_pixel_ratio = ratio;
    return report::Shown{metrics};
}

// Takes the position in points too, so {332, 126} is reported as {664, 252}. The ratio has to
// agree with the one in the last `shown`, or the position would fall on another part of the
// layout.
messages::PromptReport pointer(messages::PromptPointerChange what, std::array<double, 2> at_points, double ratio = 2) {
    messages::PromptPointer p;
    p.position = {at_points[0] * ratio, at_points[1] * ratio};
    p.change = std::move(what);
    return report::Pointer{p};
}

messages::PromptReport key(messages::KeyKind kind, std::uint64_t logical) {
    messages::PromptKey k;
    k.event_type = kind;
    k.logical = logical;
    return report::Key{k};
}

// The numbers follow from margins of 20 and a gap of 12: the right button starts at 400 - 20 - 96
// = 284, the left one at 284 - 12 - 96 = 176, and both at 160 - 20 - 28 = 112 from the top.
TEST(Confirmation, LaysOutAMessageOverTwoButtonsTheDefaultOnTheRight) {
    Confirmation confirmation({.message = "Delete?", .confirm = "Delete"}, {400, 160});
    EXPECT_EQ(describe(confirmation.drawing()),
              "text \"Delete?\" at 20 20 360x72; button \"Cancel\" at 176 112 96x28; button \"Delete\" at 284 112 96x28 default");
    EXPECT_EQ(confirmation.centre_of(Choice::Confirm), (std::array<double, 2>{332, 126}));
    // A window of another size lays it out again.
    auto outcome = confirmation.heard(shown(500, 200, 2));
    EXPECT_TRUE(outcome.redrawn);
    EXPECT_EQ(confirmation.size(), (std::array<double, 2>{500, 200}));
    // The left button now starts at 500 - 20 - 96 - 12 - 96 = 276 and 200 - 20 - 28 = 152; half of
    // 96 × 28 further on is its centre.
    EXPECT_EQ(confirmation.centre_of(Choice::Cancel), (std::array<double, 2>{324, 166}));
}

// Runs each list of reports through a confirmation of its own, since an answer, once given, stays.
// A click counts only when press and release fall on the same button with no cancel between them.
TEST(Confirmation, IsAnsweredByAPressAndReleaseOnOneButtonOrByReturnAndEscape) {
    struct Case {
        const char* name;
        std::vector<messages::PromptReport> reports;
        std::optional<Choice> answer;
    };
    // The centres of the two buttons at 400 × 160, and a point above the message.
    const std::array<double, 2> on_cancel{224, 126}, on_confirm{332, 126}, beside{10, 5};
    const std::vector<Case> cases = {
        {"a click on the default button", {pointer(change::Down{1}, on_confirm), pointer(change::Up{0}, on_confirm)}, Choice::Confirm},
        {"a click on the other button", {pointer(change::Down{1}, on_cancel), pointer(change::Up{0}, on_cancel)}, Choice::Cancel},
        {"a press on one button released on the other",
         {pointer(change::Down{1}, on_cancel), pointer(change::Move{1}, on_confirm), pointer(change::Up{0}, on_confirm)},
         std::nullopt},
        {"a click beside the buttons", {pointer(change::Down{1}, beside), pointer(change::Up{0}, beside)}, std::nullopt},
        {"a cancelled press", {pointer(change::Down{1}, on_confirm), pointer(change::Cancel{0}, on_confirm), pointer(change::Up{0}, on_confirm)},
         std::nullopt},
        {"Return", {key(messages::KeyKind::Down, return_key)}, Choice::Confirm},
        {"the keypad's Enter", {key(messages::KeyKind::Down, numpad_enter_key)}, Choice::Confirm},
        {"Escape", {key(messages::KeyKind::Down, escape_key)}, Choice::Cancel},
        {"Return let go, or held", {key(messages::KeyKind::Up, return_key), key(messages::KeyKind::Repeat, return_key)}, std::nullopt},
        {"another key", {key(messages::KeyKind::Down, 'y')}, std::nullopt},
        {"the first answer stands", {key(messages::KeyKind::Down, escape_key), key(messages::KeyKind::Down, return_key)}, Choice::Cancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Confirmation confirmation({.message = "Delete?"}, {400, 160});
        confirmation.heard(shown(400, 160, 2));
        std::optional<Choice> answered;
        for (const auto& r : c.reports) {
            auto outcome = confirmation.heard(r);
            // Only the report that settles the prompt carries an answer. After Escape, a later
            // Return must bring none, or the check for a second answer fails.
            if (outcome.answer) {
                EXPECT_FALSE(answered) << "answered twice";
                answered = outcome.answer;
            }
        }
        EXPECT_EQ(answered, c.answer);
        EXPECT_EQ(confirmation.answer(), c.answer);
    }
}

// A cursor comes with an outcome only when it changes, so an empty one means that the pointer's
// shape stays as it is.
TEST(Confirmation, ShowsThePointingHandOverAButtonAndDrawsThePress) {
    Confirmation confirmation({.message = "Delete?"}, {400, 160});
    confirmation.heard(shown(400, 160, 2));
    EXPECT_FALSE(confirmation.heard(pointer(change::Add{}, {10, 5})).cursor);
    EXPECT_FALSE(confirmation.heard(pointer(change::Hover{0}, {10, 5})).cursor);
    auto over = confirmation.heard(pointer(change::Hover{0}, {332, 126}));
    EXPECT_EQ(over.cursor, messages::PromptCursor::Click);
    EXPECT_TRUE(over.redrawn);
    EXPECT_FALSE(confirmation.heard(pointer(change::Hover{0}, {340, 120})).cursor);  // still over it
    auto pressed = confirmation.heard(pointer(change::Down{1}, {332, 126}));
    EXPECT_TRUE(pressed.redrawn);
    EXPECT_NE(describe(confirmation.drawing()).find("default hovered pressed"), std::string::npos);
    // Leaving the button while still pressed gives the arrow back at once, without waiting for the
    // release.
    auto left = confirmation.heard(pointer(change::Move{1}, {10, 5}));
    EXPECT_EQ(left.cursor, messages::PromptCursor::Basic);
    // The arrow is already shown, so the pointer's removal has nothing to change.
    auto gone = confirmation.heard(pointer(change::Remove{}, {10, 5}));
    EXPECT_FALSE(gone.cursor);
}

}  // namespace
}  // namespace vessa_peer
