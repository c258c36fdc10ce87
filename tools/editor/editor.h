// editor.h -- the level editor: its state, and the pieces of its frame (open, edit, undo, mark, draw, save, solve, leave)
#pragma once
#include <SDL.h>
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
    level_tiles route_level;          // the level it was found on
    level_place dead_end;             // where the last check found a player stuck
    char message[128];                // shown instead of the status while message_frames > 0
    int message_frames;
    int confirm_frames;               // while above 0, SELECT leaves without saving
    bool leave;                       // back to play at the end of this frame
    bool play;                        // saved: play the level, and come back to the editor after
    bool quit;                        // the quit request: end without going back to play
    bool made_new;                    // the level was made new in this run of the editor
};

extern editor_state edit;

// open.cpp: the level list and the level to edit; a refusal ends the program with status 1. A level
// whose image the game cannot load is not opened: the result says why (empty when it opened).
std::string open_level(int number);
// Writes a new level of w x h tiles named name at the end of the list and opens it; else says why
// it cannot.
std::string open_new_level(int w, int h, const std::string &name);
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
void draw_refusal();
// save.cpp: false, with the file as it was and the reason on the status line, when it cannot.
bool save_level();
// solve.cpp
void check_solvable();
// Plays the last check's fastest route over the level at play's speed; any button stops it.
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
void forget_session();
// Takes back the session of the level just opened, when there is one; it is used up.
void restore_session();
