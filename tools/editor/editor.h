// editor.h -- the level editor: its state, and the pieces of its frame (open, edit, draw, save, solve, leave)
#pragma once
#include <SDL.h>
#include <string>
#include <vector>

// Editor frames in wall-clock milliseconds and frame counts, like the game's play frames.
enum {
    EDITOR_FRAME_MS = 40,
    REPEAT_DELAY_FRAMES = 8, // a held stick moves the cursor again after this long...
    REPEAT_EVERY_FRAMES = 2, // ...and then every second frame
    MESSAGE_FRAMES = 75,     // a message stays three seconds on the status line
    CONFIRM_FRAMES = 75,     // a second SELECT within three seconds leaves without saving
};

// The pixel value of a tile of no kind in the editor's map: the seven kinds take 0 to 6.
enum { NO_KIND = 7 };

struct editor_state {
    int number;                       // one-based level number, as the game's command line takes it
    int col, row;                     // the cursor's tile
    int brush;                        // the kind B and the left mouse button paint
    unsigned held;                    // direction buttons held, one bit per button 0-7
    int held_frames;                  // frames since the last direction press
    bool painting;                    // B is held: the cursor paints where it moves
    bool hide_status;
    std::vector<unsigned char> saved; // the tiles as last loaded or saved
    char message[80];                 // shown instead of the status while message_frames > 0
    int message_frames;
    int confirm_frames;               // while above 0, SELECT leaves without saving
    bool leave;                       // back to play at the end of this frame
    bool quit;                        // the quit request: end without going back to play
};

extern editor_state edit;

// open.cpp: the level list and the level to edit; a refusal ends the program with status 1.
void open_level(int number);
void open_new_level();
// The first name custom-K taken by no line of the list and no image in data/levels.
std::string free_level_name(const std::vector<std::string> &names);

// tiles.cpp: the map in `data` as the editor holds it, one palette index per tile.
void adopt_level_image();
int tile_at(int col, int row);
void paint_tile(int col, int row, int kind);
void fill_row(int row, int kind);
void fill_column(int col, int kind);
std::vector<unsigned char> current_tiles();
// The tiles as a level file holds them: only the seven kinds, a tile of no kind as empty.
std::vector<unsigned char> tiles_to_save();
bool level_changed();

// controls.cpp
void handle_editor_event(const SDL_Event &event);
// Once a frame, after its events: held stick repeats, message and confirmation timers.
void step_editor_frame();
// Puts a message on the status line for a while, and on standard output.
void show_message(const char *format, ...) __attribute__((format(printf, 1, 2)));
// draw.cpp
void draw_editor();
// save.cpp: false, with the file as it was and the reason on the status line, when it cannot.
bool save_level();
// solve.cpp
void check_solvable();
