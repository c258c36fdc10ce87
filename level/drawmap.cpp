// drawmap.cpp -- painting the tile grid on the screen and counting the pickups left
#include "level.h"
#include "kinds.h"
#include "shell.h"

// Tested in the order of kinds[], which decides the kind of a pixel that equals two kind values.
int tile_kind_of(Uint32 value)
{
    const Uint32 values[KIND_COUNT] = {data.black, data.white, data.red,   data.blue,
                                       data.green, data.yellow, data.orange};
    for (int kind = 0; kind < KIND_COUNT; kind++)
        if (value == values[kind])
            return kind;
    return -1;
}

void draw_map()
{
    data.pickups_left = 0;
    SDL_Rect rect = {0, 0, (Uint16)data.tile_w, (Uint16)data.tile_h};
    for (int c = 0; c < data.map_w; c++) {
        for (int r = 0; r < data.map_h; r++) {
            rect.x = (Sint16)(c * data.tile_w);
            rect.y = (Sint16)(r * data.tile_h);
            int kind = tile_kind_of(get_pixel(data.map, c, r));
            if (kind < 0)
                continue;
            if (kind == KIND_PICKUP)
                data.pickups_left++;
            FillScreen(&rect, kinds[kind].fr, kinds[kind].fg, kinds[kind].fb);
        }
    }
}
