// names.h -- what a level name may be: the rule the level list, its reader and the editor share
#pragma once
#include <cstddef>

// The image path "data/levels/" NAME ".png" must stay within 49 characters.
enum { LEVEL_NAME_MAX = 33 };

// True for 1 to LEVEL_NAME_MAX characters with no '/', NUL, CR or LF, not starting with '.'.
bool valid_level_name(const char *name, size_t len);
