/*
 * Checks the filter from directive text to decision. A parameterized table covers matching and
 * precedence, and separate tests cover refused input and the environment variable. Each table row
 * parses its own filter and asks it one question, so rows don't depend on each other.
 */
#include "filter.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vessa::log {
namespace {

struct Case {
    const char* directives;
    Level level;
    const char* target;
    bool enabled;
};

class FilterCases : public testing::TestWithParam<Case> {};

TEST_P(FilterCases, DecidesByTheMostSpecificMatchingDirective) {
    const Case& c = GetParam();
    auto filter = Filter::parse(c.directives);
    // Must be an ASSERT: it leaves the test before the empty optional would be dereferenced below.
    ASSERT_TRUE(filter.has_value()) << c.directives;
    EXPECT_EQ(filter->enabled(c.level, c.target), c.enabled)
        << c.directives << " " << level_name(c.level) << " " << c.target;
}

// GoogleTest finds this by argument-dependent lookup and uses it to show a row in readable form,
// so it has to stay in the namespace of Case.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.directives << " / " << level_name(c.level) << " " << c.target;
}

// Several rows come in pairs that differ in one part, so a failure shows which rule broke: info
// from "other" is refused while info from vessa_window passes under the same directives.
INSTANTIATE_TEST_SUITE_P(
    Directives, FilterCases,
    testing::Values(
        // The default directives: warnings everywhere, info for the window library.
        Case{"warn,vessa_window=info", Level::warn, "other", true},
        Case{"warn,vessa_window=info", Level::info, "other", false},
        Case{"warn,vessa_window=info", Level::info, "vessa_window", true},
        Case{"warn,vessa_window=info", Level::info, "vessa_window::connection", true},
        Case{"warn,vessa_window=info", Level::debug, "vessa_window::connection", false},
        Case{"warn,vessa_window=info", Level::info, "vessa_program_window::state", false},
        // A directive is a `::`-prefix, not a text prefix.
        Case{"warn,vessa_window=info", Level::info, "vessa_windows", false},
        Case{"warn,vessa_window=info", Level::info, "vessa_window_x::a", false},
        // The longest matching target decides, in whatever order they are written.
        Case{"vessa_window::connection=debug,vessa_window=warn", Level::debug, "vessa_window::connection", true},
        Case{"vessa_window::connection=debug,vessa_window=warn", Level::info, "vessa_window::finding_vessa", false},
        Case{"vessa_window=warn,vessa_window::connection=debug", Level::debug, "vessa_window::connection::x", true},
        // A bare target lets everything of it through; a bare level sets the default.
        Case{"vessa_window", Level::trace, "vessa_window::resize_waits", true},
        Case{"vessa_window", Level::info, "other", false},
        Case{"debug", Level::debug, "anything", true},
        Case{"info,vessa_window=off", Level::error, "vessa_window", false},
        Case{"INFO", Level::info, "x", true},
        Case{" warn , vessa_window = debug ", Level::debug, "vessa_window", true}));

TEST(Filter, RefusesDirectivesThatDoNotParse) {
    // The first two contain no directive at all; the others fail on a space in a name, an unknown
    // level, an empty target, an empty last name or a second '='.
    for (const char* bad : {"", ",", "lo ud", "vessa_window=loud", "=info", "a::=info", "a b=info", "a=b=c"}) {
        EXPECT_FALSE(Filter::parse(bad).has_value()) << bad;
    }
}

TEST(Filter, FallsBackToTheDefaultWhenTheVariableIsUnsetOrInvalid) {
    // The cast gives both elements the type const char*; a bare nullptr would keep the list's type
    // from being deduced.
    for (const char* value : {static_cast<const char*>(nullptr), "vessa_window=loud"}) {
        if (value) {
            setenv(filter_variable, value, 1);
        } else {
            unsetenv(filter_variable);
        }
        Filter filter = Filter::from_environment();
        EXPECT_TRUE(filter.enabled(Level::info, "vessa_window::connection"));
        // vessa_program_window is not under vessa_window, so the bare "warn" decides: info is
        // refused and warn passes.
        EXPECT_FALSE(filter.enabled(Level::info, "vessa_program_window"));
        EXPECT_TRUE(filter.enabled(Level::warn, "vessa_program_window"));
    }
    setenv(filter_variable, "vessa_program_window=trace", 1);
    EXPECT_TRUE(Filter::from_environment().enabled(Level::trace, "vessa_program_window::ui"));
    // With no bare level in the variable the default is error, so warn from another target is
    // refused.
    EXPECT_FALSE(Filter::from_environment().enabled(Level::warn, "vessa_window"));
    // The environment belongs to the whole process, so the variable is cleared for tests that run
    // later.
    unsetenv(filter_variable);
}

}  // namespace
}  // namespace vessa::log
