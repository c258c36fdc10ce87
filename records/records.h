// records.h -- best-time and progress files, and the level select screen
#pragma once
#include <cstdio>

extern fpos_t pos;

// files.cpp
void load_hiscore();
void save_hiscore();
void load_progress();
void save_progress();
// select.cpp
// The level one browsing step (-1, +1, +5, -5 or 0) leads to from level, within maxlevel.
int browse_level(int level, int step);
void level_select();
