// level_image.cpp -- fuzz target: a level image through the game's own loader, pre-checks and libpng's limits included,
// then drawn as play draws it
#include "support.h"
#include "level.h"
#include "shell.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    open_screen();
    write_file("data/levels/level-list", "a\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    // The same bytes under both names: a PNG that fails falls back to the BMP decoder.
    write_file("data/levels/a.png", bytes, size);
    write_file("data/levels/a.bmp", bytes, size);
    data = game_data{};
    if (!survives(load_level))
        return 0;
    require(data.map_w >= 1 && data.map_w <= 320 && data.map_h >= 1 && data.map_h <= 240, "level size");
    require(data.tile_w >= 1 && data.tile_h >= 1, "tile size");
    draw_map();
    SDL_FreeSurface(data.map);
    data.map = NULL;
    return 0;
}
