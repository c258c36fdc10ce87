// main.cpp -- the process entry: level number, start-up, intro, play, shutdown
#include "shell.h"
#include "input.h"
#include "level.h"
#include "play.h"
#include "run.h"
#ifdef TILERUN_BOARD
#include "board.h"
#endif
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

int main(int argc, char **argv)
{
    runs_attach();
    if (argc >= 2 && !strcmp(argv[1], "--verify"))
        return verify_main(argc, argv);
    if (argc >= 2 && !strcmp(argv[1], "--play"))
        return play_run_main(argc, argv);
#ifdef TILERUN_BOARD
    if (argc >= 2 && !strcmp(argv[1], "--board"))
        return board_main(argc, argv);
#endif
    levelarg = parse_levelarg(argc, argv);
    note_editor_start();
    input_setup();
    // A bad line ends the game now, before play could reach it and save progress pointing there.
    check_level_list();
    mkdir("data/user", 0755); // a fresh copy of the game directory may lack it
    // A desktop running SDL 1.2 on SDL2 gets a crisp window three times the console's screen.
    setenv("SDL12COMPAT_WINDOW_SCALING", "3", 0);
    setenv("SDL12COMPAT_SCALE_METHOD", "nearest", 0);
    if (init_all() == -1) {
        // No display: there is nothing to hand the screen back to, and a caller must see the failure.
        shutdown_nomenu();
        return START_FAILED;
    }
    if (menu() == 1)
        start_game();
    shutdown_all();
    return 0;
}
