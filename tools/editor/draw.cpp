// draw.cpp -- the editor's picture: the level as the game draws it, the cursor and the status line
#include "editor.h"
#include "kinds.h"
#include "level.h"
#include "shell.h"
#include <cstdio>

enum { STATUS_GREY = 220, BAND_GREY = 40 };
constexpr int SWATCH = 10; // the brush colour's square, in screen pixels

static void fill(int x, int y, int w, int h, int r, int g, int b)
{
    if (w <= 0 || h <= 0)
        return;
    SDL_Rect rect = {(Sint16)x, (Sint16)y, (Uint16)w, (Uint16)h};
    FillScreen(&rect, r, g, b);
}

static void outline(int x, int y, int w, int h, int r, int g, int b)
{
    fill(x, y, w, 1, r, g, b);
    fill(x, y + h - 1, w, 1, r, g, b);
    fill(x, y, 1, h, r, g, b);
    fill(x + w - 1, y, 1, h, r, g, b);
}

// Two rings just outside the tile, magenta inside black: no tile colour hides both, and the tile
// itself stays visible even when tiles are one pixel.
static void draw_cursor()
{
    int x = edit.col * data.tile_w, y = edit.row * data.tile_h;
    outline(x - 2, y - 2, data.tile_w + 4, data.tile_h + 4, 0, 0, 0);
    outline(x - 1, y - 1, data.tile_w + 2, data.tile_h + 2, 255, 0, 255);
}

// One line in the small font along the top edge, where levels keep their open sky, or along the
// bottom edge while the cursor is up there: level (numbered as the level select screen shows it),
// name, * when changed, cursor column and row, the brush's name and colour. A message takes its
// place for a while.
static void draw_status()
{
    int band = TTF_FontLineSkip(font);
    int cursor_top = edit.row * data.tile_h - 2;
    int y = cursor_top < band ? SCREEN_H - band : 0;
    fill(0, y, SCREEN_W, band, BAND_GREY, BAND_GREY, BAND_GREY);
    char text[120];
    if (edit.message_frames > 0) {
        snprintf(text, sizeof text, "%s", edit.message);
    } else {
        snprintf(text, sizeof text, "%d %s%s  %d,%d  %s", data.level, data.levelname, level_changed() ? "*" : "",
                 edit.col, edit.row, kinds[edit.brush].name);
        const tile_kind &brush = kinds[edit.brush];
        int sx = SCREEN_W - SWATCH - 3, sy = y + (band - SWATCH) / 2;
        outline(sx - 1, sy - 1, SWATCH + 2, SWATCH + 2, STATUS_GREY, STATUS_GREY, STATUS_GREY);
        fill(sx, sy, SWATCH, SWATCH, brush.fr, brush.fg, brush.fb);
    }
    BlitText(2, y, text, STATUS_GREY, STATUS_GREY, STATUS_GREY);
}

void draw_editor()
{
    FillScreen(NULL, 0, 0, 0); // the strip beyond the grid and tiles of no kind would keep old cursors
    draw_map();
    draw_cursor();
    if (!edit.hide_status)
        draw_status();
}
