// support.h -- what the fuzz targets share: a scratch game folder to work in, fatal ends caught
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Once per process: makes a temporary folder laid out as the game directory (data/levels,
// data/user, data/font), enters it, and removes it at exit. The game only uses paths relative to
// its working directory, so nothing a target does is written outside that folder. Standard output,
// where the game prints its diagnostics, is dropped.
void enter_scratch_game();
// Also opens the 320x240 16-bit screen on SDL's dummy driver and the 12-point font, as play has them.
void open_screen();
void write_file(const char *path, const uint8_t *bytes, size_t size);
void write_file(const char *path, const std::string &text);
std::string read_file(const char *path);

// A fatal end of the game (which exits) caught, so that fuzzing goes on with the next input.
struct fatal_end {};
// Runs body: true when it returned, false when the game ended fatally inside it.
template <class F> bool survives(F body)
{
    try {
        body();
        return true;
    } catch (const fatal_end &) {
        return false;
    }
}
// Stops the fuzzer with a crash report when a property of the game does not hold.
void require(bool holds, const char *what);
