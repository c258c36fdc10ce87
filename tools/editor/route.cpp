// route.cpp -- the check's fastest route played over the level: the player's path, its pickups in the order taken
#include "editor.h"
#include "help.h"
#include "input.h"
#include "kinds.h"
#include "level.h"
#include "play.h"
#include "shell.h"
#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

void square(int x, int y, int size, Uint8 r, Uint8 g, Uint8 b)
{
    SDL_Rect rect = {(Sint16)x, (Sint16)y, (Uint16)size, (Uint16)size};
    FillScreen(&rect, r, g, b);
}

// White where the world is the right way up, yellow where play has turned it.
void path_colour(bool turned, Uint8 *r, Uint8 *g, Uint8 *b)
{
    *r = 255;
    *g = 255;
    *b = turned ? 0 : 255;
}

// A line two pixels wide through the middle of the player in every frame. A flip moves the player to
// the other side of the level the editor shows the right way up: no line is drawn across that jump.
void draw_path(const std::vector<route_frame> &route)
{
    int half_w = data.tile_w / 2, half_h = data.tile_h / 2;
    for (size_t i = 1; i < route.size(); i++) {
        const route_frame &a = route[i - 1], &b = route[i];
        if (a.turned != b.turned)
            continue;
        Uint8 r, g, bl;
        path_colour(b.turned, &r, &g, &bl);
        int dx = b.x - a.x, dy = b.y - a.y, steps = std::max({std::abs(dx), std::abs(dy), 1});
        for (int s = 0; s <= steps; s++)
            square(a.x + half_w + dx * s / steps - 1, a.y + half_h + dy * s / steps - 1, 2, r, g, bl);
    }
}

// Up to `frame`, the pickups taken are drawn as empty tiles, as play empties them; the rest carry
// their number in the order the route takes them.
void draw_pickups(size_t frame)
{
    const tile_kind &empty = kinds[KIND_EMPTY];
    for (size_t i = 0; i < edit.route_taken.size(); i++) {
        const taken_pickup &p = edit.route_taken[i];
        int x = p.col * data.tile_w, y = p.row * data.tile_h;
        if ((size_t)p.frame <= frame) {
            SDL_Rect tile = {(Sint16)x, (Sint16)y, (Uint16)data.tile_w, (Uint16)data.tile_h};
            FillScreen(&tile, empty.fr, empty.fg, empty.fb);
            continue;
        }
        std::string number = std::to_string(i + 1);
        int tx = x + (data.tile_w - text_width(number)) / 2, ty = y + (data.tile_h - TTF_FontHeight(font)) / 2;
        BlitText(tx + 1, ty + 1, number.c_str(), 0, 0, 0); // a shadow, so the number reads on any tile
        BlitText(tx, ty, number.c_str(), 255, 255, 255);
    }
}

// The player as an outline two pixels thick, so that it shows on tiles of one pixel too.
void draw_ghost(const route_frame &frame)
{
    int w = std::max(data.tile_w, 4), h = std::max(data.tile_h, 4);
    Uint8 r, g, b;
    path_colour(frame.turned, &r, &g, &b);
    SDL_Rect edges[4] = {{(Sint16)frame.x, (Sint16)frame.y, (Uint16)w, 2},
                         {(Sint16)frame.x, (Sint16)(frame.y + h - 2), (Uint16)w, 2},
                         {(Sint16)frame.x, (Sint16)frame.y, 2, (Uint16)h},
                         {(Sint16)(frame.x + w - 2), (Sint16)frame.y, 2, (Uint16)h}};
    for (SDL_Rect &edge : edges)
        FillScreen(&edge, r, g, b);
}

} // namespace

void play_route()
{
    if (edit.route.empty() || !(edit.route_level == current_level())) {
        show_message("No route: check the level (X) first");
        return;
    }
    show_message("The fastest route: any button stops it");
    for (size_t frame = 0; frame < edit.route.size(); frame++) {
        input_pass();
        SDL_Event event;
        bool stop = false;
        while (poll_event(&event)) {
            // A chord let go while the route plays is let go in the editor too: held on, it would
            // give the next button its second meaning (START would play instead of saving).
            if (event.type == SDL_QUIT || event.type == SDL_JOYBUTTONUP)
                handle_editor_event(event);
            stop = stop || event.type == SDL_QUIT || event.type == SDL_JOYBUTTONDOWN ||
                   event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_KEYDOWN;
        }
        if (stop)
            return;
        step_editor_frame();
        draw_editor();
        draw_pickups(frame);
        draw_path(edit.route);
        draw_ghost(edit.route[frame]);
        FlipScreen();
        wait_ms(FRAME_MS);
    }
}
