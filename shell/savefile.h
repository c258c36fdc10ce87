// savefile.h -- replacing a small file so that a crash leaves the old or the new content, never neither, and removing a folder without following a link
#pragma once
#include <string>
#include <sys/types.h>

// Writes text to a fresh private temporary file beside path (created by this call alone, so no link
// is followed and no other copy of the game shares it), flushes it to the device, renames it over
// path and flushes the folder.
// Returns false, with path untouched and no temporary file left, when any step fails.
// The text is written whole, NUL bytes included. The file gets mode (less the umask): a secret is
// saved with 0600 and is never readable by others, not even for a moment.
bool replace_file(const char *path, const std::string &text, mode_t mode = 0644);

// Removes path and, when it is a folder, everything in it. A link, at path or inside, is removed
// itself and never followed, so nothing outside the folder is touched whatever was planted there.
// False when something could not be removed (what could be is gone); a missing path is no fault.
bool remove_folder(const std::string &path);

// Takes the advisory lock of the folder that holds path, for a read-compare-replace of the files in
// it, so that two copies of the game never undo each other's records. Returns a handle for
// unlock_folder, or -1 when the folder cannot be opened; the caller then saves without the lock.
int lock_folder_of(const char *path);
void unlock_folder(int handle);

// A player's yes-or-no choice kept in a file of its own: "1\n" or "0\n". A missing or unreadable
// file is no.
bool read_choice(const char *path);
void save_choice(const char *path, bool on);
