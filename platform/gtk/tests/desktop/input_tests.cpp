// The user's pointer, keys, input method and cursor on a real window, driven with xdotool as a
// user would drive them.


#include <algorithm>

#include "canvas.h"
#include "gtk_fixture.h"
#include "x11.h"

#include <X11/extensions/Xfixes.h>

namespace gtk_desktop::testing {
namespace {

// A text field that keeps what the platform sends it, as Vessa's fields do, and echoes it.
class Field final : public ui::TextInputClient {
public:
    std::optional<ui::EditingValue> current_editing_value() override { return value; }
    // The value is stored and recorded before it is echoed, so a call back into the field during
    // set_editing_state already finds the new text. When the connection is gone the weak pointer
    // locks to null: the edit is still kept, and nothing is echoed.
    void update_editing_value(const ui::EditingValue& edited) override {
        value = edited;
        seen.push_back(edited);
        if (auto link = connection.lock()) link->set_editing_state(edited);
    }
    void perform_action(ui::TextInputAction action) override { actions.push_back(action); }
    void connection_closed() override { closed = true; }

    ui::EditingValue value;
    // Each value in the order it came. `value` holds just the latest, so a passing state, such as
    // a composition that has since been committed, can be found here alone.
    std::vector<ui::EditingValue> seen;
    std::vector<ui::TextInputAction> actions;
    // Weakly: the connection holds the field.
    std::weak_ptr<ui::TextInputConnection> connection;
    // Set by connection_closed and not reset, so a test attaches a new field to watch for another
    // closing.
    bool closed = false;
};

// Adds to the desktop fixture what the input tests share: a window that has the keyboard focus,
// pointer moves given in canvas coordinates, and text fields whose connections last as long as the
// test.
class InputTest : public GtkTest {
protected:
    // Opens a 400 by 300 view and waits until the desktop reports it as the key window, since
    // xdotool's keys go to whichever window has the focus. Returns null when the view does not
    // open or the focus does not come in time, so callers check the result before using it.
    std::shared_ptr<ui::View> focused_view(std::string title) {
        ui::WindowConfig config;
        config.title = std::move(title);
        config.size = {400, 300};
        config.position = ui::Point{100, 100};
        auto view = open_view(config);
        if (!view) return nullptr;
        view->window()->activate();
        if (!run_until([&] { return desktop_->key_window() == view->id(); })) return nullptr;
        return view;
    }
    // Moves the pointer to a point of the view's canvas.
    void point_at(const std::shared_ptr<ui::View>& view, int x, int y) {
        // The canvas is looked up at each call, so the point stays right after the window has
        // moved. xdotool wants screen coordinates: with the canvas at (100, 120), the point (50,
        // 60) becomes (150, 180).
        auto canvas = canvas_rect(view);
        virtual_desktop().xdotool({"mousemove", std::to_string(canvas.x + x), std::to_string(canvas.y + y)});
    }
    // Copies the events of one kind in the order they arrived, so back() is the latest. Nothing is
    // removed from the record: a test that repeats an action waits for a larger count.
    std::vector<ui::PointerEvent> pointers_of(ui::PointerEventKind kind) const {
        std::vector<ui::PointerEvent> found;
        for (const auto& event : heard_->pointers) {
            if (event.kind == kind) found.push_back(event);
        }
        return found;
    }
    // Connects a new field to the view's text input and shows it. The view id is written over
    // whatever the given configuration holds.
    std::shared_ptr<Field> attach(const std::shared_ptr<ui::View>& view, ui::TextInputConfiguration configuration = {}) {
        auto field = std::make_shared<Field>();
        configuration.view_id = static_cast<std::int64_t>(view->id());
        auto connection = platform_->text_input()->attach(field, configuration);
        // Set before show(), so an edit that arrives from then on can be echoed through the
        // connection.
        field->connection = connection;
        connection->show();
        // The field refers to its connection weakly, so the fixture keeps a strong reference. It
        // also lets connection_of return a connection that has already been closed.
        connections_.push_back(connection);
        return field;
    }
    // Null once nothing holds the connection. For fields made by attach, connections_ prevents
    // that during the test.
    std::shared_ptr<ui::TextInputConnection> connection_of(const std::shared_ptr<Field>& field) {
        return field->connection.lock();
    }
    std::vector<std::shared_ptr<ui::TextInputConnection>> connections_;
};

TEST_F(InputTest, PointerEventsComeInTheViewsCoordinates) {
    auto view = focused_view("Pointer");
    ASSERT_NE(view, nullptr);
    point_at(view, 50, 60);
    // xdotool acts on the X server, and its events reach the application when the loop runs, so
    // each action is followed by a wait for its effect.
    ASSERT_TRUE(run_until([&] { return !pointers_of(ui::PointerEventKind::Hover).empty(); }));
    EXPECT_FALSE(pointers_of(ui::PointerEventKind::Enter).empty());
    auto hover = pointers_of(ui::PointerEventKind::Hover).back();
    EXPECT_EQ(hover.view, view->id());
    // The same numbers that went into point_at: the canvas's own place on the screen has been
    // taken off again.
    EXPECT_EQ(hover.position, (ui::Point{50, 60}));
    EXPECT_EQ(hover.buttons, 0);

    virtual_desktop().xdotool({"mousedown", "1"});
    // With the button held, the motion counts as Move and not Hover.
    point_at(view, 80, 90);
    virtual_desktop().xdotool({"mouseup", "1"});
    // The release comes last, so once it is heard the press and the moves before it have been
    // recorded too.
    ASSERT_TRUE(run_until([&] { return !pointers_of(ui::PointerEventKind::Up).empty(); }));
    auto down = pointers_of(ui::PointerEventKind::Down);
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(down[0].position, (ui::Point{50, 60}));
    EXPECT_EQ(down[0].buttons, 1);
    auto moves = pointers_of(ui::PointerEventKind::Move);
    // One jump of the pointer may be told in several moves, so just the last position is checked.
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back().position, (ui::Point{80, 90}));
    EXPECT_EQ(moves.back().buttons, 1);
    // `buttons` is what is held after the event: 1 while the primary button is down, 0 once it is
    // released.
    EXPECT_EQ(pointers_of(ui::PointerEventKind::Up).back().buttons, 0);

    // The secondary button has its own bit.
    virtual_desktop().xdotool({"click", "3"});
    // Two, because the primary button's press is still in the record.
    ASSERT_TRUE(run_until([&] { return pointers_of(ui::PointerEventKind::Down).size() == 2; }));
    EXPECT_EQ(pointers_of(ui::PointerEventKind::Down).back().buttons, 2);

    // Leaving the canvas is an exit.
    virtual_desktop().xdotool({"mousemove", "5", "5"});
    // The window was opened at (100, 100), so the screen point (5, 5) lies outside its canvas.
    EXPECT_TRUE(run_until([&] { return !pointers_of(ui::PointerEventKind::Exit).empty(); }));
}

TEST_F(InputTest, AProgramStartedDragMovesTheWindowWithThePointer) {
    auto view = focused_view("Drag");
    ASSERT_NE(view, nullptr);
    // Taken before the press: the pointer's path and the expected end are both measured from here.
    auto before = canvas_rect(view);
    point_at(view, 40, 30);
    virtual_desktop().xdotool({"mousedown", "1"});
    // The drag answers a press, so the press has to reach the application before start_drag is
    // called.
    ASSERT_TRUE(run_until([&] { return !pointers_of(ui::PointerEventKind::Down).empty(); }));
    // The program answers the press with a drag, as a title bar of its own does.
    view->window()->start_drag();
    // Lets the drag take hold before the pointer moves.
    run_for(100ms);
    for (int step = 1; step <= 5; ++step) {
        // Worked out from `before` and not with point_at, which would look up the moving canvas
        // and add the window's own travel to the pointer's. Five steps of (24, 12) bring the
        // pointer from (40, 30) to (160, 90) of the old canvas, a distance of (120, 60).
        virtual_desktop().xdotool({"mousemove", std::to_string(before.x + 40 + step * 24), std::to_string(before.y + 30 + step * 12)});
        run_for(30ms);
    }
    virtual_desktop().xdotool({"mouseup", "1"});
    EXPECT_TRUE(run_until([&] {
        auto now = canvas_rect(view);
        return now.x == before.x + 120 && now.y == before.y + 60;
    })) << canvas_rect(view).x - before.x << "," << canvas_rect(view).y - before.y;
    // canvas_rect asks the X server, while frame() is what the platform reports, so the frame gets
    // a wait of its own.
    EXPECT_TRUE(run_until([&] { return view->window()->frame().left == before.x + 120; }));
}

TEST_F(InputTest, AWheelScrollsByNotches) {
    auto view = focused_view("Scroll");
    ASSERT_NE(view, nullptr);
    point_at(view, 100, 100);
    // X reports wheel notches as buttons: 4 is up, 5 down, 6 left and 7 right.
    virtual_desktop().xdotool({"click", "5"});
    ASSERT_TRUE(run_until([&] { return !pointers_of(ui::PointerEventKind::Scroll).empty(); }));
    auto down = pointers_of(ui::PointerEventKind::Scroll).back();
    EXPECT_EQ(down.position, (ui::Point{100, 100}));
    // The sign is what counts here: down and right are positive. The distance of one notch is left
    // open.
    EXPECT_GT(down.scroll_delta.y, 0);
    EXPECT_EQ(down.scroll_delta.x, 0);
    virtual_desktop().xdotool({"click", "4"});
    ASSERT_TRUE(run_until([&] { return pointers_of(ui::PointerEventKind::Scroll).size() == 2; }));
    EXPECT_LT(pointers_of(ui::PointerEventKind::Scroll).back().scroll_delta.y, 0);
    virtual_desktop().xdotool({"click", "7"});
    ASSERT_TRUE(run_until([&] { return pointers_of(ui::PointerEventKind::Scroll).size() == 3; }));
    EXPECT_GT(pointers_of(ui::PointerEventKind::Scroll).back().scroll_delta.x, 0);
}

TEST_F(InputTest, KeysCarryPhysicalAndLogicalCodesAndTheModifiersHeld) {
    auto view = focused_view("Keys");
    ASSERT_NE(view, nullptr);
    virtual_desktop().xdotool({"key", "a"});
    // A key that is pressed and released is heard twice, as Down and then Up.
    ASSERT_TRUE(run_until([&] { return heard_->keys.size() >= 2; }));
    // These names refer into heard_->keys, so they may not be used after the list is cleared
    // below.
    const auto& [in, down] = heard_->keys[0];
    EXPECT_EQ(in, view->id());
    EXPECT_EQ(down.type, ui::KeyEventType::Down);
    EXPECT_EQ(down.physical, 0x70004u);
    EXPECT_EQ(down.logical, static_cast<std::uint64_t>('a'));
    EXPECT_EQ(down.character, "a");
    EXPECT_EQ(down.modifiers, ui::KeyModifiers{});
    EXPECT_EQ(heard_->keys[1].second.type, ui::KeyEventType::Up);
    // The release types nothing, so it carries no character at all, not an empty one.
    EXPECT_EQ(heard_->keys[1].second.character, std::nullopt);
    EXPECT_TRUE(platform_->keyboard().pressed_physical_keys().empty());

    heard_->keys.clear();
    virtual_desktop().xdotool({"key", "ctrl+shift+z"});
    // Three keys, each heard going down and coming up.
    ASSERT_TRUE(run_until([&] { return heard_->keys.size() >= 6; }));
    // Looked up by its physical code, so the test does not depend on where the modifiers' events
    // stand in the list.
    auto z = std::find_if(heard_->keys.begin(), heard_->keys.end(), [](const auto& key) {
        return key.second.physical == 0x7001D && key.second.type == ui::KeyEventType::Down;
    });
    ASSERT_NE(z, heard_->keys.end());
    // The logical code stays the small letter although Shift is held; Shift shows in the
    // modifiers.
    EXPECT_EQ(z->second.logical, static_cast<std::uint64_t>('z'));
    // Ctrl is the program's command key (meta) on this desktop.
    EXPECT_EQ(z->second.modifiers, (ui::KeyModifiers{.shift = true, .meta = true}));
    EXPECT_TRUE(platform_->keyboard().pressed_physical_keys().empty());

    // What the layout makes of a key.
    EXPECT_EQ(platform_->keyboard().logical_key_of(0x70004), static_cast<std::uint64_t>('a'));
    EXPECT_EQ(platform_->keyboard().logical_key_of(0x70028), 0x10000000du);
    EXPECT_EQ(platform_->keyboard().logical_key_of(0x700E1), 0x200000102u);
}

TEST_F(InputTest, TypedTextGoesThroughTheInputMethodIntoTheField) {
    auto view = focused_view("Typing");
    ASSERT_NE(view, nullptr);
    auto field = attach(view);
    virtual_desktop().xdotool({"type", "--delay", "30", "hello"});
    ASSERT_TRUE(run_until([&] { return field->value.text == "hello"; })) << field->value.text;
    // The caret stands after the five letters.
    EXPECT_EQ(field->value.selection_base, 5);
    // The input method took the letters: the view heard none of them.
    EXPECT_TRUE(std::none_of(heard_->keys.begin(), heard_->keys.end(),
                             [](const auto& key) { return key.second.physical == 0x7000B; }));

    // What neither the input method nor the view takes edits as a field does.
    heard_->take_keys = false;
    // BackSpace turns "hello" into "hell" with the caret at 4, and the two Left keys take it to 3
    // and then 2.
    virtual_desktop().xdotool({"key", "BackSpace", "Left", "Left"});
    ASSERT_TRUE(run_until([&] { return field->value.text == "hell" && field->value.selection_base == 2; }))
        << field->value.text << " " << field->value.selection_base;
    virtual_desktop().xdotool({"key", "Return"});
    ASSERT_TRUE(run_until([&] { return !field->actions.empty(); }));
    EXPECT_EQ(field->actions.back(), ui::TextInputAction::Done);
    // A view that takes a key keeps it from the field.
    heard_->take_keys = true;
    virtual_desktop().xdotool({"key", "BackSpace"});
    // Nothing is expected to happen, so there is no condition to wait for. With the caret at 2, a
    // BackSpace that got through would leave "hll".
    run_for(200ms);
    EXPECT_EQ(field->value.text, "hell");
}

TEST_F(InputTest, ADeadKeyComposesBeforeItCommits) {
    auto view = focused_view("Compose");
    ASSERT_NE(view, nullptr);
    auto field = attach(view);
    // A key of the keyboard types the dead acute, as on a layout that has one (xdotool would map
    // one only for the moment of the press, before GTK reads the new map).
    int spare = virtual_desktop().map_spare_key("dead_acute");
    // Zero means that no key could be given the symbol.
    ASSERT_NE(spare, 0);
    run_for(300ms);

    virtual_desktop().xdotool({"type", "caf"});
    ASSERT_TRUE(run_until([&] { return field->value.text == "caf"; }));
    virtual_desktop().xdotool({"key", "dead_acute"});
    virtual_desktop().xdotool({"key", "e"});
    // The outcome is kept and asserted after the key is unmapped: a failed assertion leaves the
    // test at once, and the desktop with its keyboard map is shared by the tests that follow.
    bool composed = run_until([&] { return field->value.text == "café"; });
    virtual_desktop().unmap_key(spare);
    ASSERT_TRUE(composed) << field->value.text;
    // -1 means that no text is being composed.
    EXPECT_EQ(field->value.composing_start, -1);
    // On the way, the dead key was composing text of its own.
    EXPECT_TRUE(std::any_of(field->seen.begin(), field->seen.end(),
                            [](const ui::EditingValue& value) { return value.composing_start == 3; }));
}

TEST_F(InputTest, TheCaretPlacesTheInputMethodAndClosingEndsTheField) {
    auto view = focused_view("Caret");
    ASSERT_NE(view, nullptr);
    auto field = attach(view);
    connection_of(field)->set_editable_size_and_transform({200, 30}, ui::Transform{});
    // The caret is given in the field's coordinates. With the default transform these are the
    // view's too, so it comes back unchanged.
    connection_of(field)->set_caret_rect({{12, 4}, {2, 20}});
    auto caret = desktop_->text_input()->caret_in_view();
    ASSERT_TRUE(caret.has_value());
    EXPECT_EQ(*caret, (ui::Rect{{12, 4}, {2, 20}}));
    ui::Transform moved;
    // Elements 12 and 13 of the matrix are the x and y translation. The caret is not sent again,
    // yet it must follow: (12 + 30, 4 + 40) gives (42, 44).
    moved.m[12] = 30;
    moved.m[13] = 40;
    connection_of(field)->set_editable_size_and_transform({200, 30}, moved);
    EXPECT_EQ(*desktop_->text_input()->caret_in_view(), (ui::Rect{{42, 44}, {2, 20}}));

    // Closed by the client, the field hears nothing more.
    connection_of(field)->close();
    EXPECT_FALSE(connection_of(field)->attached());
    virtual_desktop().xdotool({"type", "x"});
    // With the field closed the letter goes to the view as a key. Waiting for that shows the
    // letter was delivered, so the field's empty text means something.
    ASSERT_TRUE(run_until([&] { return !heard_->keys.empty(); }));
    EXPECT_EQ(field->value.text, "");

    // A field of a window that goes is told its input ended.
    auto other = attach(view);
    view->window()->close();
    ASSERT_TRUE(run_until([&] { return other->closed; }));
}

TEST_F(InputTest, TheCursorShowsByItsCssName) {
    auto view = focused_view("Cursor");
    ASSERT_NE(view, nullptr);
    Display* x = virtual_desktop().x_display();
    // Reads the cursor the X server is showing, as its name and its pixels. It is the cursor of
    // whatever lies under the pointer, so the pointer must rest on the canvas first.
    auto cursor_now = [&]() -> std::pair<std::string, std::vector<unsigned long>> {
        XFixesCursorImage* image = XFixesGetCursorImage(x);
        if (image == nullptr) return {};
        // The name and the pixels lie in the block that XFree releases, so both are copied before
        // it. The pixels come as one unsigned long each, whatever the width of a long.
        std::pair<std::string, std::vector<unsigned long>> shown{
            image->name != nullptr ? image->name : "",
            std::vector<unsigned long>(image->pixels, image->pixels + image->width * image->height)};
        XFree(image);
        return shown;
    };
    point_at(view, 200, 150);
    ASSERT_TRUE(run_until([&] { return !pointers_of(ui::PointerEventKind::Hover).empty(); }));
    view->host().activate_system_cursor(0, ui::SystemCursor::Click);
    ASSERT_TRUE(run_until([&] { return cursor_now().first == "pointer"; })) << cursor_now().first;
    // Kept for comparison, since the next call replaces the cursor on the screen.
    auto hand = cursor_now().second;
    view->host().activate_system_cursor(0, ui::SystemCursor::Text);
    ASSERT_TRUE(run_until([&] { return cursor_now().first == "text"; })) << cursor_now().first;
    // Different shapes, different pixels.
    EXPECT_NE(cursor_now().second, hand);
    // The top byte of a pixel is its alpha, so this asks that at least one pixel of the hand can
    // be seen.
    EXPECT_TRUE(std::any_of(hand.begin(), hand.end(), [](unsigned long pixel) { return (pixel >> 24) != 0; }));
}

}  // namespace
}  // namespace gtk_desktop::testing
