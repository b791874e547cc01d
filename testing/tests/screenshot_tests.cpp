/*
 * Checks pictures against a small drawing whose block and single pixel lie at known places. sample
 * supplies it to the counting, cropping and PNG tests, so their expected numbers all follow from
 * its layout; the colour test needs no picture.
 */
#include "screenshot.h"

#include <gtest/gtest.h>

#include <optional>

#include "app_bundles.h"

namespace vessa_testing {
namespace {

constexpr Colour black{0, 0, 0};
constexpr Colour red{220, 30, 40};
constexpr Colour white{255, 255, 255};

// A 20×10 black picture with a red 4×3 block at 5, 2 and one white pixel at 19, 9.
Screenshot sample() {
    Screenshot picture(20, 10, black);
    // Rows 2 to 4 and columns 5 to 8, so 12 red pixels.
    for (int y = 2; y < 5; ++y) {
        for (int x = 5; x < 9; ++x) picture.set(x, y, red);
    }
    picture.set(19, 9, white);
    return picture;
}

TEST(Screenshot, CountsAndBoundsAColourWithinRectangles) {
    struct Case {
        const char* what;
        PictureRect rect;
        Colour colour;
        int tolerance;
        int count;
        std::optional<PictureRect> bounds;
    };
    // Half the block takes columns 5 and 6 over three rows, hence 6. The near colour differs from
    // red by 5, 5 and 0, the per-channel one by 5, 5 and 6, so its blue alone exceeds the
    // tolerance. The background's bounds span everything because black also lies at 19, 0 and 0,
    // 9.
    const Case cases[] = {
        {"the whole picture", {0, 0, 20, 10}, red, 0, 12, PictureRect{5, 2, 4, 3}},
        {"half the block", {0, 0, 7, 10}, red, 0, 6, PictureRect{5, 2, 2, 3}},
        {"a rectangle past the edges is clipped", {-5, -5, 100, 100}, white, 0, 1, PictureRect{19, 9, 1, 1}},
        {"a rectangle wholly outside", {30, 30, 5, 5}, red, 0, 0, std::nullopt},
        {"a rectangle far outside does not wrap", {2147483000, 0, 2147483000, 10}, red, 0, 0, std::nullopt},
        {"a negative size is empty", {5, 2, -4, -3}, red, 0, 0, std::nullopt},
        {"a near colour misses without tolerance", {0, 0, 20, 10}, Colour{215, 35, 40}, 0, 0, std::nullopt},
        {"a near colour meets with tolerance", {0, 0, 20, 10}, Colour{215, 35, 40}, 5, 12, PictureRect{5, 2, 4, 3}},
        {"tolerance is per channel", {0, 0, 20, 10}, Colour{215, 35, 46}, 5, 0, std::nullopt},
        {"the background", {0, 0, 20, 10}, black, 0, 200 - 12 - 1, PictureRect{0, 0, 20, 10}},
    };
    auto picture = sample();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // count and bounds_of scan separately, so each case checks that they agree on what
        // matches.
        EXPECT_EQ(picture.count(c.rect, c.colour, c.tolerance), c.count);
        EXPECT_EQ(picture.bounds_of(c.rect, c.colour, c.tolerance), c.bounds);
    }
}

TEST(Screenshot, CropKeepsThePixelsOfItsPartAndClipsToThePicture) {
    auto picture = sample();
    auto part = picture.crop({4, 1, 6, 5});
    ASSERT_EQ(part.width(), 6);
    ASSERT_EQ(part.height(), 5);
    EXPECT_EQ(part.at(0, 0), black);
    EXPECT_EQ(part.at(1, 1), red);
    // The block moves from 5, 2 to 1, 1 because the crop starts at 4, 1.
    EXPECT_EQ(part.bounds_of(red), (PictureRect{1, 1, 4, 3}));
    auto corner = picture.crop({18, 8, 10, 10});
    // Only columns 18, 19 and rows 8, 9 exist, so 10 × 10 shrinks to 2 × 2.
    EXPECT_EQ(corner.width(), 2);
    EXPECT_EQ(corner.height(), 2);
    EXPECT_EQ(corner.at(1, 1), white);
    // Index 20 exists in the array as the pixel at 0, 1, so only the check on x itself catches
    // this.
    EXPECT_THROW((void)picture.at(20, 0), std::out_of_range);
    EXPECT_THROW((void)picture.at(0, -1), std::out_of_range);
}

TEST(Screenshot, APngWrittenReadsBackPixelForPixel) {
    TemporaryFolder folder;
    auto picture = sample();
    // Three different channel values, so that a swapped channel order would show.
    picture.set(0, 0, Colour{1, 2, 3});
    auto file = folder.path() / "sample.png";
    picture.write_png(file);
    auto read = Screenshot::read_png(file);
    ASSERT_EQ(read.width(), picture.width());
    ASSERT_EQ(read.height(), picture.height());
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) ASSERT_EQ(read.at(x, y), picture.at(x, y)) << x << ", " << y;
    }
    // The folder is fresh and holds only sample.png, so this file cannot exist.
    EXPECT_THROW(Screenshot::read_png(folder.path() / "none.png"), std::runtime_error);
}

TEST(Colour, HexFormAndNearness) {
    EXPECT_EQ((Colour{0x12, 0xab, 0x00}).hex(), "#12ab00");
    // The differences are 3, 3 and 0: the tolerance is inclusive, and the sign does not matter.
    EXPECT_TRUE((Colour{10, 10, 10}).near({13, 7, 10}, 3));
    EXPECT_FALSE((Colour{10, 10, 10}).near({14, 10, 10}, 3));
    // The widest possible difference, 255, is one more than allowed.
    EXPECT_FALSE((Colour{0, 0, 0}).near({255, 0, 0}, 254));
}

}  // namespace
}  // namespace vessa_testing
