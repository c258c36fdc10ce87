// ghost.cpp -- the level's saved best run played beside the attempt, drawn as an outline of its square
#include "run.h"
#include "play.h"
#include "level.h"
#include "pack.h"
#include "shell.h"
#include "savefile.h"
#include <cstdio>
#include <sys/stat.h>

namespace {

const char CHOICE_PATH[] = "data/user/ghost";
enum { GHOST_R = 255, GHOST_G = 0, GHOST_B = 255 }; // magenta: no tile kind has it

bool shown;           // the player's choice, hidden unless asked for
bool world;           // shown from the world's best run fetched from a board, when there is one
bool active;          // a run is being played beside this attempt
game_data ghost;      // the run's own state record, with its own copy of the map
run_record run;
size_t next_event;
int frame;            // frames of the attempt so far: the run is shown in as many of them as it lasted

} // namespace

void ghost_load_choice()
{
    FILE *file = fopen(CHOICE_PATH, "r");
    shown = world = false;
    if (file) {
        int choice = fgetc(file);
        shown = choice == '1' || choice == '2';
        world = choice == '2';
        fclose(file);
    }
}

bool ghost_shown()
{
    return shown;
}

// Hidden, the player's own run, then (once runs were fetched from a board) the world's best, and hidden again.
const char *ghost_toggle()
{
    struct stat board;
    bool fetched = stat("data/user/board", &board) == 0;
    if (shown && !world && fetched) {
        world = true;
    } else {
        shown = !shown;
        world = false;
    }
    // a choice that cannot be saved still applies
    replace_file(CHOICE_PATH, !shown ? "0\n" : world ? "2\n" : "1\n");
    return !shown ? "Ghost: off" : world ? "Ghost: world" : "Ghost: yours";
}

void ghost_load()
{
    ghost_drop();
    std::string why;
    // The world's best is shown when the choice asks for it and one was fetched for this image.
    bool from_world = world && read_run(board_run_path(data.levelname).c_str(), &run, &why) == RUN_READ &&
                      run.image == data.image_sum && run.pack == pack;
    if (!from_world &&
        (read_run(run_path(data.levelname).c_str(), &run, &why) != RUN_READ || run.image != data.image_sum ||
         run.pack != pack))
        return;
    ghost = data; // the attempt as it starts, fresh from its set-up
    ghost.map = copy_map(data.map);
    active = ghost.map != NULL;
    next_event = 0;
    frame = 0;
}

// The run's next frame, through the game's own controls and movement, on its own state; the
// attempt's state is put back whole afterwards.
void ghost_step()
{
    if (!active)
        return;
    frame++;
    if (frame > run.time / FRAME_GAME_MS || ghost.result == -1)
        return; // finished, or (a run of another time) fallen: it is over
    game_data live = data;
    data = ghost;
    apply_run_events(run, frame, &next_event);
    update_sprites();
    ghost = data;
    data = live;
}

void ghost_draw()
{
    // The run's square as it stands after its frame of the same number, while the run lasts.
    if (!active || !shown || frame > run.time / FRAME_GAME_MS || ghost.result == -1)
        return;
    int w = ghost.tile_w / 2 * 2, h = ghost.tile_h / 2 * 2;
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    int line = w >= 8 && h >= 8 ? 2 : 1;
    SDL_Rect sides[4] = {
        {(Sint16)ghost.x, (Sint16)ghost.y, (Uint16)w, (Uint16)line},
        {(Sint16)ghost.x, (Sint16)(ghost.y + h - line), (Uint16)w, (Uint16)line},
        {(Sint16)ghost.x, (Sint16)ghost.y, (Uint16)line, (Uint16)h},
        {(Sint16)(ghost.x + w - line), (Sint16)ghost.y, (Uint16)line, (Uint16)h},
    };
    for (SDL_Rect &side : sides)
        FillScreen(&side, GHOST_R, GHOST_G, GHOST_B);
}

void ghost_drop()
{
    if (active)
        SDL_FreeSurface(ghost.map);
    active = false;
}
