// records.h -- best-time and progress files, and the level select screen
#pragma once
#include <cstdio>
#include <functional>
#include <string>
#include <vector>
#include "pack.h"

// The best-time file's line that load_hiscore looked up last, which save_hiscore writes.
extern int pos;

// files.cpp
void load_hiscore();
struct record_save {
    bool saved;  // the time is now the file's record
    bool failed; // the file could not be read or written
    int best;    // the record the file holds now for the line (-1 for none)
};
// Under the lock of the file's folder: writes time as the record of `line` of the best-time file
// at path when the file as it is now holds no record there or a worse one, then runs with_record
// (which saves the record's run) before the lock is let go. Lines past `levels`, the length of the
// level list, are kept as they are.
record_save save_best_time(const char *path, int line, int levels, int time,
                           const std::function<void()> &with_record = nullptr);
// Writes finaltime as the record at pos, merged with the file as it is now, and sets besttime to
// the file's record. False when the time is not in the file: a copy of the game saved a time as
// good or better (besttime then holds it), the file cannot be written, or pos lies outside the
// level list (both said on standard output).
bool save_hiscore(const std::function<void()> &with_record = nullptr);
void load_progress();
// True when the player folder has a progress file, of the built-in levels or of the set in play:
// a game was played there before.
bool played_before();
// One best-time line: the record's text, and the record a line holds (-1 for none or a bad line).
std::string hiscore_line(int time);
int hiscore_line_record(const std::string &line);
// byname.cpp
// Rewrites the best-time file and the progress file in `folder` (the player's data/user) when the
// level list changes from old_names to new_names, so that every record stays with its level's
// name: added levels have none, moved ones keep theirs, and those of removed levels wait in the
// side file "hiscore-removed" there (lines "TIME NAME") until a list names them again. Every level
// unlocked before stays unlocked. False when a file could not be written.
bool follow_level_names(const std::string &folder, const std::vector<std::string> &old_names,
                        const std::vector<std::string> &new_names);
// The file's lines, each with its line break (one is added to a last line that lacks it).
std::vector<std::string> file_lines(const std::string &path);
// Under the lock of the best-time file in `folder`: its line `line` becomes "-1" when it holds a
// record, the other lines kept as they are; then with_lock runs before the lock is let go. The
// record taken off, -1 when there was none or the file could not be written (*failed is then set).
int take_record_off(const std::string &folder, size_t line, const std::function<void()> &with_lock,
                    bool *failed);
// Under the lock of the file's folder: writes level to the progress file at path unless it holds
// as much or more already. Returns the progress the file holds now (-1 when there is none);
// *saved is false when it had to be written and could not.
int save_progress_file(const char *path, int level, bool *saved);
// Saves level as the progress; maxlevel becomes the progress stored, which another copy of the
// game may have taken higher.
void save_progress();
// How many of the first `levels` levels of the set in play have a best time.
int finished_levels(int levels);
// Rewrites the set's best-time file for a new level list: every level of after keeps the record its
// name had in before (the first line of that name); records of names gone are dropped.
bool carry_records(const std::vector<std::string> &before, const std::vector<std::string> &after);
// select.cpp
// The level one browsing step (-1, +1, +5, -5 or 0) leads to from level, within maxlevel.
int browse_level(int level, int step);
// The level select screen; with `why`, the editor's reason for making no new level shows a while.
void level_select(const char *why = NULL);
// Replaces the game with the level editor on level `number` (one-based): mode NULL edits it, "n"
// makes a new level, "r" comes back from play to the editing the editor kept.
[[noreturn]] void start_editor(int number, const char *mode);
// chooser.cpp
// START on the level select screen: the built-in levels, every installed pack and a new pack to
// make. True when another set was chosen; it is then the set in play and the one chosen last. The
// font is left closed.
bool pack_chooser();
// The first of my-levels, my-levels-2, ... that new_pack_refusal takes.
std::string free_pack_name();
// A new pack under that name, titled with it, with a pack.txt to edit and one starter level; false
// when data/packs/ cannot be written.
bool make_new_pack(const std::string &name);
// packnames.cpp
// Why a new pack cannot be called name (a pack name's rule broken, a pack or a pack's records
// holding it, a pack titled so); empty when it can.
std::string new_pack_refusal(const std::string &name);
// Why the pack `except` cannot take title: another pack has it, whatever the case; empty when it can.
std::string pack_title_refusal(const std::string &title, const std::string &except);
// A title that two or more sets share (whatever the case) gets its pack's name after it, "My levels
// (my-levels-2)", so that every line of the chooser is told apart; names[i] is titles[i]'s pack,
// empty for the built-in levels, whose title stays.
void tell_titles_apart(std::vector<std::string> &titles, const std::vector<std::string> &names);
// pack.txt's text for these fields.
std::string pack_info_text(const pack_info &info);
// Writes title into the pack's pack.txt, its other lines kept; its folder, records and runs keep
// the pack's name. False, with why, when pack.txt breaks its rules or cannot be written.
bool rename_pack(const std::string &name, const std::string &title, std::string *why);
// trash.cpp
// Makes data/user/trash/WHAT, or WHAT-2, WHAT-3, ... when taken; empty, with why, when it cannot.
std::string trash_folder(const std::string &what, std::string *why);
// Moves from to to with rename, a link as the link itself; true when from is not there.
bool move_to_trash(const std::string &from, const std::string &to);
// Moves the pack's folder to data/user/trash/pack-NAME[-K]/NAME and its records beside it as
// records/; the pack in play and chosen last, when it was that one, becomes the built-in levels.
// The trash folder, or empty with why; a why with a folder says what was left behind.
std::string trash_pack(const std::string &name, std::string *why);
// clock.cpp
// A time in game ms as the game shows it, MM:SS.mmm.
std::string clock_text(int ms);
// Y on the level select screen: watches the saved run of level `level` (zero-based). Set by the run
// code above, which knows runs; NULL when it was watched, else why there was nothing to watch.
extern const char *(*watch_level)(int level);
// The world's best time that the board gave for the level `data` holds, on its image; -1 for none.
// Set by the run code too.
extern int (*world_best_time)();
