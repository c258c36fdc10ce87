// board.h -- the game's side of a records board: sending best runs and packs, fetching the world's best
#pragma once

// tilerun --board [URL] (--send [--name NAME] | --fetch | --send-pack NAME [--name NAME]) [--timeout SECONDS].
// Returns the exit status.
int board_main(int argc, char **argv);
