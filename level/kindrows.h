// kindrows.h -- the tile grid one row at a time as one-byte indices, for draw_map
#pragma once
#include "kinds.h"
#include <SDL.h>

enum { NO_KIND = KIND_COUNT }; // the class of a tile of no kind

// The kind values of `data` in the order of kinds[], which decides the kind of a pixel equal to two.
void kind_values(Uint32 values[KIND_COUNT]);
// Once a frame, before any row: the class (kind, or NO_KIND) of every index row_indices can give.
void classify_indices(Uint8 class_of_index[256]);
// The map_w indices of tile row r: a paletted image's own bytes, else the tiles' classes.
const Uint8 *row_indices(int r);

// marks.cpp: a shape of its own over every tile of a marked kind (hazard, flip, shield, boost, pickup),
// in black, for tiles of 4 pixels and more; draw_map calls it while the player has marks shown.
void draw_marks(const Uint8 class_of_index[256]);
