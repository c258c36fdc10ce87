// main.cpp -- the process entry: the set of levels, level number, start-up, intro, play, shutdown
#include "shell.h"
#include "input.h"
#include "level.h"
#include "pack.h"
#include "play.h"
#include "run.h"
#include "helper.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>

// The commands of the board client and the pack files, which tilerun-net runs. The mode is the first
// argument once a "--pack NAME" is taken out, as below.
static bool helper_command(int argc, char **argv)
{
    std::vector<char *> args(argv, argv + argc + 1); // with argv's closing null, as take_pack_option moves it
    bool bad;
    take_pack_option(&argc, args.data(), &bad);
    if (argc < 2)
        return false;
    std::string mode = args[1];
#ifdef TILERUN_BOARD
    if (mode == "--board")
        return true;
#endif
#ifdef TILERUN_PACK_FILES
    if (mode == "--export-pack" || mode == "--add-pack")
        return true;
#endif
    return false;
}

int main(int argc, char **argv)
{
    // First of all, before a handler is set that the helper would not have.
    if (helper_command(argc, argv))
        return exec_helper(argv);
    runs_attach();
    // --pack NAME goes with every mode: the game, --verify and --play all work on the set it names.
    const char *chosen;
    if (!choose_pack_option(&argc, argv, &chosen))
        return 2;
    // Before SDL starts, in every mode, so that SDL keeps these in place of its own handlers.
    catch_quit_signals();
    if (argc >= 2 && !strcmp(argv[1], "--verify"))
        return verify_main(argc, argv);
    if (argc >= 2 && !strcmp(argv[1], "--play"))
        return play_run_main(argc, argv);
    levelarg = parse_levelarg(argc, argv);
    note_editor_start(pack);
    input_setup();
    // The game starts on the set chosen last, unless the command line names one, which is then
    // the one chosen last; the editor names the set it edits without changing that choice.
    if (!chosen)
        load_pack_choice();
    else if (!started_from_editor())
        save_pack_choice();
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
    if (started_from_editor())
        forget_editor_play(); // the game ends here: nothing goes back to the editor
    shutdown_all();
    return 0;
}
