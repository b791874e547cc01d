// Every message type, with every case of every variant inside it, survives encoding and decoding
// in both directions, and nothing short of a whole value ever decodes.

#include <gtest/gtest.h>

#include "samples.h"

namespace vessa_window_messages {
namespace {

using testing::Samples;
using testing::hex_of;

template <typename Message, typename Decode>
void round_trip_every_case(std::uint64_t seed, int count, Decode decode) {
    Samples samples(seed);
    for (int i = 0; i < count; ++i) {
        auto message = samples.make<Message>();
        auto bytes = encode(message);
        ASSERT_TRUE(bytes.has_value()) << debug_form(message);

        auto decoded = decode(*bytes);
        ASSERT_TRUE(decoded.has_value()) << debug_form(message) << "\n" << describe(decoded.error());
        EXPECT_TRUE(wire_equal(*decoded, message)) << debug_form(message) << "\n" << debug_form(*decoded);
        EXPECT_EQ(encode(*decoded), bytes);

        // The decoder needs every byte of the value: each shorter prefix ends too early.
        if (i % 16 == 0) {
            for (std::size_t length = 0; length < bytes->size(); ++length) {
                auto cut = decode(std::span(bytes->data(), length));
                ASSERT_FALSE(cut.has_value()) << hex_of(*bytes) << " cut at " << length;
                EXPECT_EQ(cut.error(), WireError::UnexpectedEnd);
            }
        }
    }
    EXPECT_EQ(samples.missed_cases(), std::vector<std::string>{});
}

TEST(RoundTrip, EveryFromWindowCase) {
    round_trip_every_case<FromWindow>(1, 4000, [](std::span<const std::uint8_t> bytes) { return decode_from_window(bytes); });
}

TEST(RoundTrip, EveryToWindowCase) {
    round_trip_every_case<ToWindow>(2, 20000, [](std::span<const std::uint8_t> bytes) { return decode_to_window(bytes); });
}

TEST(RoundTrip, BytesAfterTheMessageAreIgnored) {
    Samples samples(3);
    for (int i = 0; i < 50; ++i) {
        auto message = samples.make<ToWindow>();
        auto bytes = *encode(message);
        bytes.insert(bytes.end(), {0xff, 0x00, 0x80});
        auto decoded = decode_to_window(bytes);
        ASSERT_TRUE(decoded.has_value()) << hex_of(bytes);
        EXPECT_TRUE(wire_equal(*decoded, message));
    }
}

// The writer grows past its first room in one step for a large value, and in many for many small ones.
TEST(RoundTrip, LargeMessages) {
    Image image{256, 256, Bytes(256 * 256 * 4), false};
    for (std::size_t i = 0; i < image.rgba.size(); ++i) image.rgba[i] = static_cast<std::uint8_t>(i * 7);
    ToWindow post = to_window::PostNotification{1, {"n", "t", std::nullopt, image, {}, false}, std::nullopt};
    auto bytes = encode(post);
    ASSERT_TRUE(bytes.has_value());
    // case, post, id, title, body, image tag, width, height, pixel count, pixels, template, actions, silent, at
    EXPECT_EQ(bytes->size(), 1 + 1 + 2 + 2 + 1 + 1 + 2 + 2 + 3 + image.rgba.size() + 1 + 1 + 1 + 1);
    auto decoded = decode_to_window(*bytes);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(wire_equal(*decoded, post));

    to_window::SetMenuBar bar;
    for (std::uint32_t id = 0; id < 5000; ++id) bar.entries.push_back({id, id / 10, menu_entry_kind::Separator{}});
    auto menu = encode(ToWindow(bar));
    ASSERT_TRUE(menu.has_value());
    auto menu_decoded = decode_to_window(*menu);
    ASSERT_TRUE(menu_decoded.has_value());
    EXPECT_TRUE(wire_equal(*menu_decoded, ToWindow(bar)));
}

// A failure deep inside one element of a list fails the whole message.
TEST(RoundTrip, AFailureInsideAListFailsTheMessage) {
    to_window::SetMenuBar bar;
    for (std::uint32_t id = 1; id <= 3; ++id) {
        bar.entries.push_back({id, std::nullopt, menu_entry_kind::Submenu{"menu", true}});
    }
    auto bytes = *encode(ToWindow(bar));
    bytes.back() = 0x02;  // the last entry's `enabled`
    auto decoded = decode_to_window(bytes);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), WireError::BadBool);
}

TEST(RoundTrip, PathsThatAreNotUtf8AreNotEncoded) {
    from_window::FileDialogClosed closed{1, std::vector<std::filesystem::path>{"/fine", "/bad\xff"}};
    auto bytes = encode(FromWindow(closed));
    ASSERT_FALSE(bytes.has_value());
    EXPECT_EQ(bytes.error(), WireError::NotEncodable);

    from_window::Opened opened{{{"/caf\xc3\xa9"}, {}}};
    EXPECT_TRUE(encode(FromWindow(opened)).has_value());
}

TEST(RoundTrip, TimesBeforeTheEpochAreNotEncoded) {
    to_window::PostNotification post;
    post.at = SystemTime(std::chrono::seconds(-1));
    auto bytes = encode(ToWindow(post));
    ASSERT_FALSE(bytes.has_value());
    EXPECT_EQ(bytes.error(), WireError::NotEncodable);
}

// Equality is that of the wire: floats by their bits.
TEST(RoundTrip, EqualityComparesFloatsByTheirBits) {
    double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ((Point{nan, 1}), (Point{nan, 1}));
    EXPECT_NE((Point{0.0, 1}), (Point{-0.0, 1}));
    EXPECT_NE((Point{1, 2}), (Point{2, 1}));
    EXPECT_EQ(ToWindow(to_window::ShowPrompt{1, {nan, 2}, {3}}), ToWindow(to_window::ShowPrompt{1, {nan, 2}, {3}}));
}

}  // namespace
}  // namespace vessa_window_messages
