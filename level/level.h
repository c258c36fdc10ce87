// level.h -- the game state record, the tile grid, level loading and the map flip
#pragma once
#include <SDL.h>
#include <string>
#include <vector>

struct game_data {
    // Kind values, set by every level load: the key colours mapped into the image's own format.
    Uint32 black;   // empty tile
    Uint32 white;   // wall
    Uint32 blue;    // pickup
    Uint32 red;     // hazard
    Uint32 orange;  // boost power-up
    Uint32 yellow;  // shield power-up
    Uint32 green;   // flip tile

    int level;          // persists: zero-based index in the level list
    char levelname[52]; // set by every level load
    SDL_Surface *map;   // set by every level load: the level image, one pixel per tile
    unsigned long long image_sum; // set by every level load: checksum of the image file

    // Reset at the start of every attempt (held_vx first).
    int x, y;           // top-left of the player square, screen pixels
    int vx, vy;         // pixels per frame, vy positive downward
    int jumping;        // 1 while in the air
    int result;         // 0 in play, 1 completed, -1 cut short
    int pickups_left;   // counted by every draw_map; movement lowers it as it takes one
    int quit;           // persists: 1 when play and the program are to end
    int power;          // 0 none, 1 shield, 2 boost
    int power_time;     // frames left of the power
    int held_vx;        // speed a wall took away, given back when the way is free

    int maxlevel;       // persists: highest level unlocked
    int besttime;       // game ms, -1 when none; set by every best-time lookup
    int minutes, seconds, millis; // run timer
    int finaltime;      // persists: completion time of the last finished level, game ms
    int dirbutton;      // persists: the direction button that set vx

    // Grid geometry, set by every level load.
    int map_h, map_w;   // tiles
    int tile_w, tile_h; // screen pixels
    int jump_speed;     // tile_h * 11 / 8
};

extern game_data data;

enum { AXIS_X = 1, AXIS_Y = 2 };
enum { SCREEN_W = 320, SCREEN_H = 240 };

// grid.cpp
// A tile's value, 0 outside the grid. Inline: movement reads a few dozen tiles every frame and the
// level check plays millions of frames; one-byte tiles (every level levelc writes) are read directly.
inline Uint32 get_pixel(SDL_Surface *surface, int x, int y)
{
    if (x < 0 || y < 0 || x >= surface->w || y >= surface->h)
        return 0;
    int bpp = surface->format->BytesPerPixel;
    const Uint8 *at = (const Uint8 *)surface->pixels + y * surface->pitch + x * bpp;
    if (bpp == 1)
        return *at;
    Uint32 value = 0;
    for (int i = 0; i < bpp; i++)
        value |= (Uint32)at[i] << (8 * i);
    return value;
}
void set_pixel(SDL_Surface *surface, int x, int y, Uint32 value);
int find_tile(int p, int axis);
int tile_to_coord(int t, int axis);
SDL_Surface *copy_map(SDL_Surface *map);
// kindrows.cpp
int tile_kind_of(Uint32 value); // index into kinds[], or -1 for a tile of no kind
// The grid's pickup tiles, told apart as draw_map tells them, without drawing anything.
int count_pickups();
// drawmap.cpp
void draw_map();
// load.cpp
void load_level();
// Whether load_level would find an image for the level of this name, without a word or an exit.
bool level_image_loads(const char *name);
// Level loads print their diagnostic lines unless told not to (the verifier's output is one line a level).
void set_load_diagnostics(bool on);
// Reads every line of the level list by the rule load_level applies to each, and returns how many
// levels it names; a bad line or an empty list ends the program as a load would.
int check_level_list();
// The names of the level list, or none when it is missing, empty or holds a bad line: for looking at
// a set without playing it (the pack chooser, the pack installer).
std::vector<std::string> level_list_names();
// Makes image the level in `data`: grid geometry and kind values, as every level load sets them.
void set_level_image(SDL_Surface *image);
void load_level_name();
// marks.cpp
// The mark of tile kind `kind` (kinds.h) in black over a square of `size` pixels at (left, top), as
// draw_map marks a tile of that size: for one tile drawn outside the grid.
void draw_kind_mark(int kind, int left, int top, int size);
// flip.cpp
void flip_map();
// How many flips flip_map has made: the play loop hears a flip as a change of it.
int flips_made();
