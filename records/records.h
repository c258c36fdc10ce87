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
void level_select();
