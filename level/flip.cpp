// flip.cpp -- turning the level upside down while play goes on
#include "level.h"
#include <cstdio>
#include <cstring>

// 244 is the screen height plus 4: a player up to 4 pixels below a row's top counts as in that row.
enum { FLIP_MIRROR = SCREEN_H + 4 };

static int flips; // made since the program started, by play and by every copy of it

int flips_made()
{
    return flips;
}

void flip_map()
{
    SDL_Surface *map = data.map;
    SDL_PixelFormat *format = map->format;
    SDL_Surface *work = SDL_CreateRGBSurface(0, data.map_w, data.map_h, format->BitsPerPixel, format->Rmask,
                                             format->Gmask, format->Bmask, format->Amask);
    if (!work) {
        // Without the work image nothing is mirrored, so the player stays where it is too.
        printf("CreateRGBSurface failed: %s", SDL_GetError());
        return;
    }
    SDL_LockSurface(work);
    int row_bytes = format->BytesPerPixel * data.map_w;
    const Uint8 *from = (const Uint8 *)map->pixels;
    Uint8 *to = (Uint8 *)work->pixels + (data.map_h - 1) * work->pitch;
    for (int i = 0; i < data.map_h; i++) {
        memcpy(to, from, row_bytes);
        from += map->pitch;
        to -= work->pitch;
    }
    data.y = tile_to_coord(find_tile(FLIP_MIRROR - data.y, AXIS_Y), AXIS_Y);
    data.vy = 0;
    data.jumping = 1;
    SDL_UnlockSurface(work);
    // Copied back byte for byte: a blit could map palettes or blend alpha.
    for (int i = 0; i < data.map_h; i++)
        memcpy((Uint8 *)map->pixels + i * map->pitch, (const Uint8 *)work->pixels + i * work->pitch, row_bytes);
    SDL_FreeSurface(work);
    flips++;
}
