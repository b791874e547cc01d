// The conversions of program windows: window configuration, initial data, standing, metrics and
// overlay styles.

#include <gtest/gtest.h>

#include <limits>

#include "logic/presence.h"
#include "logic/restoration.h"
#include "logic/window_config.h"
#include "state/shown_view.h"

namespace vessa_program_window {
namespace {

namespace messages = vessa_window_messages;

// One config is converted twice. Untouched, it takes its title from the face and its size from the
// 900 by 600 fallback; with a title and a size of its own, neither fallback may apply. Position,
// icon and restoration have no fallback and must stay unset.
TEST(WindowConfig, AnEmptyTitleGivesTheProgramsNameAndNoSizeGives900By600) {
    ProgramFace face{"Notes", std::nullopt, nullptr};
    messages::WindowConfig config;
    auto platform = logic::window_config_of(config, face);
    EXPECT_EQ(platform.title, "Notes");
    EXPECT_EQ(platform.size, (ui::Size{900, 600}));
    EXPECT_FALSE(platform.position.has_value());
    EXPECT_FALSE(platform.icon.has_value());
    EXPECT_FALSE(platform.restoration.has_value());
    EXPECT_EQ(platform.windows, ui::WindowsConfig{});

    config.title = "Shopping list";
    config.size = messages::Size{640, 400};
    platform = logic::window_config_of(config, face);
    EXPECT_EQ(platform.title, "Shopping list");
    EXPECT_EQ(platform.size, (ui::Size{640, 400}));
}

// The two coordinates differ, 12 and 34, so exchanging the axes would fail here as well as losing
// the position.
TEST(WindowConfig, EverySettingOfTheConfigIsCarriedOver) {
    messages::WindowConfig config;
    config.position = messages::Point{12, 34};
    config.decorations = false;
    config.resizable = false;
    config.all_desktops = true;
    config.shadow = false;
    config.visible = false;
    config.level = messages::WindowLevel::AlwaysOnTop;
    config.background = messages::WindowBackground::Blurred;
    config.macos_title_bar = messages::macos_title_bar::Hidden{28};
    // The face holds the image through a shared pointer, while the expectation below compares it
    // with the platform's icon by value, so the pixels must match and not the pointer.
    auto image = std::make_shared<const ui::Image>(ui::Image{1, 1, {1, 2, 3, 4}, false});
    ProgramFace face{"Notes", ProgramIdentity{"dev.vessa.notes", std::nullopt}, image};

    auto platform = logic::window_config_of(config, face);
    EXPECT_EQ(platform.position, (ui::Point{12, 34}));
    EXPECT_FALSE(platform.decorations);
    EXPECT_FALSE(platform.resizable);
    EXPECT_TRUE(platform.all_desktops);
    EXPECT_FALSE(platform.shadow);
    EXPECT_FALSE(platform.visible);
    EXPECT_EQ(platform.level, ui::WindowLevel::AlwaysOnTop);
    EXPECT_EQ(platform.background, ui::WindowBackground::Blurred);
    EXPECT_EQ(platform.macos_title_bar, (ui::MacosTitleBar{ui::MacosTitleBar::Hidden{28}}));
    EXPECT_EQ(platform.icon, *image);
    EXPECT_EQ(platform.windows.app_user_model_id, "dev.vessa.notes");
}

// Each pair is tried on a fresh config, so no value is left over from the pair before. The tables
// are written by hand: a new level or background is covered only once it has a row here.
TEST(WindowConfig, LevelsAndBackgroundsMapValueForValue) {
    const std::pair<messages::WindowLevel, ui::WindowLevel> levels[] = {
        {messages::WindowLevel::Normal, ui::WindowLevel::Normal},
        {messages::WindowLevel::AlwaysOnTop, ui::WindowLevel::AlwaysOnTop},
        {messages::WindowLevel::AlwaysOnBottom, ui::WindowLevel::AlwaysOnBottom},
    };
    for (auto [from, to] : levels) {
        messages::WindowConfig config;
        config.level = from;
        // The face is left at its defaults, so the conversion has to work when the caller supplies
        // nothing but the config.
        EXPECT_EQ(logic::window_config_of(config, {}).level, to);
    }
    const std::pair<messages::WindowBackground, ui::WindowBackground> backgrounds[] = {
        {messages::WindowBackground::Solid, ui::WindowBackground::Solid},
        {messages::WindowBackground::Transparent, ui::WindowBackground::Transparent},
        {messages::WindowBackground::Blurred, ui::WindowBackground::Blurred},
        {messages::WindowBackground::Glass, ui::WindowBackground::Glass},
    };
    for (auto [from, to] : backgrounds) {
        messages::WindowConfig config;
        config.background = from;
        EXPECT_EQ(logic::window_config_of(config, {}).background, to);
    }
}

TEST(WindowConfig, WindowsOnlySettingsAreEmptyWithoutAnIdentityAndCopiedWithOne) {
    EXPECT_EQ(logic::windows_config_of(std::nullopt), ui::WindowsConfig{});
    // The braces around 7 make a vector of one byte with the value 7, not one of seven bytes. The
    // icon index is 3, a different number, so the two icon fields cannot be mistaken for each
    // other.
    ProgramIdentity identity{"Vessa.Notes", ProgramRelaunch{"vessa notes", "Notes", std::vector<unsigned char>{7}, 3}};
    auto windows = logic::windows_config_of(identity);
    EXPECT_EQ(windows.app_user_model_id, "Vessa.Notes");
    // This must stop the test on failure, because the lines after it dereference the relaunch
    // settings.
    ASSERT_TRUE(windows.relaunch);
    EXPECT_EQ(windows.relaunch->command, "vessa notes");
    EXPECT_EQ(windows.relaunch->display_name, "Notes");
    EXPECT_EQ(windows.relaunch->icon, std::vector<unsigned char>{7});
    EXPECT_EQ(windows.relaunch->icon_index, 3);
}

// The whole text is compared, so the prefix, the colons, the word chosen by the flag and the place
// of the program's id at the end are all fixed by this test.
TEST(WindowRestoration, InitialDataNamesFirstOrExtraAndTheProgram) {
    EXPECT_EQ(logic::WindowRestoration::initial_data(true, "dev.vessa.notes"), "vessa-program:first:dev.vessa.notes");
    EXPECT_EQ(logic::WindowRestoration::initial_data(false, "dev.vessa.notes"), "vessa-program:extra:dev.vessa.notes");
}

// Only hidden and minimized take a window off the screen; an occluded window still counts as on
// screen. Focus and occlusion are passed through unchanged, as the last case shows: with all four
// flags set, on_screen is false while occluded and focused stay true.
TEST(WindowStanding, PresenceIsOnScreenUnlessHiddenOrMinimised) {
    struct Case {
        logic::WindowStanding standing;
        messages::Presence presence;
    };
    // A flag missing from a row takes its default, and the rows hold only if that default is
    // false: the first sets nothing but focus and expects a window that is on screen and not
    // occluded.
    const Case cases[] = {
        {{.focused = true}, {.on_screen = true, .occluded = false, .focused = true}},
        {{.hidden = true}, {.on_screen = false, .occluded = false, .focused = false}},
        {{.minimized = true}, {.on_screen = false, .occluded = false, .focused = false}},
        {{.occluded = true}, {.on_screen = true, .occluded = true, .focused = false}},
        {{.focused = true, .hidden = true, .minimized = true, .occluded = true},
         {.on_screen = false, .occluded = true, .focused = true}},
    };
    for (const auto& c : cases) {
        auto p = c.standing.presence();
        EXPECT_EQ(p.on_screen, c.presence.on_screen);
        EXPECT_EQ(p.occluded, c.presence.occluded);
        EXPECT_EQ(p.focused, c.presence.focused);
    }
}

// The cases cover each step of the conversion: 0.4 rounds to 0 and is raised to 1, 2.5 becomes 3
// where rounding half to even would give 2, and 1e12 is held at the largest 32-bit value,
// 4294967295. Not-a-number gives 1. Converting a double that is out of range or not a number
// straight to an unsigned integer is undefined in C++, so the limits have to be applied before the
// cast.
TEST(Metrics, PhysicalExtentsAreRoundedHalfAwayFromZeroAtLeastOneAndSaturated) {
    const std::pair<double, std::uint32_t> cases[] = {
        {0.4, 1}, {0, 1}, {-5, 1}, {1.49, 1}, {2.5, 3}, {1279.5, 1280}, {800, 800},
        {1e12, std::numeric_limits<std::uint32_t>::max()}, {std::numeric_limits<double>::quiet_NaN(), 1},
    };
    for (auto [extent, pixels] : cases) {
        ui::ViewMetrics metrics;
        // Both extents get the same value, so width and height each go through every case. An
        // exchange of the two would not show here; the next test uses 1280 by 800 for that.
        metrics.physical_size = {extent, extent};
        auto m = state::metrics_of(metrics);
        EXPECT_EQ(m.width, pixels) << extent;
        EXPECT_EQ(m.height, pixels) << extent;
    }
}

// The sides are numbered 1 to 16 without repeats, so a side or a whole set of insets in the wrong
// place shows up. The size is already physical and must not be scaled again: 1280 stays 1280 at
// ratio 2.
TEST(Metrics, RatioAndInsetsAreCarriedAndTheRestIsLeftOut) {
    ui::ViewMetrics metrics;
    metrics.physical_size = {1280, 800};
    metrics.device_pixel_ratio = 2;
    metrics.padding = {1, 2, 3, 4};
    metrics.view_padding = {5, 6, 7, 8};
    metrics.view_insets = {9, 10, 11, 12};
    metrics.system_gesture_insets = {13, 14, 15, 16};
    auto m = state::metrics_of(metrics);
    EXPECT_EQ(m.width, 1280u);
    EXPECT_EQ(m.height, 800u);
    EXPECT_EQ(m.device_pixel_ratio, 2);
    // The full text is compared to prove an absence too: the gesture insets, 13 to 16, must appear
    // nowhere in it.
    EXPECT_EQ(messages::debug_form(m),
              "Metrics { width: 1280, height: 800, device_pixel_ratio: 2.0, padding: Insets { left: 1.0, top: 2.0, "
              "right: 3.0, bottom: 4.0 }, view_padding: Insets { left: 5.0, top: 6.0, right: 7.0, bottom: 8.0 }, "
              "view_insets: Insets { left: 9.0, top: 10.0, right: 11.0, bottom: 12.0 } }");
}

// Icons need a bar of the opposite brightness to stand out, so Light status icons give a Dark
// status bar. An untouched style must convert to an untouched platform style, and colours are
// never filled in.
TEST(OverlayStyle, BarsAreOppositeToTheirIconsAndAbsentFieldsStayUnset) {
    messages::OverlayStyle style;
    EXPECT_EQ(state::system_overlay_style_of(style), ui::SystemOverlayStyle{});
    style.status_bar_icons = messages::Brightness::Light;
    style.navigation_bar_icons = messages::Brightness::Dark;
    style.status_bar_contrast_enforced = true;
    // One bar's flag is true and the other's false, so mixing up the two bars would fail below.
    style.navigation_bar_contrast_enforced = false;
    auto translated = state::system_overlay_style_of(style);
    EXPECT_EQ(translated.status_bar_brightness, ui::Brightness::Dark);
    EXPECT_EQ(translated.status_bar_icon_brightness, ui::Brightness::Light);
    EXPECT_EQ(translated.system_navigation_bar_icon_brightness, ui::Brightness::Dark);
    EXPECT_EQ(translated.system_status_bar_contrast_enforced, true);
    EXPECT_EQ(translated.system_navigation_bar_contrast_enforced, false);
    EXPECT_FALSE(translated.status_bar_color);
    EXPECT_FALSE(translated.system_navigation_bar_color);
    EXPECT_FALSE(translated.system_navigation_bar_divider_color);
}

}  // namespace
}  // namespace vessa_program_window
