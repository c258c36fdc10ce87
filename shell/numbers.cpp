// numbers.cpp -- decimal numbers read with overflow checks
#include "numbers.h"
#include <cctype>
#include <climits>
#include <cstdlib>

number_read read_int(const char *text, int *value, const char **end)
{
    const char *at = text;
    while (isspace((unsigned char)*at))
        at++;
    bool negative = *at == '-';
    if (*at == '-' || *at == '+')
        at++;
    if (end)
        *end = text;
    if (!isdigit((unsigned char)*at))
        return NUMBER_NONE;
    // Accumulated as a negative number, whose range holds INT_MIN as well.
    long long sum = 0;
    bool too_big = false;
    for (; isdigit((unsigned char)*at); at++) {
        sum = sum * 10 - (*at - '0');
        too_big = too_big || sum < (long long)INT_MIN;
        if (too_big)
            sum = INT_MIN; // keeps reading the digits without growing
    }
    if (end)
        *end = at;
    if (too_big || (!negative && sum == INT_MIN))
        return NUMBER_TOO_BIG;
    *value = (int)(negative ? sum : -sum);
    return NUMBER_OK;
}

int whole_number(const std::string &word)
{
    if (word.empty() || word.size() > 9 || word.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return atoi(word.c_str());
}
