// drawmap.cpp -- painting the tile grid on the screen and counting the pickups left
#include "level.h"
#include "kindrows.h"
#include "shell.h"
#include <cstring>
#include <vector>

// A level may have 76,800 one-pixel tiles, and a fill per tile would cost far more than a frame
// has. So the grid is drawn a tile row at a time: the row's tiles are painted once into a line of
// screen pixels, and the line is copied down the tile height. The picture is exactly the one that
// filling every tile of a kind gives; the cost follows the screen's size, not the tile count.
//
// Each tile row comes as one-byte indices (kindrows.h): a paletted image's own bytes, else the
// tiles' classes. Colours and counts are looked up per index, in tables made once per frame.
namespace {

enum { PICKUP_COUNT = 1, NO_KIND_COUNT = 1 << 16 }; // row counts: pickups below bit 16, tiles of no kind above

// One index as painting sees it: two screen pixels of its kind's fill colour (one tile of two
// pixels, or one of two tiles of one pixel), and what the tile adds to its row's count.
struct cell {
    Uint16 colours[2];
    Uint32 count;
};

Uint8 class_of_index[256]; // per frame: the class of every index (kindrows.h)
cell cells[256];           // per frame: what painting needs of every index
Uint16 line[SCREEN_W];     // one screen row of the tile row being drawn

// Two tiles of one pixel at once, keyed by their two indices: the two screen pixels (in memory
// order) and the pair's count, in two tables so the loop reads each with one instruction. They
// depend only on cells[], so they are rebuilt only when it changes: when another level is loaded.
std::vector<Uint32> pair_colours, pair_counts;
cell pairs_built_from[256];

// ---- the direct way: 16-bit screen rows ----

void build_cells()
{
    cell of_class[KIND_COUNT + 1] = {};
    for (int kind = 0; kind < KIND_COUNT; kind++) {
        Uint16 colour = (Uint16)SDL_MapRGB(screen->format, kinds[kind].fr, kinds[kind].fg, kinds[kind].fb);
        of_class[kind] = {{colour, colour}, kind == KIND_PICKUP ? (Uint32)PICKUP_COUNT : 0};
    }
    of_class[NO_KIND].count = NO_KIND_COUNT;
    for (int i = 0; i < 256; i++)
        cells[i] = of_class[class_of_index[i]];
}

// Two indices read as one 16-bit number in the machine's byte order: one load per pair of tiles.
Uint16 pair_key(const Uint8 *two)
{
    Uint16 key;
    memcpy(&key, two, sizeof key);
    return key;
}

void build_pairs()
{
    if (!pair_colours.empty() && memcmp(pairs_built_from, cells, sizeof cells) == 0)
        return;
    pair_colours.resize(256 * 256);
    pair_counts.resize(256 * 256);
    for (int second = 0; second < 256; second++) {
        for (int first = 0; first < 256; first++) {
            const Uint8 two[2] = {(Uint8)first, (Uint8)second};
            const Uint16 colours[2] = {cells[first].colours[0], cells[second].colours[0]};
            memcpy(&pair_colours[pair_key(two)], colours, sizeof colours);
            pair_counts[pair_key(two)] = cells[first].count + cells[second].count;
        }
    }
    memcpy(pairs_built_from, cells, sizeof cells);
}

void fill_line(Uint16 *at, int n, Uint16 colour)
{
    const Uint16 four[4] = {colour, colour, colour, colour};
    for (; n >= 4; n -= 4, at += 4)
        memcpy(at, four, sizeof four);
    for (; n > 0; n--)
        *at++ = colour;
}

// Paints the tile row into line[] (tiles of no kind too, in no colour that matters) and returns
// its count. Tiles of one and two pixels write two pixels per table look-up; wider ones fill runs
// of equal tiles.
Uint32 paint_line(const Uint8 *indices)
{
    const int map_w = data.map_w, tile_w = data.tile_w;
    Uint32 count = 0;
    if (tile_w == 1) {
        // The one loop that runs for every pixel of the screen: kept to a few instructions a pair.
        const Uint32 *colours = pair_colours.data(), *counts = pair_counts.data();
        const Uint8 *in = indices, *end = indices + (map_w & ~1);
        Uint16 *out = line;
#pragma GCC unroll 8
        for (; in < end; in += 2, out += 2) {
            Uint16 key = pair_key(in);
            memcpy(out, &colours[key], sizeof *colours);
            count += counts[key];
        }
        if (map_w & 1) {
            *out = cells[*in].colours[0];
            count += cells[*in].count;
        }
    } else if (tile_w == 2) {
        for (int c = 0; c < map_w; c++) {
            const cell &one = cells[indices[c]];
            memcpy(line + 2 * c, one.colours, sizeof one.colours);
            count += one.count;
        }
    } else {
        for (int c = 0; c < map_w;) {
            const cell &one = cells[indices[c]];
            int run = 1;
            while (c + run < map_w && indices[c + run] == indices[c])
                run++;
            fill_line(line + c * tile_w, run * tile_w, one.colours[0]);
            count += run * one.count;
            c += run;
        }
    }
    return count;
}

Uint16 *screen_row(int y)
{
    return (Uint16 *)((Uint8 *)screen->pixels + y * screen->pitch);
}

// Copies the painted line onto the tile row's screen rows; tiles of no kind keep what is there.
void lay_line(int top, const Uint8 *indices, bool all_kinded)
{
    const int map_w = data.map_w, tile_w = data.tile_w;
    for (int y = top; y < top + data.tile_h; y++) {
        Uint16 *row = screen_row(y);
        if (all_kinded) {
            memcpy(row, line, map_w * tile_w * sizeof *line);
            continue;
        }
        for (int c = 0; c < map_w; c++)
            if (class_of_index[indices[c]] != NO_KIND)
                for (int x = c * tile_w; x < (c + 1) * tile_w; x++)
                    row[x] = line[x];
    }
}

int draw_direct()
{
    build_cells();
    if (data.tile_w == 1)
        build_pairs();
    int pickups = 0;
    for (int r = 0; r < data.map_h; r++) {
        const Uint8 *indices = row_indices(r);
        Uint32 count = paint_line(indices);
        pickups += (int)(count % NO_KIND_COUNT);
        lay_line(r * data.tile_h, indices, count < NO_KIND_COUNT);
    }
    return pickups;
}

// ---- any other screen: one FillScreen per run of equal tiles, clipped by SDL ----

int draw_by_fills()
{
    int pickups = 0;
    for (int r = 0; r < data.map_h; r++) {
        const Uint8 *indices = row_indices(r);
        for (int c = 0; c < data.map_w;) {
            int kind = class_of_index[indices[c]], run = 1;
            while (c + run < data.map_w && class_of_index[indices[c + run]] == kind)
                run++;
            if (kind != NO_KIND) {
                SDL_Rect rect = {(Sint16)(c * data.tile_w), (Sint16)(r * data.tile_h), (Uint16)(run * data.tile_w),
                                 (Uint16)data.tile_h};
                FillScreen(&rect, kinds[kind].fr, kinds[kind].fg, kinds[kind].fb);
            }
            if (kind == KIND_PICKUP)
                pickups += run;
            c += run;
        }
    }
    return pickups;
}

// The direct way writes rows itself, so it needs the 16-bit screen of the game with the whole
// grid inside the screen and its clipping rectangle.
bool direct_possible()
{
    const SDL_Rect &clip = screen->clip_rect;
    int covered_w = data.map_w * data.tile_w, covered_h = data.map_h * data.tile_h;
    return screen->format->BytesPerPixel == 2 && clip.x == 0 && clip.y == 0 && clip.w >= covered_w &&
           clip.h >= covered_h && covered_w <= SCREEN_W;
}

} // namespace

void draw_map()
{
    classify_indices(class_of_index);
    bool direct = direct_possible() && (!SDL_MUSTLOCK(screen) || SDL_LockSurface(screen) == 0);
    data.pickups_left = direct ? draw_direct() : draw_by_fills();
    if (direct && SDL_MUSTLOCK(screen))
        SDL_UnlockSurface(screen);
    if (marks_shown())
        draw_marks(class_of_index);
}
