/*
 * Checks the quoted forms, the decoder's refusals and the lossy replacement against literal bytes.
 * Expected values are mostly raw strings, so that the backslashes read as they would appear in a
 * log.
 */
#include "debug_text.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

TEST(Quoted, EscapesWhatWouldBreakALine) {
    struct Case {
        std::string_view text;
        std::string_view form;
    };
    // The nul case passes its length because a string_view made from a plain literal would stop
    // before the nul.
    for (auto c : {
             Case{"a.b", R"("a.b")"},
             Case{"", R"("")"},
             Case{"say \"hi\"", R"("say \"hi\"")"},
             Case{"back\\slash", R"("back\\slash")"},
             Case{"it's", R"("it's")"},
             Case{"two\nlines\r\t", R"("two\nlines\r\t")"},
             Case{std::string_view("nul\0", 4), R"("nul\0")"},
             Case{"\x1b[31m", R"("\u{1b}[31m")"},
             Case{"caf\xc3\xa9 \xe2\x9c\x93", "\"caf\xc3\xa9 \xe2\x9c\x93\""},
             Case{"bad \xff byte", R"("bad \xff byte")"},
             Case{"cut \xe2\x9c", R"("cut \xe2\x9c")"},
         }) {
        EXPECT_EQ(quoted(c.text), c.form) << c.form;
    }
}

TEST(QuotedChar, UsesSingleQuotes) {
    EXPECT_EQ(quoted_char(U'A'), "'A'");
    EXPECT_EQ(quoted_char(U' '), "' '");
    EXPECT_EQ(quoted_char(U'\''), R"('\'')");
    // The double quote stays bare here, the reverse of what quoted does.
    EXPECT_EQ(quoted_char(U'"'), "'\"'");
    EXPECT_EQ(quoted_char(U'\n'), R"('\n')");
    EXPECT_EQ(quoted_char(U'\u00e9'), "'\xc3\xa9'");
}

TEST(Utf8, RejectsOverlongAndSurrogateForms) {
    // In turn: an overlong nul, the surrogate U+D800, U+110000 just past the last code point, and
    // a continuation byte without a lead.
    for (std::string_view bad : {"\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\x80"}) {
        size_t at = 0;
        char32_t c;
        EXPECT_FALSE(next_utf8(bad, at, c));
        // Each is refused by its first or second byte, so one byte is skipped and the next call
        // starts at the second.
        EXPECT_EQ(at, 1u);
    }
}

TEST(LossyUtf8, ReplacesEachBadByte) {
    EXPECT_EQ(lossy_utf8("ok \xc3\xa9"), "ok \xc3\xa9");
    EXPECT_EQ(lossy_utf8("a\xff\xfe b"), "a\xef\xbf\xbd\xef\xbf\xbd b");
    // A cut sequence is one bad sequence; an overlong lead byte is bad on its own.
    EXPECT_EQ(lossy_utf8("cut \xe2\x9c"), "cut \xef\xbf\xbd");
    EXPECT_EQ(lossy_utf8("\xc0\x80"), "\xef\xbf\xbd\xef\xbf\xbd");
}

}  // namespace
}  // namespace vessa
