// grid.cpp -- raw pixel access to the tile grid, and conversion between pixels and tiles
#include "level.h"
#include <cstring>

void set_pixel(SDL_Surface *surface, int x, int y, Uint32 value)
{
    int bpp = surface->format->BytesPerPixel;
    Uint8 *at = (Uint8 *)surface->pixels + y * surface->pitch + x * bpp;
    for (int i = 0; i < bpp; i++)
        at[i] = (Uint8)(value >> (8 * i));
}

static int tile_size(int axis)
{
    return axis == AXIS_X ? data.tile_w : data.tile_h;
}

// Power-of-two sizes shift (rounding toward minus infinity); the others divide (toward zero).
// Negative positions left of or above the screen depend on the difference.
static int size_shift(int size)
{
    switch (size) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    case 16: return 4;
    case 32: return 5;
    default: return -1;
    }
}

int find_tile(int p, int axis)
{
    int size = tile_size(axis);
    int shift = size_shift(size);
    return shift >= 0 ? p >> shift : p / size;
}

int tile_to_coord(int t, int axis)
{
    int size = tile_size(axis);
    int shift = size_shift(size);
    return shift >= 0 ? t << shift : t * size;
}

// A copy byte for byte in the same pixel format, for a second player (a ghost, a search) that collects
// and flips on its own grid. NULL when SDL cannot make the surface.
SDL_Surface *copy_map(SDL_Surface *map)
{
    SDL_PixelFormat *f = map->format;
    SDL_Surface *copy = SDL_CreateRGBSurface(0, map->w, map->h, f->BitsPerPixel, f->Rmask, f->Gmask, f->Bmask,
                                             f->Amask);
    if (!copy)
        return NULL;
    for (int r = 0; r < map->h; r++)
        memcpy((Uint8 *)copy->pixels + r * copy->pitch, (const Uint8 *)map->pixels + r * map->pitch,
               (size_t)f->BytesPerPixel * map->w);
    return copy;
}
