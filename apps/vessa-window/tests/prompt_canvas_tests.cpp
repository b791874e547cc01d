// A prompt's canvas on the headless desktop: the pointer and key events in its window reach a port
// of the test's as the prompt's reports, keys go no further, and a press takes the keyboard.

#include "prompt_canvas.h"

#include <gtest/gtest.h>

#include "headless/desktop.h"
#include "ui/basic_widgets.h"
#include "ui/focus.h"
#include "ui/multi_view.h"
#include "ui/shell.h"
#include "vessa_played_by_test.h"
#include "window_process_harness.h"

namespace vessa_window {
namespace {

namespace messages = vessa_window_messages;
namespace report = messages::prompt_report;
using testing::VessaPlayedByTest;

// Physical and logical codes differ for both keys, so a report that swapped the two fields would
// fail.
constexpr std::uint64_t meta_physical = 0x700E3;
constexpr std::uint64_t meta_logical = 0x200000106;
constexpr std::uint64_t s_physical = 0x70016;

// Mounts a PromptCanvas in the one window of a headless desktop. key() and pointer() put events in
// at the desktop, the canvas turns them into reports on connection_, and next_report() and its two
// narrower forms read them back at Vessa's end. keys_around_ and chosen_ catch the keys that
// escape the canvas.
class PromptCanvasTest : public testing::WindowProcessHarness {
protected:
    void SetUp() override {
        WindowProcessHarness::SetUp();
        vessa_ = std::make_unique<VessaPlayedByTest>(embedder_, "");
        auto [port, right] = vessa_->new_port();
        connection_ = Connection::welcomed("Notes", std::move(right), std::make_shared<ResizeWaits>());
        app_ = ui::App::create(embedder_.platform());
        embedder_.set_shell(std::make_unique<ui::Shell>(app_));
        // The canvas gets its connection, layer, prompt number and scale from this shared link.
        // Number 5 is what next_report() expects on each report, and scale 2.0 is why a pointer at
        // {10, 5} is reported at {20, 10}.
        link_ = std::make_shared<DialogLink>(
            DialogLink{connection_, embedder_.platform()->compositor()->make_layer(true), 5, 2.0});
        other_ = ui::FocusNode::create("beside the canvas");
        // Beside the canvas, a node that can take the keyboard; around both, a handler that notes
        // every key that reaches it.
        ui::mount_root_widget(
            *app_, ui::MultiViewApp::make({.window_builder = [this](ui::BuildContext&, const std::shared_ptr<ui::View>&) {
                // With no size of its own, this node can hold the keyboard without taking any
                // pointer event from the canvas.
                auto beside = ui::Focus::make({.focus_node = other_, .child = ui::SizedBox::make({.width = 0, .height = 0})});
                auto both = ui::Stack::make({.children = {beside, std::make_shared<PromptCanvas>(link_)}});
                // Ignored lets a key travel on after it is counted, so this handler does not
                // itself keep a key from the menu bar.
                return ui::Focus::make({.on_key_event =
                                            [this](ui::FocusNode&, const ui::KeyEvent&) {
                                                ++keys_around_;
                                                return ui::KeyEventResult::Ignored;
                                            },
                                        .child = both});
            }}));
        ui::MenuItem save;
        save.id = 7;
        save.label = "Save";
        save.shortcut = ui::MenuShortcut{'s', true, false, false, false};
        embedder_.platform()->menu_bar()->set_menu_bar({ui::MenuEntry{save}});
        app_->on_menu_choice([this](ui::App&, std::uint32_t id) { chosen_.push_back(id); });
        // The root widget and the menu bar are in place before the window is asked for; the loop
        // then runs until idle so that its view exists when view_ is read.
        auto request = embedder_.platform()->request_view({}, "");
        ASSERT_TRUE(request);
        embedder_.run_until_idle();
        ASSERT_EQ(desktop().views().size(), 1u);
        view_ = desktop().views().front();
    }
    void TearDown() override {
        // vessa_ was built on embedder_, so it has to go before the base class takes its part
        // down.
        app_.reset();
        connection_.reset();
        vessa_.reset();
        WindowProcessHarness::TearDown();
    }

    headless::Desktop& desktop() { return embedder_.desktop(); }

    // The next report of the prompt that reached the test.
    messages::PromptReport next_report() {
        auto message = vessa_->next().message();
        auto* prompt = std::get_if<messages::from_window::Prompt>(&message);
        // ASSERT macros work only in functions that return void, so the helper records the failure
        // with EXPECT and hands back a harmless value; the caller goes on without reading through
        // a null pointer.
        EXPECT_NE(prompt, nullptr) << messages::debug_form(message);
        if (prompt == nullptr) return report::Closed{};
        EXPECT_EQ(prompt->prompt, 5u);
        return prompt->report;
    }
    messages::PromptPointer next_pointer() {
        auto r = next_report();
        auto* pointer = std::get_if<report::Pointer>(&r);
        EXPECT_NE(pointer, nullptr) << messages::debug_form(r);
        // After a failure the caller gets an empty pointer report, as in next_report(), and its
        // own checks fail in turn.
        return pointer ? pointer->pointer : messages::PromptPointer{};
    }
    messages::PromptKey next_key() {
        auto r = next_report();
        auto* key = std::get_if<report::Key>(&r);
        EXPECT_NE(key, nullptr) << messages::debug_form(r);
        return key ? key->key : messages::PromptKey{};
    }

    // Sends one key event and runs the loop until idle, so whatever the event causes has happened
    // when this returns. Without a character the report must have none either, as for Meta and for
    // a key going up.
    void key(ui::KeyEventType type, std::uint64_t physical, std::uint64_t logical, std::optional<std::string> character = {}) {
        ui::KeyData data;
        data.type = type;
        data.physical = physical;
        data.logical = logical;
        data.character = std::move(character);
        // One and a half seconds, so that both parts of the reported timestamp are nonzero: 1
        // second and 500'000'000 nanoseconds.
        data.timestamp = std::chrono::nanoseconds(1'500'000'000);
        desktop().key(view_, data);
        embedder_.run_until_idle();
    }
    // The view must exist already. The event position is in the window's own points; the canvas
    // applies the link's scale to it.
    void pointer(ui::PointerEventKind kind, ui::Point at, ui::PointerDeviceKind device = ui::PointerDeviceKind::Mouse) {
        ui::PointerEvent event;
        event.kind = kind;
        event.view = view_;
        event.device = 1;
        event.device_kind = static_cast<std::uint8_t>(device);
        event.position = at;
        // Only a press carries a button, which is why the reports read "Down { buttons: 1 }" but
        // "Up { buttons: 0 }" and "Hover { buttons: 0 }".
        event.buttons = kind == ui::PointerEventKind::Down ? 1 : 0;
        desktop().pointer(event);
        embedder_.run_until_idle();
    }

    std::unique_ptr<VessaPlayedByTest> vessa_;
    std::shared_ptr<Connection> connection_;
    std::shared_ptr<DialogLink> link_;
    std::shared_ptr<ui::FocusNode> other_;
    ui::ViewId view_ = 0;
    int keys_around_ = 0;
    std::vector<std::uint32_t> chosen_;
};

TEST_F(PromptCanvasTest, ShowsTheLinksLayerOverTheWholeWindow) {
    auto shown = ui::shown_layers(*app_, view_);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].layer, link_->layer);
    auto window = desktop().window(view_);
    // The layer's size is compared with the window's frame in points; the link's scale of 2.0 does
    // not enter here.
    EXPECT_EQ(shown[0].rect.size.width, window->frame.width());
    EXPECT_EQ(shown[0].rect.size.height, window->frame.height());
}

TEST_F(PromptCanvasTest, SendsOneKeyReportPerKeyEventAndKeepsTheKeysFromEveryoneElse) {
    // Meta-S would choose the menu bar's Save, were the key left to it.
    key(ui::KeyEventType::Down, meta_physical, meta_logical);
    key(ui::KeyEventType::Down, s_physical, 's', "s");
    key(ui::KeyEventType::Repeat, s_physical, 's', "s");
    key(ui::KeyEventType::Up, s_physical, 's');
    key(ui::KeyEventType::Up, meta_physical, meta_logical);

    struct Expected {
        messages::KeyKind kind;
        std::uint64_t physical;
        std::uint64_t logical;
        std::optional<std::string> character;
    };
    // In the order sent, one entry for each event. A repeat is a kind of its own, not a second
    // Down.
    const Expected expected[] = {
        {messages::KeyKind::Down, meta_physical, meta_logical, std::nullopt},
        {messages::KeyKind::Down, s_physical, 's', "s"},
        {messages::KeyKind::Repeat, s_physical, 's', "s"},
        {messages::KeyKind::Up, s_physical, 's', std::nullopt},
        {messages::KeyKind::Up, meta_physical, meta_logical, std::nullopt},
    };
    for (const auto& e : expected) {
        auto k = next_key();
        EXPECT_EQ(k.event_type, e.kind);
        EXPECT_EQ(k.physical, e.physical);
        EXPECT_EQ(k.logical, e.logical);
        EXPECT_EQ(k.character, e.character);
        EXPECT_EQ(k.timestamp.seconds, 1u);
        EXPECT_EQ(k.timestamp.nanoseconds, 500'000'000u);
        EXPECT_EQ(k.device_type, messages::KeyDeviceType::Keyboard);
    }
    // Neither the handler around the canvas nor the menu saw a key, though the handler would have
    // let each one pass.
    EXPECT_EQ(keys_around_, 0);
    EXPECT_TRUE(chosen_.empty());
    // Five events gave exactly five reports; a duplicate would still be waiting here.
    EXPECT_TRUE(vessa_->heard().empty());
}

TEST_F(PromptCanvasTest, APressGivesTheCanvasTheKeyboardBeforeVessaHearsOfIt) {
    // Moves the keyboard away from the canvas, so that the press below has something to win back.
    other_->request_focus();
    embedder_.run_until_idle();
    key(ui::KeyEventType::Down, s_physical, 's', "s");
    EXPECT_EQ(keys_around_, 1);  // the canvas did not have the keyboard

    // The mouse has not been seen before, so this single press gives two reports: Add, then Down.
    pointer(ui::PointerEventKind::Down, {10, 5});
    auto added = next_pointer();
    EXPECT_EQ(messages::debug_form(added.change), "Add");
    auto down = next_pointer();
    EXPECT_EQ(messages::debug_form(down.change), "Down { buttons: 1 }");
    // The link's scale is 2.0: 10 * 2 = 20 and 5 * 2 = 10.
    EXPECT_EQ(down.position, (std::array<double, 2>{20, 10}));
    EXPECT_EQ(down.view, view_);

    // The key goes to the canvas now: it is reported, and the count around it stays at 1 from
    // before the press.
    key(ui::KeyEventType::Up, s_physical, 's');
    EXPECT_EQ(next_key().event_type, messages::KeyKind::Up);
    EXPECT_EQ(keys_around_, 1);
}

TEST_F(PromptCanvasTest, TheMouseIsAnnouncedOnceAndEachEventReadsTheScaleOfItsMoment) {
    pointer(ui::PointerEventKind::Hover, {10, 5});
    EXPECT_EQ(messages::debug_form(next_pointer().change), "Add");
    auto hover = next_pointer();
    EXPECT_EQ(messages::debug_form(hover.change), "Hover { buttons: 0 }");
    EXPECT_EQ(hover.position, (std::array<double, 2>{20, 10}));

    // Changed in the shared link with no word to the canvas. The same point now gives 10 * 3 = 30
    // and 5 * 3 = 15, so the scale must be read for each event, not stored at the first.
    link_->scale = 3.0;
    pointer(ui::PointerEventKind::Hover, {10, 5});
    hover = next_pointer();
    // Hover comes at once, with no second Add, since the mouse is known until it leaves.
    EXPECT_EQ(messages::debug_form(hover.change), "Hover { buttons: 0 }");
    EXPECT_EQ(hover.position, (std::array<double, 2>{30, 15}));

    // Leaving the window withdraws the mouse: one Remove and nothing after it.
    pointer(ui::PointerEventKind::Exit, {10, 5});
    EXPECT_EQ(messages::debug_form(next_pointer().change), "Remove");
    EXPECT_TRUE(vessa_->heard().empty());
}

TEST_F(PromptCanvasTest, ATouchTapIsAnnouncedAndWithdrawn) {
    pointer(ui::PointerEventKind::Down, {4, 4}, ui::PointerDeviceKind::Touch);
    pointer(ui::PointerEventKind::Up, {4, 4}, ui::PointerDeviceKind::Touch);
    std::vector<std::string> changes;
    // Two events make four reports. A finger exists only while it touches, so Down is preceded by
    // Add and Up is followed by Remove, where a mouse would stay announced after its Up.
    for (int i = 0; i < 4; ++i) {
        auto p = next_pointer();
        EXPECT_EQ(p.kind, messages::PromptPointerKind::Touch);
        changes.push_back(messages::debug_form(p.change));
    }
    EXPECT_EQ(changes, (std::vector<std::string>{"Add", "Down { buttons: 1 }", "Up { buttons: 0 }", "Remove"}));
}

}  // namespace
}  // namespace vessa_window
