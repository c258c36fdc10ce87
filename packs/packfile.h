// packfile.h -- a pack as one zip file: exported from data/packs/, checked and installed from a stranger
#pragma once
#include <cstddef>
#include <string>

// Limits of a pack file, all checked before anything is installed.
enum {
    PACK_FILE_MAX = 4 << 20,     // bytes of the zip file itself
    PACK_ENTRIES_MAX = 256,      // entries of the zip, folders included
    PACK_ENTRY_MAX = 1 << 20,    // unpacked bytes of one file
    PACK_BYTES_MAX = 8 << 20,    // unpacked bytes of all files together
    PACK_RATIO_MAX = 100,        // unpacked bytes per byte of the zip file
};

// Writes data/packs/NAME as a zip of NAME/level-list, NAME/pack.txt and the level images, after the
// same checks the installer makes. The player's records never go in. False, with why, when not.
bool export_pack(const std::string &name, const std::string &zip, std::string *why);
// Unpacks a zip into a hidden folder in data/packs/, checks everything, then renames it into
// place. An installed pack of the same name is refused unless replace; then the player's best
// times follow their levels' names into the new list. On refusal nothing is left in data/packs/
// and *why says what was wrong; on success *name is the pack's name.
bool install_pack(const void *bytes, size_t size, bool replace, std::string *name, std::string *why);
// --export-pack NAME FILE.zip and --add-pack FILE.zip [--replace]; the exit status.
int pack_file_main(int argc, char **argv);
