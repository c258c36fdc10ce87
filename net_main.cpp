// net_main.cpp -- tilerun-net, the entry of the commands that need network or archive libraries: the
// board client and the pack files, which the game starts in place of itself
#include "helper.h"
#include "input.h"
#include "pack.h"
#include "run.h"
#ifdef TILERUN_BOARD
#include "board.h"
#endif
#ifdef TILERUN_PACK_FILES
#include "packfile.h"
#endif
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    runs_attach();
    const char *chosen;
    if (!choose_pack_option(&argc, argv, &chosen))
        return 2;
    end_on_quit_signals(); // the board client and the pack files read no quit request
#ifdef TILERUN_BOARD
    if (argc >= 2 && !strcmp(argv[1], "--board"))
        return board_main(argc, argv);
#endif
#ifdef TILERUN_PACK_FILES
    if (argc >= 2 && (!strcmp(argv[1], "--export-pack") || !strcmp(argv[1], "--add-pack")))
        return pack_file_main(argc, argv);
#endif
    printf("%s runs the commands tilerun hands it, as in tilerun --add-pack FILE.zip\n", HELPER_PROGRAM);
    return 2;
}
