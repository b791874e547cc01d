/*
 * Checks by table that a launch counts as Vessa's when one argument equals the flag exactly,
 * wherever it stands, and as the user's otherwise, also for an empty list.
 */
#include "launcher.h"

#include <gtest/gtest.h>

namespace vessa_window {
namespace {

TEST(Launcher, IsVessaOnlyForTheWholeFlagInAnyPlace) {
    struct Case {
        std::vector<std::string> arguments;
        Launcher launcher;
    };
    for (const auto& c : {
             Case{{"/A.app/Contents/MacOS/a"}, Launcher::User},
             Case{{"/A.app/Contents/MacOS/a", "--launched-by-vessa"}, Launcher::Vessa},
             Case{{"/A.app/Contents/MacOS/a", "-psn_0_1", "--launched-by-vessa", "x"}, Launcher::Vessa},
             // The executable's own path is compared too.
             Case{{"--launched-by-vessa"}, Launcher::Vessa},
             Case{{"a", "--launched-by-vessa=yes"}, Launcher::User},
             Case{{"a", "--Launched-By-Vessa"}, Launcher::User},
             Case{{"a", " --launched-by-vessa"}, Launcher::User},
             Case{{"a", "--launched-by-vess"}, Launcher::User},
             Case{{}, Launcher::User},
         }) {
        EXPECT_EQ(launcher_of(c.arguments), c.launcher) << testing::PrintToString(c.arguments);
    }
}

}  // namespace
}  // namespace vessa_window
