// records.h -- best-time and progress files, and the level select screen
#pragma once
#include <cstdio>
#include <string>
#include <vector>

// The best-time file's line that load_hiscore looked up last, which save_hiscore writes.
extern int pos;

// files.cpp
void load_hiscore();
// Writes finaltime as the record at pos; false when it could not be saved (the file cannot be
// written, or pos lies outside the level list).
bool save_hiscore();
void load_progress();
void save_progress();
// How many of the first `levels` levels of the set in play have a best time.
int finished_levels(int levels);
// Rewrites the set's best-time file for a new level list: every level of after keeps the record its
// name had in before (the first line of that name); records of names gone are dropped.
bool carry_records(const std::vector<std::string> &before, const std::vector<std::string> &after);
// select.cpp
// The level one browsing step (-1, +1, +5, -5 or 0) leads to from level, within maxlevel.
int browse_level(int level, int step);
void level_select();
// chooser.cpp
// START on the level select screen: the built-in levels, every installed pack and a new pack to
// make. True when another set was chosen; it is then the set in play and the one chosen last. The
// font is left closed.
bool pack_chooser();
// The first of my-levels, my-levels-2, ... used by no pack and no pack's records.
std::string free_pack_name();
// A new pack under that name, with a pack.txt to edit and one starter level; its name, or empty
// when data/packs/ cannot be written.
std::string make_new_pack();
// clock.cpp
// A time in game ms as the game shows it, MM:SS.mmm.
std::string clock_text(int ms);
// Y on the level select screen: watches the saved run of level `level` (zero-based). Set by the run
// code above, which knows runs; NULL when it was watched, else why there was nothing to watch.
extern const char *(*watch_level)(int level);
