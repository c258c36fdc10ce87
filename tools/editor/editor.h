// editor.h -- the level editor: its state, and the pieces of its frame (open, edit, undo, mark, draw, save, solve, leave)
#pragma once
#include "input.h"
#include <SDL.h>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

// Editor frames in wall-clock milliseconds and frame counts, like the game's play frames.
enum {
    EDITOR_FRAME_MS = 40,
    REPEAT_DELAY_FRAMES = 8, // a held stick moves the cursor again after this long...
    REPEAT_EVERY_FRAMES = 2, // ...and then every second frame,
    REPEAT_FASTER_FRAMES = 25, // every frame after a second of that, and twice the tiles a frame
    REPEAT_MOST_STEPS = 8,     // after each further second, up to this many
    MESSAGE_FRAMES = 75,     // a message stays three seconds on the status line
    CONFIRM_FRAMES = 75,     // a second SELECT within three seconds leaves without saving
};

// The pixel value of a tile of no kind in the editor's map: the seven kinds take 0 to 6.
enum { NO_KIND = 7 };

// The console's chord buttons: held, they give other buttons a second meaning. Neither does
// anything alone, so a chord cannot be pressed by accident.
enum { CHORD_EDIT = 17, CHORD_MARK = 16 }; // volume down: undo, redo, resize, play; volume up: the mark

// A whole level as the editor holds it: its size and one palette index per tile, row by row.
struct level_tiles {
    int w = 0, h = 0;
    std::vector<unsigned char> cells;
    bool operator==(const level_tiles &other) const = default;
};

// One step of the undo history: the level before (or, on the redo side, after) a change.
struct history_step {
    level_tiles level;
    std::string what; // "paint", "fill row 7", ...: the status line names the step undone
};

// Where the player is in one frame of the check's fastest route, in the editor's screen pixels.
struct route_frame {
    int x, y;
    bool turned; // the world is upside down in play; the editor shows the level the right way up
};

// A pickup the route takes: the frame of the route that takes it, and its tile as the editor shows it.
struct taken_pickup {
    int frame, col, row;
};

// The signal that asks a running check to stop and answer with what it has found.
enum { CHECK_STOP_SIGNAL = SIGUSR1 };

// A tile of the level as the editor shows it, and whether the world is turned when play is there.
struct level_place {
    int col = 0, row = 0;
    bool turned = false;
};

// A rectangle of tiles, corners included; empty while w is 0.
struct tile_rect {
    int col = 0, row = 0, w = 0, h = 0;
};

struct editor_state {
    int number;                       // one-based level number, as the game's command line takes it
    int col, row;                     // the cursor's tile
    int brush;                        // the kind B and the left mouse button paint
    unsigned held;                    // direction buttons held, one bit per button 0-7
    int held_frames;                  // frames since the last direction press
    bool painting;                    // B is held: the cursor paints where it moves
    bool hide_status;
    level_tiles saved;                // the level as last loaded or saved
    std::vector<history_step> undo;   // oldest first; kept from start-up on, across saves and play
    std::vector<history_step> redo;   // the steps undone, most recent last
    level_tiles before;               // the level when the change under way began
    std::string changing;             // that change's name, empty when none is under way
    tile_rect mark;                   // the marked rectangle
    int mark_col, mark_row;           // the corner the mark is drawn from
    bool marking;                     // the mark follows the cursor from that corner
    level_tiles copied;               // what copy and cut took, for paste
    int stroke_col = -1, stroke_row = -1; // where the mouse painted last in its stroke; -1 when none
    std::vector<route_frame> route;   // the last check's fastest route
    std::vector<taken_pickup> route_taken; // the pickups in the order it takes them
    level_tiles route_level;          // the level it was found on
    std::string answer;               // the last check's answer, which the answer panel shows again
    level_tiles answer_level;         // the level it answered for
    bool show_answer;                 // the answer panel is open
    bool show_help;                   // the controls cover the screen
    level_place dead_end;             // where the last check found a player stuck
    char message[128];                // shown instead of the status while message_frames > 0
    int message_frames;
    int confirm_frames;               // while above 0, SELECT leaves without saving
    int asking_frames;                // while above 0, B saves a copy and START saves over the level
    bool leave;                       // back to play at the end of this frame
    bool play;                        // play the level as it stands, and come back to the editor after
    bool quit;                        // the quit request: end without going back to play
    bool made_new;                    // the level was made new in this run of the editor
};

extern editor_state edit;

// open.cpp: the level list and the level to edit; a refusal ends the program with status 1. A level
// whose image the game cannot load is not opened: the result says why (empty when it opened).
std::string open_level(int number);
// Writes the tiles as a new level named `name` (the first free name when empty) at the end of the
// set's list, or of the player's own pack's, and opens it; else says why it cannot, with the set in
// play as it was.
std::string open_new_level(const level_tiles &tiles, bool to_own_pack, const std::string &name = "");
// sizes.cpp: empty, with a wall floor along the bottom for the player to land on from the start
// position, and one pickup on it: a level without pickups would be completed in its first frame.
level_tiles new_level_tiles(int w, int h);
// The size chooser: false when no new level is wanted after all (edit.quit set for a quit request).
bool choose_size(int *w, int *h);
// The first name custom-K taken by no line of the list and no image in data/levels.
std::string free_level_name(const std::vector<std::string> &names);

// tiles.cpp: the map in `data` as the editor holds it, one palette index per tile.
void adopt_level_image();
level_tiles current_level();
// Makes the level in `data` these tiles, at their size.
void put_level(const level_tiles &level);
int tile_at(int col, int row);
void paint_tile(int col, int row, int kind);
void fill_row(int row, int kind);
void fill_column(int col, int kind);
std::vector<unsigned char> current_tiles();
// The tiles as a level file holds them: only the seven kinds, a tile of no kind as empty.
std::vector<unsigned char> tiles_to_save();
bool level_changed();
bool has_pickups();
// Where the player's square is when an attempt starts, in screen pixels, as play draws it.
SDL_Rect start_square();
// The tiles the player's square covers when an attempt starts: empty, or why play starts inside a tile.
std::string start_warning();

// history.cpp: every change between begin_change and end_change is one undo step, when it changed anything.
void begin_change(const std::string &what);
void end_change();
void undo_change();
void redo_change();

// edits.cpp: the changes of more than one tile, each one undo step.
void fill_row_step();
void fill_column_step();
// The next size along an axis (AXIS_X or AXIS_Y), one step up or down, among those whose tiles
// fill the screen exactly; the size itself at either end.
int next_size(int size, int axis, int step);
// Grows or shrinks the grid at the right and bottom; new tiles are empty.
void resize_level(int w, int h);
void fill_mark();
void copy_mark();
void cut_mark();
void paste_copy();
void mirror_mark();

// controls.cpp
void handle_editor_event(const SDL_Event &event);
// After a screen of its own (a name, a question) took the events: what was held is let go.
void release_held_buttons();
// Once a frame, after its events: held stick repeats, message and confirmation timers.
void step_editor_frame();
// Puts a message on the status line for a while, and on standard output.
void show_message(const char *format, ...) __attribute__((format(printf, 1, 2)));
// draw.cpp
void draw_editor();
// help.cpp: "KEYS: what they do" for each of the editor's controls, in the names of the device.
std::vector<std::string> editor_help(input_device device);
// What the device in hand calls a button, for the editor's messages.
std::string editor_button(int button);
// The controls over the whole screen, until a button closes them.
void draw_help();
void draw_refusal();
// save.cpp: false, with the file as it was and the reason on the status line, when it cannot.
bool save_level();
// A built-in level, or one with a best time or a run, is saved over only when the maker says so.
bool save_asks();
// The level as it stands becomes a new level of the player's own pack, edited from then on.
bool save_as_own_level();
// Writes the level as it stands for test play; false, saying why, when it cannot.
bool write_play_copy();
// A level to check: the job's number, its size, its name and its tiles as they would be saved.
struct check_job {
    int id = 0, w = 0, h = 0;
    std::string name;
    std::vector<unsigned char> tiles;
};
// solve.cpp, in the check's own process: the check of one level, its progress, route and answer as
// lines to `out`, each led by the job's number. A CHECK_STOP_SIGNAL carrying that number, once
// catch_check_stops has set its handler, makes it answer with what it has found.
void check_level(FILE *out, const check_job &job);
void catch_check_stops();
// checking.cpp: starts the check's process; called before SDL starts any thread.
void start_checks();
// The check's key starts a check of the level as it stands, or stops the one running, which then
// answers with what it found. Editing goes on meanwhile.
void toggle_check();
// Once a frame: reads what the check has written; an edit ends the check under way, and a new one
// starts once the edit is over.
void step_check();
// Ends a running check without an answer: the editor is leaving.
void end_check();
// How far the running check is, for the status line; empty when none runs.
std::string check_progress();
bool check_running();
// route.cpp: plays the last check's fastest route over the level at play's speed, its path drawn and
// its pickups numbered in the order taken; any button stops it.
void play_route();
// names.cpp
// Asks a new level's name, a free one offered: false when none was given (edit.quit set for a quit request).
bool name_new_level(std::string *name);
// Volume down + L (F2), volume down + R (Delete): the level edited renamed, or removed to the trash
// after a yes and left; only in a pack.
void rename_edited_level();
void remove_edited_level();
// Volume up + X (Shift+F2), volume up + START (Shift+Delete): the pack edited gets a new title, or
// goes to the trash with its records after a yes, and the editor leaves for the built-in levels.
void rename_edited_pack();
void remove_edited_pack();
// Leaving with its changes thrown away a level made new in this run and never saved (or saved as it
// was made): it leaves the list for the trash. True when it did.
bool drop_untouched_new_level();
// session.cpp: what the editor holds, kept while the level is played from it.
bool save_session();
// The session file's text, taken out of it: it never stays behind, whatever follows.
std::string take_session();
// Takes back that session for the level just opened, when it is this level's.
void restore_session(const std::string &text);
