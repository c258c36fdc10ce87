// records.h -- best-time and progress files, and the level select screen
#pragma once
#include <cstdio>
#include <string>

// The best-time file's line that load_hiscore looked up last, which save_hiscore writes.
extern int pos;

// files.cpp
void load_hiscore();
// Writes finaltime as the record at pos; false when it could not be saved (the file cannot be
// written, or pos lies outside the level list).
bool save_hiscore();
void load_progress();
void save_progress();
// select.cpp
// The level one browsing step (-1, +1, +5, -5 or 0) leads to from level, within maxlevel.
int browse_level(int level, int step);
// The level select screen; with `why`, the editor's reason for making no new level shows a while.
void level_select(const char *why = NULL);
// Replaces the game with the level editor on level `number` (one-based): mode NULL edits it, "n"
// makes a new level, "r" comes back from play to the editing the editor kept.
[[noreturn]] void start_editor(int number, const char *mode);
// clock.cpp
// A time in game ms as the game shows it, MM:SS.mmm.
std::string clock_text(int ms);
// Y on the level select screen: watches the saved run of level `level` (zero-based). Set by the run
// code above, which knows runs; NULL when it was watched, else why there was nothing to watch.
extern const char *(*watch_level)(int level);
// The world's best time that the board gave for the level `data` holds, on its image; -1 for none.
// Set by the run code too.
extern int (*world_best_time)();
