// hud.cpp -- the player's checkerboard square and the HUD texts
#include "play.h"
#include "level.h"
#include "shell.h"
#include <algorithm>
#include <cstdio>

enum { HUD_GREY = 190 };

void draw_sprites()
{
    // Half a tile, but never nothing: on tiles of one pixel the player would be invisible.
    int w = std::max(data.tile_w / 2, 1), h = std::max(data.tile_h / 2, 1);
    // Red and yellow without a power, blue and cyan with one; diagonal quadrants share a colour.
    struct quadrant {
        int dx, dy;
        bool diagonal;
    };
    const quadrant quadrants[4] = {{0, 0, true}, {w, h, true}, {0, h, false}, {w, 0, false}};
    for (const quadrant &q : quadrants) {
        // SDL clips each rectangle to the screen on its own, so a partly hidden player stays in place.
        SDL_Rect rect = {(Sint16)(data.x + q.dx), (Sint16)(data.y + q.dy), (Uint16)w, (Uint16)h};
        if (data.power == 0)
            FillScreen(&rect, 255, q.diagonal ? 0 : 255, 0);
        else
            FillScreen(&rect, 0, q.diagonal ? 0 : 255, 255);
    }
    char text[32];
    if (data.power_time > 0) {
        snprintf(text, sizeof text, "POWER: %i", data.power_time);
        BlitTextOutlined(220, 5, text, HUD_GREY, HUD_GREY, HUD_GREY);
    }
    snprintf(text, sizeof text, "%02d:%02d.%03d", data.minutes, data.seconds, data.millis);
    BlitTextOutlined(5, 5, text, HUD_GREY, HUD_GREY, HUD_GREY);
    if (started_from_editor()) // test play looks like play: it says the way back
        BlitTextOutlined(5, SCREEN_H - 20, "A: back to the editor", HUD_GREY, HUD_GREY, HUD_GREY);
}
