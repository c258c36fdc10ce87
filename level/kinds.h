// kinds.h -- the seven tile kinds: their key colours in level images and their fill colours on screen
#pragma once

struct tile_kind {
    char symbol;              // the character that stands for it in a level's text grid
    const char *name;
    unsigned char r, g, b;    // key colour in the level image
    unsigned char fr, fg, fb; // colour draw_map fills the tile with
};

// In draw_map's matching order: the first kind whose value equals a tile's pixel wins.
enum { KIND_EMPTY, KIND_WALL, KIND_HAZARD, KIND_PICKUP, KIND_FLIP, KIND_SHIELD, KIND_BOOST, KIND_COUNT };

inline constexpr tile_kind kinds[KIND_COUNT] = {
    {'.', "empty",  0,   0,   0,   0,   0,   0},
    {'#', "wall",   255, 255, 255, 255, 255, 255},
    {'x', "hazard", 255, 0,   0,   255, 0,   0},
    {'o', "pickup", 0,   0,   255, 125, 125, 255},
    {'~', "flip",   0,   255, 0,   0,   255, 0},
    {'S', "shield", 255, 255, 0,   255, 255, 0},
    {'B', "boost",  255, 128, 0,   255, 150, 100},
};
