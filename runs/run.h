// run.h -- runs: the button events of a best time, recorded, saved, verified, watched and played as the ghost
#pragma once
#include "input.h"
#include <string>
#include <vector>

struct run_record {
    std::string level;               // the level's name in the level list
    unsigned long long image;        // checksum of the level image file it was played on
    int time;                        // the time it claims, game ms: 25 per frame
    std::vector<input_event> events; // presses and releases of play buttons, step 1 = the attempt's first frame
    std::string pack = "";           // the pack of the level, empty for the built-in levels
};

enum run_status { RUN_READ, RUN_MISSING, RUN_TRUNCATED, RUN_BROKEN };

// What a run file may hold, so that reading, verifying, watching or playing one beside the player
// takes a bounded time whoever sent it: a claim of at most one hour of game time, at most
// RUN_FILE_MAX bytes (a claim of an hour with an event in every frame, 2.4 MB, fits with room to
// spare), and at most RUN_FRAME_EVENTS_MAX events in one frame (more than hands can press in 25 ms).
enum { RUN_TIME_MAX = 3600000, RUN_FILE_MAX = 4 << 20, RUN_FRAME_EVENTS_MAX = 32 };

// hooks.cpp
// Lets play record, save and show runs, and the level select screen watch them: the game calls it
// first; the tools that replay frames leave it out.
void runs_attach();

// runfile.cpp
// "data/user/runs/NAME.run", in a pack "data/user/packs/PACK/runs/NAME.run"
std::string run_path(const std::string &level);
// "data/user/board/NAME.run" (a pack's in its records folder): the world's best run of the level, fetched
// from a records board.
std::string board_run_path(const std::string &level);
// Renames the run file at path (NAME.run) to NAME.before-WHY-K.run, K the first free number from 1,
// when the level it was played on has changed: nothing is lost and nothing offers it as the
// level's. The new path, or empty when there was no run or it could not be moved.
std::string move_run_aside(const std::string &path, const std::string &why);
// A level whose image changed under its records, in a folder of records (data/user or a pack's):
// line `line` of its best-time file comes off (it becomes "-1") and its run, runs/NAME.run there,
// moves aside as NAME.before-WHY-K.run ("update" by default, "edit" after the editor's save), so
// that nothing is lost and nothing offers either as the level's. What was done, in words for the
// player ("its old best time 00:02.650 is taken off and its old run is kept as ..."); empty when
// there was nothing to take off.
std::string take_old_records_off(const std::string &folder, size_t line, const std::string &name,
                                 const std::string &why = "update");
std::string run_text(const run_record &run);
// Reads a run file; on RUN_TRUNCATED and RUN_BROKEN, why says what is wrong. Only a regular file
// is read; a folder is not a run file, and a device, FIFO or socket is refused unread.
run_status read_run(const char *path, run_record *run, std::string *why);
// Replaces the file whole and atomically; false, with the old file kept, when it cannot.
bool write_run(const std::string &path, const run_record &run);

// levelnames.cpp: the levels of the set in play by name.
// Why a level of the set cannot be renamed to name (the level name rule, a level of the list, an
// image, or a record that waits in hiscore-removed holding it); empty when it can.
std::string level_name_refusal(const std::string &name);
// Renames level `line` (zero-based) to name: its image, its list line, and its runs, which name
// their level inside; its best time stays on its line. False, with why, when it cannot.
bool rename_level(size_t line, const std::string &name, std::string *why);
// Moves level `line` into data/user/trash/level-NAME[-K]/: its image, its runs (runs/), and its
// best time with its set and line (removed.txt); the list loses the line, and the records and
// progress of the other levels follow their names. The trash folder, or empty with why; a why with
// a folder says what went wrong after the level had left the list.
std::string remove_level(size_t line, std::string *why);

// recording.cpp
// Forgets the events recorded so far: at the start of every attempt.
void run_clear();
// Notes a play button's event in the current frame of the attempt.
void run_note(int button, bool pressed);
// Saves the attempt just finished as the run of its level. False, with the player told once on
// standard output, when it cannot be saved.
bool save_attempt_run();
// The events of the run's frame `frame` (counted from 1), from event *next on, handed to the
// player's own controls, as they come; *next moves past them. The verifier, watching and the ghost
// all play runs through this, so that they agree on every run whatever SDL's event queue holds.
void apply_run_events(const run_record &run, int frame, size_t *next);

// ghost.cpp: the best run of the level played beside the player, as an outline
void ghost_load_choice();
// After the attempt's set-up: the saved run of the level, when it was played on this image.
void ghost_load();
void ghost_step();
void ghost_draw();
void ghost_drop();
// Y: the next choice, saved; what is shown now, in words ("Ghost: yours").
const char *ghost_toggle();
bool ghost_shown();

// replay.cpp
// Watches the saved run of level `level` (zero-based) at normal speed, the world's best fetched from a
// board when there is one for its image, and comes back with `data` as it was; any button ends it.
// NULL when it was watched, else why there is nothing to watch.
const char *watch_saved_run(int level);
// The command line modes: --verify [FILE.run LEVEL] and --play FILE.run LEVEL. Return the exit status.
// --verify exits with 0 when every best time is verified, 1 when not, 2 on a wrong command line,
// and VERIFY_INTERRUPTED when SIGINT or SIGTERM stopped it before it finished.
enum { VERIFY_INTERRUPTED = 3 };
int verify_main(int argc, char **argv);
// Checks a run against a level image file outside any level list, as the board checks what it is
// sent: empty when it completes on that image in the time it claims, else why not. run holds what
// the file says; data's grid and image checksum are the image's afterwards.
std::string verify_image_run(const char *run_file, const char *image_file, run_record *run);
bool verify_run(int level, const std::string &name, const std::string &path, int best);
int play_run_main(int argc, char **argv);
