// savefile.h -- replacing a small file so that a crash leaves the old or the new content, never neither
#pragma once

// Writes text to a temporary file beside path, flushes it to the device, renames it over path and
// flushes the folder.
// Returns false, with path untouched, when any step fails.
bool replace_file(const char *path, const char *text);

// A player's yes-or-no choice kept in a file of its own: "1\n" or "0\n". A missing or unreadable
// file is no.
bool read_choice(const char *path);
void save_choice(const char *path, bool on);
