// support.h -- what the tests share: in-memory grids, scratch game folders, level files, runs of the game
#pragma once
#include <SDL.h>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// A grid of kind symbols ('.', '#', 'o', ...; '?' for a pixel of no kind) as a surface in a pixel
// format: 8 (paletted, the seven key colours plus grey), 16, 24 or 32 bits (32 with an alpha channel).
SDL_Surface *grid_surface(const std::vector<std::string> &rows, int bits);
// Makes that grid the loaded level in `data`, with geometry and kind values as a level load sets them.
void use_grid(const std::vector<std::string> &rows, int bits = 8);
// A 20 x 15 grid (16 x 16 tiles) with a floor and one pickup on it at column: the player, dropped in
// at the left, walks right to it.
std::vector<std::string> walk_to_grid(int column);
// Frees the level in `data`, if any.
void drop_grid();

// A fresh, empty folder for one test.
fs::path scratch_dir();
// A folder laid out as the game directory: data/levels, data/user, and the real font and music.
fs::path scratch_game();
// Writes a PNG (8-bit paletted, 24-bit RGB or 32-bit RGBA, from the surface's format) or a BMP.
void save_png(SDL_Surface *surface, const fs::path &path);
void save_bmp(SDL_Surface *surface, const fs::path &path);
// Writes data/levels/NAME.png from a grid, and the level list naming the levels in order.
void write_level(const fs::path &game, const std::string &name, const std::vector<std::string> &rows);
void write_list(const fs::path &game, const std::vector<std::string> &names);
// A level of 20 x 15 tiles of 16 x 16 pixels: a floor, and one pickup on it in `column`; the player walks to it.
std::vector<std::string> walk_to(int column);
void write_text(const fs::path &path, const std::string &text);
std::string read_text(const fs::path &path);
// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string &text);

// The 16-bit screen's pixels, row by row.
std::vector<Uint16> screen_pixels();
// The screen's pixels in a rectangle, row by row, for comparing two drawings.
std::vector<Uint32> screen_area(int x, int y, int w, int h);
// How many pixels of a screenshot's area are the grey (v, v, v), within the 16-bit screen's rounding:
// the game's texts, counted where they are drawn. -1 when the shot cannot be read.
int grey_pixels(const fs::path &shot, int grey, SDL_Rect area);

// One line of the play trace.
struct trace_row {
    int step, level, x, y, vx, vy, jumping, result, pickups_left, power, power_time, time;
};

// The frames of level `level` in a trace, up to and including the one that completed it.
std::vector<trace_row> level_frames(const std::vector<trace_row> &trace, int level);
// The same states, frame by frame, whatever the input passes were called.
void expect_same_frames(const std::vector<trace_row> &got, const std::vector<trace_row> &want);

struct run_result {
    int status;                  // exit status, or 128 + signal
    std::string out;             // standard output
    std::vector<trace_row> trace;
};

// Runs the staged game binary headless in `game` with an input script (one event per line),
// fast, under a hard time limit. env holds extra VAR=value words, which override the defaults.
run_result run_game(const fs::path &game, const std::string &script, const std::vector<std::string> &args = {},
                    const std::string &env = "", int seconds = 60);
// The same for another program staged in the game directory, such as "leveleditor".
run_result run_program(const std::string &program, const fs::path &game, const std::string &script,
                       const std::vector<std::string> &args = {}, const std::string &env = "", int seconds = 60);
// A built program as a shell command word, or the exec of it: under the emulator that runs the tests
// when they were cross-compiled, so that they can start the programs built with them.
std::string program_command(const fs::path &binary);
void exec_program(const fs::path &binary, const std::vector<std::string> &args = {});
// Makes the staged program startable as `at` by another program: a link to it, or under the emulator
// a script that starts it there (the host kernel does not run ARM programs by itself).
void place_program(const fs::path &at, const std::string &program);
// Death tests in a freshly started process: SDL runs threads of its own, whose locks a forked child
// would inherit. Under the emulator a test cannot start its own ARM binary again, so there the child
// is forked after all.
void use_threadsafe_death_tests();
// The game directory the build staged.
fs::path staged_game();
