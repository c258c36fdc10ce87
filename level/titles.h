// titles.h -- the levels' titles, from the "titles" file beside the level list
#pragma once
#include <string>

// In the folder of the level list: one line "NAME TITLE" a level, NAME as the list has it (a name
// with a space in it has no title here). Optional, and so is every line of it.
inline constexpr char TITLES_FILE[] = "titles";
// A title is cut at TITLE_MAX bytes, and only the first TITLES_LINES lines are read.
enum { TITLE_MAX = 100, TITLES_LINES = 10000 };

// The title of the level of that name in the set in play, printable; empty when it has none.
std::string level_title(const std::string &name);
