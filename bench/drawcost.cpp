// drawcost.cpp -- drawing measured outside the game: full-screen fills, draw_map on a checkerboard level, the overlays
#include "imagefile.h"
#include "kinds.h"
#include "level.h"
#include "play.h"
#include "scene.h"
#include "shell.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

// A 320x240 level of one-pixel tiles, every kind in turn along a row and three kinds further on
// the next row, so that no tile equals its neighbours; in the pixel format of a level image.
static SDL_Surface *checkerboard(int bits)
{
    Uint32 r = 0, g = 0, b = 0, a = 0;
    if (bits == 16)
        r = 0xf800, g = 0x07e0, b = 0x001f;
    else if (bits > 16)
        r = 0xff0000, g = 0x00ff00, b = 0x0000ff, a = bits == 32 ? 0xff000000 : 0;
    SDL_Surface *image = SDL_CreateRGBSurface(0, SCREEN_W, SCREEN_H, bits, r, g, b, a);
    if (bits == 8) {
        SDL_Color keys[KIND_COUNT];
        for (int k = 0; k < KIND_COUNT; k++)
            keys[k] = {kinds[k].r, kinds[k].g, kinds[k].b, 0};
        SDL_SetPalette(image, SDL_LOGPAL, keys, 0, KIND_COUNT);
    }
    for (int y = 0; y < SCREEN_H; y++) {
        for (int x = 0; x < SCREEN_W; x++) {
            const tile_kind &kind = kinds[(x + 3 * y) % KIND_COUNT];
            set_pixel(image, x, y, map_key_colour(image->format, kind.r, kind.g, kind.b));
        }
    }
    return image;
}

// drawcost fill N: N fills of the whole screen. drawcost map BITS N: N draw_map calls on the
// checkerboard in BITS bits per pixel (8, 16, 24 or 32). drawcost overlay WHAT N, in a game folder
// (the font): N draw_overlays calls with WHAT showing (scene.h).
int main(int argc, char **argv)
{
    bool fill = argc == 3 && !strcmp(argv[1], "fill"), map = argc == 4 && !strcmp(argv[1], "map"),
         overlay = argc == 4 && !strcmp(argv[1], "overlay");
    if (!fill && !map && !overlay) {
        fprintf(stderr, "usage: drawcost fill N | drawcost map BITS N | drawcost overlay WHAT N\n");
        return 2;
    }
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    // The game's own start-up, so the screen is the very surface a frame draws on.
    if (SDL_Init(SDL_INIT_VIDEO) == -1 || init_video() == -1)
        return 1;
    int times = atoi(argv[argc - 1]);
    if (map)
        set_level_image(checkerboard(atoi(argv[2])));
    if (overlay) {
        if (TTF_Init() == -1 || (LoadFont(12), !font) || !show_overlay(argv[2])) {
            fprintf(stderr, "drawcost: no font here, or no overlay %s\n", argv[2]);
            return 2;
        }
    }
    for (int i = 0; i < times; i++) {
        if (map)
            draw_map();
        else if (overlay)
            draw_overlays();
        else
            FillScreen(NULL, i, 255 - i, 2 * i);
    }
    SDL_Quit();
    return 0;
}
