// names.cpp -- the level name rule
#include "names.h"

bool valid_level_name(const char *name, size_t len)
{
    if (len < 1 || len > LEVEL_NAME_MAX || name[0] == '.')
        return false;
    // '/' would leave data/levels/, CR or LF would split the list's line, NUL would cut the path short.
    for (size_t i = 0; i < len; i++) {
        char c = name[i];
        if (c == '/' || c == '\r' || c == '\n' || c == '\0')
            return false;
    }
    return true;
}
