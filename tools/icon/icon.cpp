// icon.cpp -- draws the game's icon, the player standing on a wall under a pickup, as a level-style PNG
#include "kinds.h"
#include "levelfile.h"
#include <cstdio>
#include <cstdlib>
#include <vector>

// The icon on a grid of 8 by 8 tiles: the player's four quadrants (red and yellow, as play draws
// it without a power) stand on a wall row; a pickup floats beside it. Each symbol is a tile kind,
// so the icon has exactly the colours of a level.
static const char *const design[] = {
    "........",
    "......o.",
    "........",
    "..xxSS..",
    "..xxSS..",
    "..SSxx..",
    "..SSxx..",
    "########",
};
enum { GRID = 8 };

static unsigned char kind_of(char symbol)
{
    for (int i = 0; i < KIND_COUNT; i++)
        if (kinds[i].symbol == symbol)
            return (unsigned char)i;
    return KIND_EMPTY;
}

int main(int argc, char **argv)
{
    int size = argc == 3 ? atoi(argv[2]) : 0;
    if (size < GRID || size % GRID != 0) {
        fputs("usage: icon OUT.png SIZE   (SIZE a multiple of 8)\n", stderr);
        return 1;
    }
    int cell = size / GRID;
    std::vector<unsigned char> pixels(size_t(size) * size);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++)
            pixels[size_t(y) * size + x] = kind_of(design[y / cell][x / cell]);
    std::string error;
    if (!write_level_png(argv[1], pixels.data(), size, size, error)) {
        fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}
