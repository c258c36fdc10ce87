// hud.cpp -- the player's checkerboard square and the HUD texts
#include "play.h"
#include "level.h"
#include "shell.h"
#include "records.h"
#include <algorithm>
#include <cstdio>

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
    // While the level is played the clock shows the time at the start of the frame. draw_map has
    // counted the pickups: with none left this frame finishes the level, and the clock stops on the
    // time the game saves, which counts this frame too.
    int shown = timer_ms() + (data.pickups_left == 0 ? FRAME_GAME_MS : 0);
    BlitTextOutlined(5, 5, clock_text(shown).c_str(), HUD_GREY, HUD_GREY, HUD_GREY);
    if (started_from_editor()) // test play looks like play: it says the way back
        BlitTextOutlined(5, SCREEN_H - 20, "A: back to the editor", HUD_GREY, HUD_GREY, HUD_GREY);
}
