// numbers_test.cpp -- numbers from outside text: read as atoi reads them, but never wrapped
#include "numbers.h"
#include "shell.h"
#include <gtest/gtest.h>
#include <climits>
#include <string>

namespace {

// Each row makes one read_int call and checks its three results together: the verdict, where
// reading ended and the value stored.
TEST(Numbers, ReadIntTakesWhatAtoiTakesAndRefusesWhatDoesNotFit)
{
    const struct {
        const char *text;
        number_read read;
        int value;
        // Blanks and the sign count too, so "  -7x" gives 4. A number too big is still read to its
        // last digit, but without digits the end stays at the start, even after " +".
        int used; // characters up to the end of the digits
    } cases[] = {
        {"42", NUMBER_OK, 42, 2},
        {"  -7x", NUMBER_OK, -7, 4},
        {"+9", NUMBER_OK, 9, 2},
        {"0012", NUMBER_OK, 12, 4},
        {"2147483647", NUMBER_OK, INT_MAX, 10},
        {"-2147483648", NUMBER_OK, INT_MIN, 11},
        {"2147483648", NUMBER_TOO_BIG, 0, 10},
        {"-2147483649", NUMBER_TOO_BIG, 0, 11},
        {"99999999999", NUMBER_TOO_BIG, 0, 11},
        {"123456789012345678901234567890", NUMBER_TOO_BIG, 0, 30},
        {"", NUMBER_NONE, 0, 0},
        {"abc", NUMBER_NONE, 0, 0},
        {"-", NUMBER_NONE, 0, 0},
        {" +x", NUMBER_NONE, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        // No row expects 12345, so a write on a refused number shows.
        int value = 12345;
        const char *end = nullptr;
        EXPECT_EQ(read_int(c.text, &value, &end), c.read);
        EXPECT_EQ(end - c.text, c.used);
        EXPECT_EQ(value, c.read == NUMBER_OK ? c.value : 12345) << "a number that is not read leaves the value";
    }
}

// The command line: one one-based number; -1 means no level was given (and the intro is shown).
TEST(Numbers, CommandLineLevel)
{
    // "5" gives 4. INT_MIN fits an int but has no int one below it, and must still give -1.
    const struct {
        const char *argument;
        int levelarg;
    } cases[] = {
        {"1", 0},           {"5", 4},           {"3x", 2},           {" 7", 6},
        {"0", -1},          {"-3", -1},         {"abc", -1},         {"", -1},
        {"2147483647", 2147483646},             {"-2147483648", -1}, {"2147483648", -1},
        {"99999999999", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("argument '") + c.argument + "'");
        // The literal is only cast, not copied, so parse_levelarg must not write to it. The
        // closing null, as in main's argv, is outside the count of 2.
        char program[] = "./tilerun", *argv[] = {program, const_cast<char *>(c.argument), nullptr};
        EXPECT_EQ(parse_levelarg(2, argv), c.levelarg);
    }
}

} // namespace
