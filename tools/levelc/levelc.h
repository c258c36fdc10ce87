// levelc.h -- the level compiler's shared pieces: failing with a message, input lines, checked lists, staging
#pragma once
#include <fstream>
#include <string>
#include <vector>

// Prints "FILE:LINE: message" (or "FILE: message" for line 0) on stderr and exits with status 1.
[[noreturn]] void fail(const char *file, int line, const std::string &message);

// Writes BYTES to PATH through a temporary file, so that PATH only ever appears complete; fails otherwise.
void write_output(const char *path, const std::string &bytes);
std::ifstream open_input(const char *path);
// One line without its LF or CR LF; false at the end of the file.
bool read_line(std::ifstream &in, std::string &line);

// The names of a level list, each checked with the game's name rule; a bad line fails.
std::vector<std::string> read_checked_list(const char *path);
// The list as the game reads it: one name a line, each ended with LF.
std::string list_text(const std::vector<std::string> &names);

// stage.cpp: copies the built levels and list into a game's levels folder without losing edits there.
void stage_levels(const char *built, const char *game, const char *record);
