// main.cpp -- the level editor's entry: which level, start-up, the editing loop, and the way back to play
#include "editor.h"
#include "input.h"
#include "numbers.h"
#include "pack.h"
#include "shell.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

static const char USAGE[] =
    "usage: leveleditor N [n]\n"
    "  edits level N (one-based, as the game's command line counts) of data/levels/level-list, or of\n"
    "  data/packs/PACK/level-list when TILERUN_PACK names a pack, as the game sets it;\n"
    "  with n, makes a new level at the end of the list and edits that instead.\n"
    "  Leaving starts ./tilerun on the level edited.\n";

enum { STATUS_FONT = 12 };

static void editor_loop()
{
    while (!edit.leave && !edit.quit) {
        input_pass();
        SDL_Event event;
        while (poll_event(&event))
            handle_editor_event(event);
        step_editor_frame();
        draw_editor();
        FlipScreen();
        wait_ms(EDITOR_FRAME_MS);
    }
}

// Play resumes on the level edited, as after choosing it on the level select screen.
[[noreturn]] static void back_to_play()
{
    CloseFont();
    shutdown_nomenu(); // also hands the input pass count on to the game
    char number[16];
    snprintf(number, sizeof number, "%d", edit.number);
    setenv(FROM_EDITOR_VARIABLE, "1", 1); // play on the edited level unlocks nothing
    if (pack.empty())
        execl("./tilerun", "./tilerun", number, (char *)NULL);
    else
        execl("./tilerun", "./tilerun", "--pack", pack.c_str(), number, (char *)NULL);
    exit(0);
}

int main(int argc, char **argv)
{
    int number = 0;
    if (argc >= 2 && read_int(argv[1], &number) != NUMBER_OK)
        number = 0; // no number, or one too large: the usage

    bool new_level = argc == 3 && !strcmp(argv[2], "n");
    if (number < 1 || argc > 3 || (argc == 3 && !new_level)) {
        fputs(USAGE, stdout);
        return 1;
    }
    const char *chosen = getenv(PACK_VARIABLE);
    if (chosen && !set_pack(chosen)) {
        printf("leveleditor: %s: no such pack in data/packs/\n", chosen);
        return 1;
    }
    input_setup();
    setenv("SDL12COMPAT_WINDOW_SCALING", "3", 0); // as the game: a crisp window on SDL 1.2 over SDL2
    setenv("SDL12COMPAT_SCALE_METHOD", "nearest", 0);
    if (init_all() == -1)
        return 1;
    SDL_WM_SetCaption("tilerun level editor", "tilerun");
    SDL_ShowCursor(SDL_ENABLE); // the game hides it; here the mouse paints
    LoadFont(STATUS_FONT);
    if (new_level)
        open_new_level();
    else
        open_level(number);
    editor_loop();
    if (edit.quit) {
        if (level_changed())
            printf("leveleditor: quit request, changes not saved\n");
        CloseFont();
        shutdown_nomenu();
        return 0;
    }
    back_to_play();
}
