// helper.h -- tilerun-net, the program beside the game that holds the board client and the pack files
#pragma once
#include <string>
#include <vector>

// The game that plays loads no network or archive library: the commands that need them run in
// this program, installed and staged beside the game's own.
inline constexpr char HELPER_PROGRAM[] = "tilerun-net";

// The helper's path: the folder of this process's own program, resolved through its links (the
// player's folder holds links to the installed programs), and HELPER_PROGRAM.
std::string helper_path();
// Replaces this process with the helper on the same arguments: the same process, so its output,
// exit status and signals are the command's own. Returns only when the helper cannot start, after
// saying why, with the exit status to end with.
int exec_helper(char **argv);
// Starts the helper as a child on these arguments (after the program's name), its standard output
// into *out (a pipe the caller reads and closes), its input from nothing. The child's id, or -1.
int start_helper(const std::vector<std::string> &args, int *out);
