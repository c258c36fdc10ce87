// main.cpp -- the level editor's entry: which level, start-up, the editing loop, and the ways to play
#include "editor.h"
#include "input.h"
#include "level.h"
#include "numbers.h"
#include "pack.h"
#include "shell.h"
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

static const char USAGE[] =
    "usage: leveleditor N [n|r]\n"
    "  edits level N (one-based, as the game's command line counts) of data/levels/level-list, or of\n"
    "  data/packs/PACK/level-list when TILERUN_PACK names a pack, as the game sets it;\n"
    "  with n, makes a new level at the end of the list and edits that instead;\n"
    "  with r, comes back from playing level N with the editing kept when play began.\n"
    "  A new level for the built-in levels goes to the player's own pack, data/packs/own-levels.\n"
    "  Leaving starts ./tilerun on the level select screen of the set edited.\n";

enum { STATUS_FONT = 12 };

static void editor_loop()
{
    while (!edit.leave && !edit.quit) {
        // SIGTERM or SIGINT ends the editor at once without saving: a signal cannot wait for an
        // answer, and a save it forced could write a level half made.
        if (int signal = quit_signal()) {
            show_message("Ended by %s: %s", signal == SIGINT ? "SIGINT" : "SIGTERM",
                         level_changed() ? "changes not saved" : "nothing to save");
            draw_editor();
            FlipScreen();
            edit.quit = true;
            return;
        }
        input_pass();
        SDL_Event event;
        while (poll_event(&event))
            handle_editor_event(event);
        step_editor_frame();
        step_check();
        draw_editor();
        FlipScreen();
        wait_ms(EDITOR_FRAME_MS);
    }
}

// The game takes over on level `number` of the set edited, named on its command line whatever
// set the game chose last. Played from the editor's play button, the level is played as it
// stands and the editing waits in the session file for play's way back; else the game opens on
// the level select screen, saying why when the editor made no new level.
[[noreturn]] static void back_to_play(int number, const std::string &no_new_level = "")
{
    end_check();
    if (!edit.play)
        forget_editor_play();
    else if (!save_session())
        printf("leveleditor: the editing cannot be kept for the way back from play\n");
    CloseFont();
    shutdown_nomenu(); // also hands the input pass count on to the game
    char text[16];
    snprintf(text, sizeof text, "%d", number);
    if (!no_new_level.empty())
        setenv(EDITOR_NOTICE_VARIABLE, no_new_level.c_str(), 1);
    else
        setenv(FROM_EDITOR_VARIABLE, "1", 1); // play on the edited level unlocks nothing
    if (edit.play && level_changed())
        setenv(PLAY_COPY_VARIABLE, "1", 1);
    else if (!edit.play)
        setenv(TO_SELECT_VARIABLE, "1", 1);
    execl("./tilerun", "./tilerun", "--pack", pack.c_str(), text, (char *)NULL);
    forget_editor_play(); // no game: nothing comes back for them
    exit(0);
}

// A level whose image the game cannot load cannot be edited either: the reason stays on the screen
// until SELECT or a close ends the editor. Play is not started, since it would stop on that level.
static void refuse_level(const std::string &why)
{
    show_message("%s", why.c_str());
    while (!quit_signal()) {
        input_pass();
        SDL_Event event;
        bool done = false;
        while (poll_event(&event))
            done = done || event.type == SDL_QUIT ||
                   (event.type == SDL_JOYBUTTONDOWN && event.jbutton.button == BTN_SELECT);
        if (done)
            return;
        edit.message_frames = MESSAGE_FRAMES;
        draw_refusal();
        FlipScreen();
        wait_ms(EDITOR_FRAME_MS);
    }
}

static int end_editor()
{
    end_check();
    CloseFont();
    shutdown_nomenu();
    return 0;
}

int main(int argc, char **argv)
{
    int number = 0;
    if (argc >= 2 && read_int(argv[1], &number) != NUMBER_OK)
        number = 0; // no number, or one too large: the usage

    char mode = argc == 3 && strlen(argv[2]) == 1 ? argv[2][0] : 0;
    if (number < 1 || argc > 3 || (argc == 3 && mode != 'n' && mode != 'r')) {
        fputs(USAGE, stdout);
        return 1;
    }
    const char *chosen = getenv(PACK_VARIABLE);
    if (chosen && !set_pack(chosen)) {
        printf("leveleditor: %s: no such pack in data/packs/\n", chosen);
        return 1;
    }
    catch_quit_signals(); // before SDL starts, which would make a signal a close that asks
    input_setup();
    start_checks();
    keep_ctrl_keys();
    setenv("SDL12COMPAT_WINDOW_SCALING", "3", 0); // as the game: a crisp window on SDL 1.2 over SDL2
    setenv("SDL12COMPAT_SCALE_METHOD", "nearest", 0);
    if (init_all() == -1)
        return 1;
    SDL_WM_SetCaption("tilerun level editor", "tilerun");
    SDL_ShowCursor(SDL_ENABLE); // the game hides it; here the mouse paints
    LoadFont(STATUS_FONT);
    load_marks_choice(); // the tile marks as play shows them; M here changes the one choice both keep
    script_waits_for(check_running);
    // Taken at every start, so that an earlier play's session and copy never stay behind; only
    // the way back from play uses it.
    std::string session = take_session();
    if (mode == 'n') {
        check_level_list(); // a list the editor would refuse is refused before the size is asked
        int w, h;
        std::string name;
        if (!choose_size(&w, &h) || !name_new_level(&name)) {
            if (edit.quit)
                return end_editor();
            back_to_play(number);
        }
        std::string why = open_new_level(new_level_tiles(w, h), pack.empty(), name);
        if (!why.empty()) {
            printf("leveleditor: no new level: %s\n", why.c_str());
            back_to_play(number, why);
        }
        // The cursor starts on the row above the floor, where play starts, so that the status line
        // runs along the open sky at the top.
        edit.row = std::max(0, h - 2);
        edit.made_new = true;
    } else {
        std::string why = open_level(number);
        if (!why.empty()) {
            refuse_level(why);
            end_editor();
            return 1;
        }
        if (mode == 'r')
            restore_session(session);
    }
    editor_loop();
    bool dropped = drop_untouched_new_level();
    if (edit.quit) {
        if (level_changed() && !quit_signal())
            printf("leveleditor: quit, changes not saved\n");
        return end_editor();
    }
    back_to_play(dropped ? number : edit.number);
}
