// levelc.h -- the level compiler's shared pieces: failing with a message, and atomic output files
#pragma once
#include <cstdio>
#include <string>
#include <vector>

// Prints "FILE:LINE: message" (or "FILE: message" for line 0) on stderr and exits with status 1.
[[noreturn]] void fail(const char *file, int line, const std::string &message);

// A temporary file beside PATH, so that PATH itself only ever appears complete.
FILE *open_output(const char *path, std::string &temp);
// Closes TEMP and renames it to PATH; on any error removes TEMP and fails.
void commit_output(FILE *f, const std::string &temp, const char *path);

// Writes W x H palette indices, row by row, as an 8-bit paletted PNG holding the kinds' key colours.
void write_level_png(const char *path, std::vector<unsigned char> &cells, int w, int h);
