// savefile.h -- replacing a small file so that a crash leaves the old or the new content, never neither
#pragma once

// Writes text to a temporary file beside path, flushes it to the device, renames it over path and
// flushes the folder.
// Returns false, with path untouched, when any step fails.
bool replace_file(const char *path, const char *text);
