/*
 * Checks which texts ProgramId::parse takes as reverse-DNS ids and which error it gives for the
 * others. Accepted texts must come back unchanged. Each refused text is a table row that goes
 * through one parameterized test, which compares both the error value and its full message. The
 * debug forms of ids and errors are pinned down separately, so a change of wording or quoting
 * fails here.
 */
#include "program_id.h"

#include <gtest/gtest.h>

#include "handshake.h"

namespace vessa_window_messages {
namespace {

TEST(ProgramId, AcceptsReverseDnsIdentifiers) {
    for (const char* text : {"a.b", "a.b.c", "a1.b2", "dev.vessa.notes"}) {
        auto id = ProgramId::parse(text);
        ASSERT_TRUE(id.has_value()) << text;
        EXPECT_EQ(id->text(), text);
    }
    // Dereferencing without a check works because a failed ASSERT in the loop leaves the test, so
    // this line is reached only once "a.b" has parsed.
    EXPECT_EQ(debug_form(*ProgramId::parse("a.b")), R"(ProgramId("a.b"))");
}

struct Refusal {
    std::string text;
    IdError error;
    std::string display;
};

void PrintTo(const Refusal& r, std::ostream* out) { *out << debug_form(r.error); }

class ProgramIdRefusals : public testing::TestWithParam<Refusal> {};

// The error is compared with the id and character or segment it carries, not just by its kind. A
// text that breaks several rules must give the one error in its row.
TEST_P(ProgramIdRefusals, ReportTheFirstRuleBroken) {
    const Refusal& r = GetParam();
    auto id = ProgramId::parse(r.text);
    ASSERT_FALSE(id.has_value()) << r.text;
    EXPECT_EQ(id.error(), r.error) << debug_form(id.error());
    EXPECT_EQ(id.error().display(), r.display);
}

using E = IdError;
// These tails start right after the part that varies, hence the leading semicolon here and the
// leading space in `empty`. Rows wrap the first part in std::string because two char pointers
// cannot be added.
constexpr const char* letters = "; an id holds lowercase ASCII letters, digits and dots";
constexpr const char* empty = " has an empty segment; an id neither starts nor ends with a dot, nor has two together";

// The two UTF-8 bytes c3 a9 must be reported as the single character U+00E9. Quoting depends on
// the place: a double quote is escaped inside the id but not as the character, and a single quote
// the other way round.
INSTANTIATE_TEST_SUITE_P(
    Rules, ProgramIdRefusals,
    testing::Values(
        Refusal{"Ab.c", E{E::BadCharacter{"Ab.c", U'A'}}, std::string("the id \"Ab.c\" has 'A'") + letters},
        Refusal{"ab.c d", E{E::BadCharacter{"ab.c d", U' '}}, std::string("the id \"ab.c d\" has ' '") + letters},
        Refusal{"a_b.c", E{E::BadCharacter{"a_b.c", U'_'}}, std::string("the id \"a_b.c\" has '_'") + letters},
        Refusal{"caf\xc3\xa9.x", E{E::BadCharacter{"caf\xc3\xa9.x", U'\u00e9'}},
                std::string("the id \"caf\xc3\xa9.x\" has '\xc3\xa9'") + letters},
        Refusal{"a\"b", E{E::BadCharacter{"a\"b", U'"'}}, std::string("the id \"a\\\"b\" has '\"'") + letters},
        Refusal{"a'b", E{E::BadCharacter{"a'b", U'\''}}, std::string("the id \"a'b\" has '\\''") + letters},
        // A bad character is reported before too few segments.
        Refusal{"Triangle", E{E::BadCharacter{"Triangle", U'T'}}, std::string("the id \"Triangle\" has 'T'") + letters},
        Refusal{"triangle", E{E::TooFewSegments{"triangle"}},
                "the id \"triangle\" has fewer than two segments; an id is reverse-DNS, like \"dev.vessa.notes\""},
        Refusal{"", E{E::TooFewSegments{""}},
                "the id \"\" has fewer than two segments; an id is reverse-DNS, like \"dev.vessa.notes\""},
        Refusal{".dev.x", E{E::EmptySegment{".dev.x"}}, std::string("the id \".dev.x\"") + empty},
        Refusal{"dev.x.", E{E::EmptySegment{"dev.x."}}, std::string("the id \"dev.x.\"") + empty},
        Refusal{"dev..x", E{E::EmptySegment{"dev..x"}}, std::string("the id \"dev..x\"") + empty},
        // The empty segment is reported before the segment that starts with a digit.
        Refusal{"dev..1x", E{E::EmptySegment{"dev..1x"}}, std::string("the id \"dev..1x\"") + empty},
        Refusal{"dev.1x", E{E::DigitFirst{"dev.1x", "1x"}},
                "the id \"dev.1x\" has the segment \"1x\", which starts with a digit; each segment starts with a "
                "letter"},
        Refusal{"1dev.x", E{E::DigitFirst{"1dev.x", "1dev"}},
                "the id \"1dev.x\" has the segment \"1dev\", which starts with a digit; each segment starts with "
                "a letter"}));

// error() is called without a check, so every text used here must be one that parse refuses.
TEST(IdError, DebugFormsQuoteTextsAndCharacters) {
    EXPECT_EQ(debug_form(ProgramId::parse("Ab.c").error()), R"(BadCharacter { id: "Ab.c", character: 'A' })");
    EXPECT_EQ(debug_form(ProgramId::parse("x").error()), R"(TooFewSegments { id: "x" })");
    EXPECT_EQ(debug_form(ProgramId::parse("a..b").error()), R"(EmptySegment { id: "a..b" })");
    EXPECT_EQ(debug_form(ProgramId::parse("a.9").error()), R"(DigitFirst { id: "a.9", segment: "9" })");
}

}  // namespace
}  // namespace vessa_window_messages
