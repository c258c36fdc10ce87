// save.cpp -- writing the edited level back as an 8-bit paletted PNG, whole or not at all
#include "editor.h"
#include "level.h"
#include "levelfile.h"
#include "names.h"
#include "pack.h"
#include <cstdio>
#include <cstring>

// Always NAME.png in the set's folder, so a level that came from a BMP is a PNG from now on: the game
// looks for the PNG first.
bool save_level()
{
    if (!level_changed()) {
        show_message("No changes to save");
        return true;
    }
    if (!valid_level_name(data.levelname, strlen(data.levelname))) {
        show_message("Not saved: \"%s\" is not a level name to write to", data.levelname);
        return false;
    }
    std::string file = level_file(std::string(data.levelname) + ".png");
    const char *path = file.c_str();
    std::vector<unsigned char> tiles = tiles_to_save();
    std::string error;
    if (!write_level_png(path, tiles.data(), data.map_w, data.map_h, error)) {
        show_message("Not saved: %s", error.c_str());
        return false;
    }
    for (int r = 0; r < data.map_h; r++) // tiles of no kind are empty ones now, on screen too
        for (int c = 0; c < data.map_w; c++)
            paint_tile(c, r, tiles[(size_t)r * data.map_w + c]);
    edit.saved = tiles;
    show_message("Saved %s", path);
    return true;
}
