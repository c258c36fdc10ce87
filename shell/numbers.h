// numbers.h -- decimal numbers read from files and the command line, checked instead of wrapped
#pragma once
#include <string>

enum number_read { NUMBER_OK, NUMBER_NONE, NUMBER_TOO_BIG };

// Reads what atoi reads (white space, an optional sign, the decimal digits up to the first other
// character) without its undefined overflow: NUMBER_OK with *value set, NUMBER_NONE when there
// are no digits, NUMBER_TOO_BIG when the number does not fit an int. *end, when given, is set to
// the first character after the digits (or to text when there are none).
number_read read_int(const char *text, int *value, const char **end = nullptr);

// A word of decimal digits only, at most 9 of them so that it always fits: its value, or -1.
int whole_number(const std::string &word);
