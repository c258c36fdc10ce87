// board_name_test.cpp -- the board's rule for player names, in-process: what a person cannot tell apart is
// refused, the rest is kept in one normal form, and look-alike names share a skeleton
#include "board.h"
#include <gtest/gtest.h>

namespace {

std::string times(const std::string &text, int n)
{
    std::string out;
    for (int i = 0; i < n; i++)
        out += text;
    return out;
}

// Each name with what the board keeps of it, or "" and a word of the reason when it is refused.
TEST(BoardPlayerName, RefusesWhatAPersonCannotSeeAndKeepsNFC)
{
    struct {
        const char *what;
        std::string name, kept, reason;
    } const cases[] = {
        {"plain", "alice", "alice", ""},
        {"SQL is only text", "x'); DROP TABLE runs;--", "x'); DROP TABLE runs;--", ""},
        {"markup is only text", "Ada <b>&", "Ada <b>&", ""},
        {"one space between words", "bob 42", "bob 42", ""},
        {"one script that is not Latin", "\u0410\u043b\u0438\u0441\u0430", "\u0410\u043b\u0438\u0441\u0430", ""},
        {"Han", "\u5c71\u7530", "\u5c71\u7530", ""},
        {"decomposed e acute becomes composed", "alic\u0065\u0301", "alic\u00e9", ""},
        {"composed e acute", "alic\u00e9", "alic\u00e9", ""},
        {"32 characters of two bytes", times("\u00e9", 32), times("\u00e9", 32), ""},
        {"32 characters of three bytes", times("\u8a9e", 32), times("\u8a9e", 32), ""},
        {"32 characters once composed", times("e\u0301", 32), times("\u00e9", 32), ""},
        {"33 characters of two bytes", times("\u00e9", 33), "", "1 to 32"},
        {"33 characters of three bytes", times("\u8a9e", 33), "", "1 to 32"},
        {"nothing", "", "", "1 to 32"},
        {"a zero-width space", "ali\u200bce", "", "zero-width"},
        {"a word joiner", "ali\u2060ce", "", "zero-width"},
        {"a soft hyphen", "ali\u00adce", "", "zero-width"},
        {"a right-to-left override", "\u202ealice", "", "bidi"},
        {"a right-to-left isolate", "alice\u2067", "", "bidi"},
        {"a byte-order mark", "\ufeffalice", "", "format"},
        {"a private-use character", "alice\ue000", "", "private"},
        {"an escape sequence", "bo\x1b[2Jb", "", "control"},
        {"a C1 control", "bo\u009bb", "", "control"},
        {"a NUL", std::string("bo\0b", 4), "", "control"},
        {"a no-break space", "alice\u00a0bob", "", "space"},
        {"a narrow no-break space", "alice\u202fbob", "", "space"},
        {"an ideographic space", "alice\u3000bob", "", "space"},
        {"two spaces", "alice  bob", "", "space"},
        {"a space at the start", " alice", "", "space"},
        {"a space at the end", "alice ", "", "space"},
        {"a leading combining mark", "\u0301alice", "", "combining"},
        {"a Cyrillic a among Latin", "\u0430lice", "", "script"},
        {"a Greek omicron among Latin", "b\u03bfb", "", "script"},
        {"two kinds of digits", "bob1\u0662", "", "digits"},
        {"a byte that is no UTF-8", "bo\xff", "", "UTF-8"},
        {"an overlong slash", "bo\xc0\xaf", "", "UTF-8"},
        {"a surrogate", "bo\xed\xa0\x80", "", "UTF-8"},
        {"a name cut inside a character", "bo\xe8\xaa", "", "UTF-8"},
        {"far too long to read", std::string(100000, 'a'), "", "1 to 32"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        EXPECT_EQ(normal_player_name(c.name, &why), c.kept);
        if (c.kept.empty()) {
            EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        }
    }
}

// Names that a reader takes for each other share a skeleton; names that differ to the eye do not.
TEST(BoardPlayerName, LookAlikesShareASkeleton)
{
    struct {
        std::string a, b;
        bool alike;
    } const cases[] = {
        {"alice", "aIice", true},                               // capital I for l
        {"alice", "\u0430\u04c0\u0456\u0441\u0435", true},      // all Cyrillic, a palochka for l
        {"modern", "rnodern", true},                            // r n for m
        {"bob0", "bobO", true},                                 // zero for O
        {"alice", "Alice", false},
        {"alice", "alicia", false},
        {"\u5c71\u7530", "\u5c71\u672c", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(name_skeleton(c.a) == name_skeleton(c.b), c.alike);
        EXPECT_FALSE(name_skeleton(c.a).empty());
    }
}

} // namespace
