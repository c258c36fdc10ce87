// names.h -- what a level name may be: the rule the level list, its reader and the editor share
#pragma once
#include <cstddef>
#include <string>

// The image path "data/levels/" NAME ".png" must stay within 49 characters.
enum { LEVEL_NAME_MAX = 33 };

// True for 1 to LEVEL_NAME_MAX characters with no '/', NUL, CR or LF, not starting with '.'.
bool valid_level_name(const char *name, size_t len);
// The same rule, and no control characters either: what a run file, a pack or a board may name a level.
bool printable_level_name(const std::string &name);

// Text from a stranger (a pack, a zip, a board) as it may reach a terminal or a window: control
// characters (C0, DEL and C1, raw or UTF-8 encoded) are dropped and bytes that are no UTF-8 become
// '?', so no escape sequence can move a cursor, retitle a window or forge a line.
std::string printable_text(const std::string &text);
