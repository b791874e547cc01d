/*
 * Checks which source each setting is taken from and what error is given when the settings cannot
 * be used. The fixture writes an Info.plist into a temporary bundle, hands read_settings the
 * arguments, that bundle and a map in place of the environment, and returns the result. The tests
 * then look at which source won, at what a flag implies, or at the exact error text.
 */
#include <gtest/gtest.h>

#include "app_bundles.h"
#include "settings.h"

namespace vessa_peer {
namespace {

struct SettingsTest : ::testing::Test {
    tl::expected<Settings, std::string> read(std::vector<std::string> arguments, std::map<std::string, std::string> env,
                                             std::vector<vessa_testing::PlistEntry> bundle = {}) {
        auto path = folder.path() / "Vessa.app";
        vessa_testing::write_info_plist(path / "Contents" / "Info.plist", bundle, vessa_testing::PlistFormat::xml);
        // The lookup answers from the map, so a test does not depend on the variables of the
        // process that runs it. A name not in the map gives nullopt, while an empty value stays an
        // empty string.
        return read_settings(arguments, foundation::Bundle::at(path), [&](const char* name) -> std::optional<std::string> {
            auto found = env.find(name);
            if (found == env.end()) return std::nullopt;
            return found->second;
        });
    }
    // GoogleTest builds a new fixture for each test, so tests do not share this folder; reads
    // within one test write the same Info.plist path.
    vessa_testing::TemporaryFolder folder;
};

TEST_F(SettingsTest, TheCommandLineWinsOverTheBundleWhichWinsOverTheEnvironment) {
    std::map<std::string, std::string> env{
        {"VESSA_DATA_FOLDER", "/env"}, {"VESSA_PEER_SCENARIO", "hold"}, {"VESSA_PEER_LOG", "/env.log"}};
    auto from_env = read({}, env);
    ASSERT_TRUE(from_env) << from_env.error();
    EXPECT_EQ(from_env->data_folder, "/env");
    EXPECT_EQ(from_env->play, "hold");
    EXPECT_EQ(from_env->log_file, "/env.log");

    // The environment still holds /env and hold, so the values expected here can only come from
    // the bundle.
    auto from_bundle = read({}, env, {{"VessaDataFolder", "/bundle"}, {"VessaPeerScenario", "tour"}});
    ASSERT_TRUE(from_bundle) << from_bundle.error();
    EXPECT_EQ(from_bundle->data_folder, "/bundle");
    EXPECT_EQ(from_bundle->play, "tour");
    // A setting of another type in the bundle does not count.
    auto numbered = read({}, env, {{"VessaDataFolder", int64_t{7}}});
    EXPECT_EQ(numbered->data_folder, "/env");

    auto from_arguments = read({"--data-folder", "/args", "--scenario", "serve", "--launch", "/A.app", "--launch",
                                "/B.app", "--refuse", "no", "--log", "/args.log"},
                               env, {{"VessaDataFolder", "/bundle"}});
    ASSERT_TRUE(from_arguments) << from_arguments.error();
    EXPECT_EQ(from_arguments->data_folder, "/args");
    EXPECT_EQ(from_arguments->play, "serve");
    EXPECT_EQ(from_arguments->play_settings.launch, (std::vector<std::string>{"/A.app", "/B.app"}));
    EXPECT_EQ(from_arguments->play_settings.refuse, "no");
    EXPECT_EQ(from_arguments->log_file, "/args.log");
    EXPECT_FALSE(from_arguments->play_settings.exit_when_idle);
}

TEST_F(SettingsTest, StartedHiddenByAnAppItServesWhileAppsAreThere) {
    auto started = read({"--launcher-closed"}, {{"VESSA_DATA_FOLDER", "/d"}});
    ASSERT_TRUE(started);
    EXPECT_TRUE(started->launcher_closed);
    EXPECT_TRUE(started->play_settings.exit_when_idle);
    EXPECT_EQ(started->play, "serve");
}

TEST_F(SettingsTest, WhatCannotBeServedIsSaid) {
    struct Case {
        std::vector<std::string> arguments;
        std::map<std::string, std::string> env;
        std::string error;
    };
    for (const auto& c : {
             // An empty variable counts as no folder. The --fast case has no folder either and
             // still gets the argument's own error, so a bad argument is reported before a missing
             // folder. The dance case gives a folder, which leaves only the scenario to refuse.
             Case{{}, {}, "no data folder: give --data-folder, VessaDataFolder in the bundle, or VESSA_DATA_FOLDER"},
             Case{{}, {{"VESSA_DATA_FOLDER", ""}}, "no data folder: give --data-folder, VessaDataFolder in the bundle, or VESSA_DATA_FOLDER"},
             Case{{"--data-folder"}, {}, "--data-folder needs a value"},
             Case{{"--fast"}, {}, "an unknown argument: --fast"},
             Case{{"--data-folder", "/d", "--scenario", "dance"}, {}, "no such scenario: dance"},
         }) {
        auto settings = read(c.arguments, c.env);
        ASSERT_FALSE(settings);
        EXPECT_EQ(settings.error(), c.error);
    }
}

}  // namespace
}  // namespace vessa_peer
