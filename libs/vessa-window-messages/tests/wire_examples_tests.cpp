// The byte layouts that the system service relies on, each checked in both directions: the value
// encodes to exactly these bytes, and these bytes decode to exactly this value.

#include <gtest/gtest.h>

#include "samples.h"

namespace vessa_window_messages {
namespace {

using testing::bytes_of;
using testing::hex_of;

template <typename T>
struct Example {
    // Only a view: a string built inside the argument list lives until the check returns, which is
    // long enough.
    std::string_view hex;
    T value;
};

// A failed ASSERT returns from this function only: the remaining examples of the call are skipped,
// while the calling test goes on.
template <typename T>
void check_examples(const std::vector<Example<T>>& examples) {
    for (const auto& [hex, value] : examples) {
        SCOPED_TRACE(hex);
        auto encoded = encode(value);
        ASSERT_TRUE(encoded.has_value()) << debug_form(value);
        // The expected text passes through bytes and back, so its spacing and letter case do not
        // matter.
        EXPECT_EQ(hex_of(*encoded), hex_of(bytes_of(hex))) << debug_form(value);
        auto decoded = decode<T>(bytes_of(hex));
        ASSERT_TRUE(decoded.has_value()) << describe(decoded.error());
        EXPECT_TRUE(wire_equal(*decoded, value)) << debug_form(*decoded) << "\n" << debug_form(value);
    }
}

struct Refusal {
    std::string_view hex;
    WireError error;
};

template <typename T>
void check_refusals(const std::vector<Refusal>& refusals) {
    for (const auto& [hex, error] : refusals) {
        auto decoded = decode<T>(bytes_of(hex));
        ASSERT_FALSE(decoded.has_value()) << hex << " decoded as " << debug_form(*decoded);
        // Compared by name, so that a failure prints both names.
        EXPECT_EQ(name_of(decoded.error()), name_of(error)) << hex;
    }
}

// The eight bytes of a double, lowest first, with no space at the end: 1.0 gives 00 00 00 00 00 00
// F0 3F.
std::string f64_hex(double value) { return hex_of(*encode(value)); }

TEST(WireExamples, Varints) {
    // Seven bits per byte, lowest first, with the top bit set while more follow. 300 is 2 * 128 +
    // 44: 44 with the top bit is AC, then 02. UINT64_MAX fills nine bytes with 63 bits and leaves
    // one bit for the tenth.
    check_examples<std::uint64_t>({
        {"00", 0},
        {"7F", 127},
        {"80 01", 128},
        {"AC 02", 300},
        {"FF FF FF FF FF FF FF FF FF 01", UINT64_MAX},
    });
    // Four bytes carry 28 bits, so the fifth holds the last four: 0F.
    check_examples<std::uint32_t>({{"FF FF FF FF 0F", UINT32_MAX}, {"AC 02", 300}});
    // Signed numbers are zigzagged first, so that small negatives stay short: n becomes 2n, and a
    // negative n becomes -2n - 1. Thus -64 turns into 127 and fits one byte, while 64 turns into
    // 128 and needs two.
    check_examples<std::int64_t>({
        {"00", 0},
        {"01", -1},
        {"02", 1},
        {"7F", -64},
        {"80 01", 64},
        {"FE FF FF FF FF FF FF FF FF 01", INT64_MAX},
        {"FF FF FF FF FF FF FF FF FF 01", INT64_MIN},
    });
    // Longer forms than needed are read.
    EXPECT_EQ(decode<std::uint64_t>(bytes_of("80 00")), 0u);
    EXPECT_EQ(decode<std::uint32_t>(bytes_of("FF FF FF FF 00")), 0x0FFFFFFFu);

    // The tenth byte has room for bit 63 alone: 02 would be bit 64, and 81 asks for an eleventh
    // byte. Eleven bytes are refused even when they add up to zero. Input that stops while a byte
    // still promises more is an early end instead.
    check_refusals<std::uint64_t>({
        {"FF FF FF FF FF FF FF FF FF 02", WireError::BadVarint},
        {"FF FF FF FF FF FF FF FF FF 81", WireError::BadVarint},
        {"80 80 80 80 80 80 80 80 80 80 00", WireError::BadVarint},
        {"", WireError::UnexpectedEnd},
        {"80", WireError::UnexpectedEnd},
        {"FF FF FF FF FF FF FF FF FF", WireError::UnexpectedEnd},
    });
    // The same limits for 32 bits: in the fifth byte 10 would be bit 32, and a sixth byte is one
    // too many.
    check_refusals<std::uint32_t>({
        {"FF FF FF FF 10", WireError::BadVarint},
        {"80 80 80 80 80 00", WireError::BadVarint},
        {"FF FF", WireError::UnexpectedEnd},
    });
}

TEST(WireExamples, ScalarsTextsOptionalsAndLists) {
    check_examples<bool>({{"00", false}, {"01", true}});
    check_examples<double>({{"00 00 00 00 00 00 F0 3F", 1.0}, {"00 00 00 00 00 00 00 C0", -2.0}});
    // The length counts bytes, not characters: the two characters here take three.
    check_examples<std::string>({{"00", ""}, {"03 61 C3 A9", "a\xc3\xa9"}});
    check_examples<std::optional<std::uint32_t>>({{"00", std::nullopt}, {"01 AC 02", 300}});
    check_examples<std::vector<std::string>>({{"00", {}}, {"02 01 61 00", {"a", ""}}});
    check_examples<std::pair<std::uint64_t, std::uint64_t>>({{"01 02", {1, 2}}});
    // The length is part of the type, so no count is written. 800 is 6 * 128 + 32, hence A0 06.
    check_examples<std::array<std::uint32_t, 2>>({{"A0 06 D8 04", {800, 600}}});
    // Elements are raw bytes after the count: 255 is a single FF, where a varint would be FF 01.
    check_examples<Bytes>({{"03 01 02 FF", {1, 2, 0xff}}});
    check_examples<Duration>({{"05 FF 93 EB DC 03", {5, 999'999'999}}});

    check_refusals<bool>({{"02", WireError::BadBool}, {"", WireError::UnexpectedEnd}});
    // A tag other than 00 or 01 has an error of its own; a valid tag without its value is an early
    // end.
    check_refusals<std::optional<bool>>({{"02", WireError::BadOptionTag}, {"01", WireError::UnexpectedEnd}});
    check_refusals<double>({{"00 00 00 00 00 00 F0", WireError::UnexpectedEnd}});
    check_refusals<std::string>({
        {"05 61 62", WireError::UnexpectedEnd},  // valid UTF-8, but too short
        {"01 FF", WireError::BadUtf8},
        {"02 C0 80", WireError::BadUtf8},         // an overlong NUL
        {"03 ED A0 80", WireError::BadUtf8},      // a surrogate
        {"04 F4 90 80 80", WireError::BadUtf8},   // past U+10FFFF
        {"02 E2 82", WireError::BadUtf8},         // a sequence cut short
    });
    // A count that the bytes cannot hold is refused once the elements run out.
    check_refusals<std::vector<std::uint64_t>>({{"FF FF FF FF FF FF FF FF FF 01 01 02", WireError::UnexpectedEnd}});
    // The count is UINT64_MAX with two bytes left, so the answer must be a refusal and not an
    // attempt at that size.
    check_refusals<Bytes>({{"FF FF FF FF FF FF FF FF FF 01 01 02", WireError::UnexpectedEnd}});
}

TEST(WireExamples, DurationsAndTimes) {
    // Whole seconds in the nanoseconds are carried into the seconds.
    auto carried = decode<Duration>(bytes_of("01 FF FF FF FF 0F"));
    // The input is 1 s and 4,294,967,295 ns. Four whole seconds move over, which leaves 5 s and
    // 294,967,295 ns.
    ASSERT_TRUE(carried.has_value());
    EXPECT_EQ(carried->seconds, 5u);
    EXPECT_EQ(carried->nanoseconds, 294'967'295u);
    // The seconds are already UINT64_MAX and the nanoseconds are exactly one billion, so the carry
    // has nowhere to go.
    check_refusals<Duration>({{"FF FF FF FF FF FF FF FF FF 01 80 94 EB DC 03", WireError::OutOfRange}});

    auto time = decode<SystemTime>(bytes_of("80 C6 B3 F1 05 05"));  // 1580000000 s and 5 ns
    ASSERT_TRUE(time.has_value());
    EXPECT_EQ(time->time_since_epoch(), std::chrono::seconds(1'580'000'000) + std::chrono::nanoseconds(5));
    EXPECT_EQ(debug_form(*time), "2020-01-26T00:53:20.000000005Z");
    // The clock holds about 292 years after 1970.
    check_refusals<SystemTime>({{"80 80 80 80 80 80 01 00", WireError::OutOfRange}});
}

TEST(WireExamples, Handshake) {
    auto a_b = *ProgramId::parse("a.b");
    // Tag 00, the id with its length, the launch reason's tag, then two lists. In the second
    // example each list has one text: 01 01 2F is one entry of length one, "/".
    check_examples<FromWindow>({
        {"00 03 61 2E 62 00 00 00", Hello{a_b, launch_reason::ProgramRunning{}, {}}},
        {"00 03 61 2E 62 01 01 01 2F 01 01 78", Hello{a_b, launch_reason::UserOpened{}, {{"/"}, {"x"}}}},
    });
    // Each of the two empty members still takes its 00.
    check_examples<LaunchReason>({{"02 01 6E 00 00", launch_reason::NotificationActivated{{"n", {}, {}}}}});
    check_examples<ToWindow>({
        {"00 02 61 62", Welcome{"ab"}},
        {"01 01 78", to_window::Refused{"x"}},
    });
    // The bytes are well formed apart from the id: upper case and an id without a dot are refused
    // while decoding.
    check_refusals<FromWindow>({
        {"00 03 41 2E 62 00 00 00", WireError::BadProgramId},  // "A.b"
        {"00 01 61 00 00 00", WireError::BadProgramId},        // "a"
    });
}

TEST(WireExamples, FromWindowMessages) {
    // The first byte is the index of the outer case, and each nested variant adds its own: 03 01
    // 0F 01 is a View of window 1 whose report is case 15, holding true. Results start with 00 for
    // success or 01 for an error, so in 0C 01 01 01 01 78 the bytes after the tag are the id, the
    // error mark, the case Failed, the length and "x".
    check_examples<FromWindow>({
        {"09 05 01 AC 02", from_window::ContextMenuClosed{5, 300}},
        {"09 C8 01 00", from_window::ContextMenuClosed{200, std::nullopt}},
        {"02 07 00", from_window::WindowRefused{7, view_error::Unsupported{}}},
        {"02 07 01 01 78", from_window::WindowRefused{7, view_error::Failed{"x"}}},
        {"0A", from_window::QuitRequested{}},
        {"05 AC 02", from_window::WindowClosed{300}},
        {"08 07", from_window::MenuBarChosen{7}},
        {"0B 01 00 00", from_window::FileDialogClosed{1, std::vector<std::filesystem::path>{}}},
        {"0B 01 01 00 01 78", from_window::FileDialogClosed{1, tl::unexpected(DialogError(dialog_error::Failed{"x"}))}},
        {"0E 02", from_window::NotificationPermission{SystemPermissionState::Denied}},
        {"03 01 09", from_window::View{1, view_report::CloseRequested{}}},
        {"03 01 0F 01", from_window::View{1, view_report::WindowMaximizedChanged{true}}},
        {"03 01 0C 00", from_window::View{1, view_report::ScreenChanged{std::nullopt}}},
        {"03 01 11 01 01", from_window::View{1, view_report::TitleBarDoubleClickActionChanged{TitleBarAction::Minimize}}},
        {"07 02 06", from_window::Prompt{2, prompt_report::Closed{}}},
        {"07 02 02 00", from_window::Prompt{2, prompt_report::InSight{false}}},
        {"0C 01 00", from_window::NotificationPosted{1, {}}},
        {"0C 01 01 00", from_window::NotificationPosted{1, tl::unexpected(NotificationError(notification_error::Denied{}))}},
        {"0C 01 01 01 01 78", from_window::NotificationPosted{1, tl::unexpected(NotificationError(notification_error::Failed{"x"}))}},
    });
    // A success without a value is the lone 00.
    check_examples<PostResult>({
        {"00", {}},
        {"01 00", tl::unexpected(NotificationError(notification_error::Denied{}))},
        {"01 01 01 78", tl::unexpected(NotificationError(notification_error::Failed{"x"}))},
    });
    // The number is signed: 0x1111 zigzags to 0x2222, which is 68 * 128 + 34, hence A2 44.
    check_examples<PromptPointerChange>({{"02 A2 44", prompt_pointer_change::Hover{0x1111}}});
    // A result mark other than 00 or 01 counts as an unknown case, unlike an optional's tag, which
    // is a BadOptionTag.
    check_refusals<FromWindow>({{"10", WireError::UnknownCase}, {"0B 01 02", WireError::UnknownCase}});
}

TEST(WireExamples, ToWindowMessages) {
    // Decorations and resizable differ, as do shadow and visible, so a swap within either pair
    // would change the bytes.
    WindowConfig config;
    config.title = "ab";
    config.decorations = true;
    config.resizable = false;
    config.shadow = true;
    config.visible = false;
    check_examples<ToWindow>({
        {"05", to_window::ProgramEnded{}},
        {"10", to_window::ReadNotificationPermission{}},
        {"04 03 01", to_window::KeyReplied{3, true}},
        {"03 01 00 09", to_window::View{1, view_call::SetCursor{Cursor::Text}}},
        {"03 01 05 01 02 61 62", to_window::View{1, view_call::Window{window_call::SetTitle{"ab"}}}},
        {"03 01 05 0A 01 00", to_window::View{1, view_call::Window{window_call::SetFullscreen{true, std::nullopt}}}},
        {"03 01 05 04", to_window::View{1, view_call::Window{window_call::Close{}}}},
        {"07 02 00 23", to_window::Prompt{2, prompt_call::SetCursor{PromptCursor::ZoomOut}}},
        {"11 01 A0 06 D8 04", to_window::PictureShown{1, {800, 600}}},
        {"02 05 02 61 62 00 00 01 00 00 00 00 01 00 00 07", to_window::OpenWindow{5, config, {7}}},
        {"09 01 05 00 03", to_window::SetMenuBar{{{5, std::nullopt, menu_entry_kind::Separator{}}}}},
    });
    // Joined without spaces between the numbers, which works because both sides are compared as
    // bytes.
    std::string rect = f64_hex(1) + f64_hex(2) + f64_hex(3) + f64_hex(4);
    check_examples<ToWindow>({
        {"03 01 03 04 " + rect, to_window::View{1, view_call::TextInput{text_input_call::SetCaretRect{{1, 2, 3, 4}}}}},
    });
    // Unknown indexes are refused at every depth tried: the message, the call inside a view or
    // prompt, the call inside that, and a cursor. The last entry cuts three characters, a space
    // and two digits, so the rectangle lacks one byte.
    check_refusals<ToWindow>({
        {"13", WireError::UnknownCase},
        {"80 01", WireError::UnknownCase},
        {"04 03 02", WireError::BadBool},
        {"03 01 05 0C", WireError::UnknownCase},
        {"03 01 06", WireError::UnknownCase},
        {"03 01 03 08", WireError::UnknownCase},
        {"03 01 04 03", WireError::UnknownCase},
        {"07 02 03", WireError::UnknownCase},
        {"07 02 00 24", WireError::UnknownCase},
        {"03 01 03 04 " + rect.substr(0, rect.size() - 3), WireError::UnexpectedEnd},
    });
}

TEST(WireExamples, SharedRecords) {
    Metrics metrics{800, 600, 2.0, {}, {}, {}};
    auto encoded = *encode(metrics);
    // 800 and 600 take two bytes each and the scale eight; the other 96 belong to the three
    // defaulted members.
    EXPECT_EQ(encoded.size(), 108u);
    EXPECT_EQ(hex_of(Bytes(encoded.begin(), encoded.begin() + 12)), "A0 06 D8 04 00 00 00 00 00 00 00 40");
    // The hex comes from the encoder itself, so what this adds is the decoding; the layout is
    // pinned only by the size and the twelve bytes above.
    check_examples<Metrics>({{hex_of(encoded), metrics}});

    check_examples<Presence>({{"01 00 01", {true, false, true}}});

    PointerEvent zero;
    zero.scale = 0;
    EXPECT_EQ(encode(zero)->size(), 166u);
    PointerEvent down = zero;
    down.timestamp = 129;
    down.change = PointerChange::Down;
    down.kind = PointerDeviceKind::Mouse;
    down.device = -1;
    down.x = 1.0;
    down.y = 2.0;
    down.buttons = 0x1f;
    // 129 no longer fits seven bits and becomes 81 01, the device -1 zigzags to 01, and the
    // buttons 0x1f fit one byte.
    std::string down_hex = "81 01 04 01 00 01 " + f64_hex(1.0) + " " + f64_hex(2.0) + " 1F";
    // Only the front is compared with written-out bytes; the round trip below covers the remaining
    // fields.
    EXPECT_EQ(hex_of(*encode(down)).substr(0, down_hex.size()), down_hex);
    check_examples<PointerEvent>({{hex_of(*encode(down)), down}});

    KeyEvent key{1, KeyKind::Up, KeyDeviceType::Keyboard, 2, 3, std::nullopt, false};
    // An absent character is a single 00; "a" is 01 for present, 01 for its length, then 61.
    check_examples<KeyEvent>({
        {"01 01 00 02 03 00 00", key},
        {"01 01 00 02 03 01 01 61 00", KeyEvent{1, KeyKind::Up, KeyDeviceType::Keyboard, 2, 3, "a", false}},
    });
    check_examples<ViewError>({{"01 01 78", view_error::Failed{"x"}}, {"00", view_error::Unsupported{}}});
    // ZoomOut is 22 here but 23 among the prompt cursors: the two enumerations are numbered
    // separately.
    check_examples<Cursor>({{"22", Cursor::ZoomOut}, {"00", Cursor::None}});
    check_examples<TextInputType>({{"02 01 00", text_input_type::Number{{true, false}}}, {"0C", text_input_type::Twitter{}}});
    check_examples<MacosTitleBar>({{"01 " + f64_hex(28), macos_title_bar::Hidden{28}}});

    // title, size, position, decorations, resizable, level, all_desktops, background, ...
    check_refusals<WindowConfig>({
        {"00 00 00 01 01 03", WireError::UnknownCase},
        {"00 00 00 01 01 00 00 04", WireError::UnknownCase},
        {"00 00 00 01 01 00 00 00 01 01 01 00 00 00 00 00 00 F0", WireError::UnexpectedEnd},
    });
    check_refusals<Cursor>({{"23", WireError::UnknownCase}});
    // 0D follows the last known case; 02 01 is a Number with only the first of its two flags.
    check_refusals<TextInputType>({{"0D", WireError::UnknownCase}, {"02 01", WireError::UnexpectedEnd}});
}

TEST(WireExamples, ServiceRecords) {
    // An entry is its id, an optional number and the kind's tag, so 05 00 03 is entry 5, no
    // number, Separator.
    check_examples<std::vector<MenuEntry>>({
        {"01 05 00 03", {{5, std::nullopt, menu_entry_kind::Separator{}}}},
        {"01 05 01 07 03", {{5, 7, menu_entry_kind::Separator{}}}},
    });
    // The longest reads: entry 1, no number, Item, empty label, false, 02 01 for a Radio that is
    // on, 01 61 0F for a shortcut with all modifiers, then 01 for an image of 1 by 2 with three
    // bytes and a true flag.
    check_examples<MenuEntry>({
        {"01 00 02 10 01", {1, std::nullopt, menu_entry_kind::Provided{ProvidedItem::Delete, true}}},
        {"01 00 01 01 61 01 01 02 00 00", {1, std::nullopt, menu_entry_kind::Item{{"a", true, item_check::Checkbox{CheckState::Mixed}, std::nullopt, std::nullopt}}}},
        {"01 00 01 00 00 02 01 01 61 0F 01 01 02 03 01 02 03 01",
         {1, std::nullopt,
          menu_entry_kind::Item{{"", false, item_check::Radio{true}, Shortcut{97, {ShortcutModifiers::all}},
                                 Image{1, 2, {1, 2, 3}, true}}}}},
    });
    // Modifier bits beyond the four are dropped.
    auto shortcut = decode<Shortcut>(bytes_of("61 FF"));
    ASSERT_TRUE(shortcut.has_value());
    EXPECT_EQ(shortcut->modifiers.bits, ShortcutModifiers::all);
    EXPECT_EQ(debug_form(*shortcut), "Shortcut { logical: 97, modifiers: META | CONTROL | ALT | SHIFT }");

    // In the second input the item check is a Radio, whose flag 03 is no boolean.
    check_refusals<MenuEntry>({
        {"01 00 02 11 01", WireError::UnknownCase},
        {"01 00 01 01 61 01 02 03", WireError::BadBool},
        {"01 00 04", WireError::UnknownCase},
    });

    SaveOptions save{{{"a", {"b"}, {}}}, std::filesystem::path("c"), "d", "e"};
    // In the first, 01 01 61 01 01 62 00 is one filter: "a", a list holding "b", and an empty last
    // member. The three optionals follow, each as 01, a length and a letter.
    check_examples<FileDialog>({
        {"03 01 01 61 01 01 62 00 01 01 63 01 01 64 01 01 65", file_dialog::SaveFile{save}},
        {"02 00 00 01", file_dialog::OpenFolder{{std::nullopt, std::nullopt, true}}},
    });
    check_refusals<FileDialog>({{"04", WireError::UnknownCase}});

    // The action's last member is present but empty, written 01 00, which must stay distinct from
    // an absent one, a single 00.
    check_examples<Notification>({
        {"01 6E 01 74 01 01 62 01 01 01 04 01 02 03 04 00 01 01 61 01 41 01 00 01",
         {"n", "t", "b", Image{1, 1, {1, 2, 3, 4}, false}, {{"a", "A", ""}}, true}},
    });
    check_examples<OpenRequest>({{"01 02 2F 61 01 01 78", {{"/a"}, {"x"}}}});
    check_examples<AppExitResponse>({{"01", AppExitResponse::Cancel}});
}

TEST(WireErrors, EveryKindHasItsOwnLine) {
    // The set keeps views, so the described text must outlive the loop.
    std::set<std::string_view> lines;
    // Listed by hand: a new kind of error is checked only once it is added here.
    for (auto error : {WireError::UnexpectedEnd, WireError::BadVarint, WireError::BadBool, WireError::BadOptionTag,
                       WireError::BadUtf8, WireError::UnknownCase, WireError::OutOfRange, WireError::BadProgramId,
                       WireError::MenuTooDeep, WireError::MenuTooLarge, WireError::OutgrowsItsBytes,
                       WireError::NotEncodable}) {
        std::string_view line = describe(error);
        EXPECT_FALSE(line.empty());
        EXPECT_EQ(line.find('\n'), std::string_view::npos);
        // Insertion reports false when an earlier error already had the same line.
        EXPECT_TRUE(lines.insert(line).second) << line;
    }
}

}  // namespace
}  // namespace vessa_window_messages
