// marks.cpp -- the small shapes that tell tile kinds apart without their colours, drawn over the tiles
#include "level.h"
#include "kindrows.h"
#include "shell.h"
#include <algorithm>
#include <vector>

namespace {

// Each marked kind's shape, '#' drawn in black: on a grid of 8 for tiles of 8 pixels and more,
// scaled up cell by cell; on a grid of 4 for tiles of 4 to 7 pixels. Smaller tiles are not marked.
struct shape {
    int kind;
    const char *big[8], *small[4];
};

const shape shapes[] = {
    {KIND_HAZARD, // a cross
     {"........", ".##..##.", "..####..", "...##...", "..####..", ".##..##.", "........", "........"},
     {"#..#", ".##.", ".##.", "#..#"}},
    {KIND_FLIP, // arrows up and down: the world turns over
     {"...##...", "..####..", ".######.", "...##...", "...##...", ".######.", "..####..", "...##..."},
     {"####", "....", "....", "####"}},
    {KIND_SHIELD, // a ring
     {"........", "..####..", ".#....#.", ".#....#.", ".#....#.", ".#....#.", "..####..", "........"},
     {".##.", "#..#", "#..#", ".##."}},
    {KIND_BOOST, // two chevrons pointing up
     {"...##...", "..#..#..", ".#....#.", "...##...", "..#..#..", ".#....#.", "........", "........"},
     {".##.", "#..#", ".##.", "#..#"}},
    {KIND_PICKUP, // a dot
     {"........", "........", "...##...", "..####..", "..####..", "...##...", "........", "........"},
     {"....", ".##.", ".##.", "...."}},
};

enum { BIG_GRID = 8, SMALL_GRID = 4 };

struct span {
    int row, col, len; // a run of black pixels inside the tile
};

// The spans of every kind's mark at one size, made again when the size changes: one set for the
// grid's tiles, one for the HUD's swatch of the running power.
struct mark_spans {
    std::vector<span> of[KIND_COUNT];
    int w = 0, h = 0;
};
mark_spans grid_spans, swatch_spans;

const mark_spans &spans_at(mark_spans &spans, int w, int h)
{
    if (spans.w == w && spans.h == h)
        return spans;
    const int grid = std::min(w, h) >= BIG_GRID ? BIG_GRID : SMALL_GRID;
    for (std::vector<span> &kind_spans : spans.of)
        kind_spans.clear();
    for (const shape &s : shapes) {
        const char *const *rows = grid == BIG_GRID ? s.big : s.small;
        for (int y = 0; y < h; y++) {
            const char *row = rows[y * grid / h];
            for (int x = 0; x < w; x++) {
                if (row[x * grid / w] != '#')
                    continue;
                int len = 1;
                while (x + len < w && row[(x + len) * grid / w] == '#')
                    len++;
                spans.of[s.kind].push_back({y, x, len});
                x += len;
            }
        }
    }
    spans.w = w, spans.h = h;
    return spans;
}

} // namespace

void draw_marks(const Uint8 *class_of_index)
{
    if (data.tile_w < SMALL_GRID || data.tile_h < SMALL_GRID)
        return;
    const mark_spans &spans = spans_at(grid_spans, data.tile_w, data.tile_h);
    const Uint32 black = SDL_MapRGB(screen->format, 0, 0, 0);
    // On the game's 16-bit screen, with the grid inside it, the spans go straight into its rows: a
    // level of small marked tiles would otherwise cost a fill call for every span.
    const SDL_Rect &clip = screen->clip_rect;
    bool direct = screen->format->BytesPerPixel == 2 && clip.x == 0 && clip.y == 0 &&
                  clip.w >= data.map_w * data.tile_w && clip.h >= data.map_h * data.tile_h &&
                  (!SDL_MUSTLOCK(screen) || SDL_LockSurface(screen) == 0);
    for (int r = 0; r < data.map_h; r++) {
        const Uint8 *indices = row_indices(r);
        for (int c = 0; c < data.map_w; c++) {
            int kind = class_of_index[indices[c]];
            if (kind == NO_KIND)
                continue;
            int left = c * data.tile_w, top = r * data.tile_h;
            for (const span &s : spans.of[kind]) {
                if (direct) {
                    Uint16 *at = (Uint16 *)((Uint8 *)screen->pixels + (top + s.row) * screen->pitch) + left + s.col;
                    std::fill(at, at + s.len, (Uint16)black);
                    continue;
                }
                SDL_Rect run = {(Sint16)(left + s.col), (Sint16)(top + s.row), (Uint16)s.len, 1};
                SDL_FillRect(screen, &run, black);
            }
        }
    }
    if (direct && SDL_MUSTLOCK(screen))
        SDL_UnlockSurface(screen);
}

void draw_kind_mark(int kind, int left, int top, int size)
{
    if (size < SMALL_GRID)
        return;
    for (const span &s : spans_at(swatch_spans, size, size).of[kind]) {
        SDL_Rect run = {(Sint16)(left + s.col), (Sint16)(top + s.row), (Uint16)s.len, 1};
        FillScreen(&run, 0, 0, 0);
    }
}
