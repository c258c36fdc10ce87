// levelfile.h -- writing level files whole or not at all: atomic output and the level PNG writer
#pragma once
#include <cstdio>
#include <string>

// A temporary file beside PATH, so that PATH itself only ever appears complete. On failure
// returns NULL with the reason in ERROR.
FILE *open_output(const char *path, std::string &temp, std::string &error);
// Flushes TEMP to the device and renames it over PATH; on any failure removes TEMP, leaves PATH
// as it was and returns false with the reason in ERROR.
bool commit_output(FILE *f, const std::string &temp, const char *path, std::string &error);
// Closes and removes TEMP after a failed write.
void discard_output(FILE *f, const std::string &temp);

// Writes W x H kind indices (kinds[] order), row by row, atomically as an 8-bit paletted PNG whose
// palette holds exactly the seven key colours. False, with PATH untouched, when it cannot.
bool write_level_png(const char *path, const unsigned char *cells, int w, int h, std::string &error);
