// tiles.cpp -- the map as the editor holds it: one palette index per tile, the seven kinds and "no kind"
#include "editor.h"
#include "kinds.h"
#include "level.h"
#include "play.h"
#include <algorithm>

// The loaded image may be a BMP, truecolour, or a palette lacking colours, where one pixel value
// can stand for two kinds. Painting must give exactly the kind chosen, so the editor works on a
// copy whose palette holds the seven key colours at their kind's index, and grey for a tile of no
// kind; draw_map shows the copy as the game shows the original.
static SDL_Surface *editor_surface(int w, int h)
{
    SDL_Surface *to = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 8, 0, 0, 0, 0);
    SDL_Color colours[NO_KIND + 1];
    for (int i = 0; i < KIND_COUNT; i++)
        colours[i] = {kinds[i].r, kinds[i].g, kinds[i].b, 0};
    colours[NO_KIND] = {128, 128, 128, 0};
    SDL_SetPalette(to, SDL_LOGPAL, colours, 0, NO_KIND + 1);
    to->format->palette->ncolors = NO_KIND + 1;
    return to;
}

void adopt_level_image()
{
    SDL_Surface *from = data.map;
    SDL_Surface *to = editor_surface(from->w, from->h);
    for (int r = 0; r < from->h; r++) {
        for (int c = 0; c < from->w; c++) {
            int kind = tile_kind_of(get_pixel(from, c, r)); // by the kind values of the loaded image
            set_pixel(to, c, r, kind < 0 ? NO_KIND : kind);
        }
    }
    SDL_FreeSurface(from);
    set_level_image(to);
    edit.saved = current_level();
}

level_tiles current_level()
{
    return {data.map_w, data.map_h, current_tiles()};
}

void put_level(const level_tiles &level)
{
    SDL_Surface *to = editor_surface(level.w, level.h);
    for (int r = 0; r < level.h; r++)
        for (int c = 0; c < level.w; c++)
            set_pixel(to, c, r, level.cells[(size_t)r * level.w + c]);
    SDL_FreeSurface(data.map);
    set_level_image(to);
    // What pointed into the grid stays inside it.
    edit.col = std::min(edit.col, level.w - 1);
    edit.row = std::min(edit.row, level.h - 1);
    if (edit.mark.col + edit.mark.w > level.w || edit.mark.row + edit.mark.h > level.h)
        edit.mark = {};
}

int tile_at(int col, int row)
{
    return (int)get_pixel(data.map, col, row);
}

void paint_tile(int col, int row, int kind)
{
    if (col >= 0 && row >= 0 && col < data.map_w && row < data.map_h)
        set_pixel(data.map, col, row, (Uint32)kind);
}

void fill_row(int row, int kind)
{
    for (int c = 0; c < data.map_w; c++)
        paint_tile(c, row, kind);
}

void fill_column(int col, int kind)
{
    for (int r = 0; r < data.map_h; r++)
        paint_tile(col, r, kind);
}

std::vector<unsigned char> current_tiles()
{
    std::vector<unsigned char> tiles;
    tiles.reserve((size_t)data.map_w * data.map_h);
    for (int r = 0; r < data.map_h; r++)
        for (int c = 0; c < data.map_w; c++)
            tiles.push_back((unsigned char)tile_at(c, r));
    return tiles;
}

std::vector<unsigned char> tiles_to_save()
{
    std::vector<unsigned char> tiles = current_tiles();
    std::replace(tiles.begin(), tiles.end(), (unsigned char)NO_KIND, (unsigned char)KIND_EMPTY);
    return tiles;
}

bool level_changed()
{
    return !(current_level() == edit.saved);
}

bool has_pickups()
{
    std::vector<unsigned char> tiles = current_tiles();
    return std::find(tiles.begin(), tiles.end(), (unsigned char)KIND_PICKUP) != tiles.end();
}

SDL_Rect start_square()
{
    return {START_X, START_Y, (Uint16)std::max(data.tile_w / 2, 1), (Uint16)std::max(data.tile_h / 2, 1)};
}

// A wall there holds the player inside it, and a hazard ends every attempt in its first frame.
std::string start_warning()
{
    SDL_Rect start = start_square();
    int first_col = find_tile(start.x, AXIS_X), last_col = find_tile(start.x + start.w - 1, AXIS_X);
    int first_row = find_tile(start.y, AXIS_Y), last_row = find_tile(start.y + start.h - 1, AXIS_Y);
    for (int r = std::max(first_row, 0); r <= std::min(last_row, data.map_h - 1); r++)
        for (int c = std::max(first_col, 0); c <= std::min(last_col, data.map_w - 1); c++)
            if (tile_at(c, r) == KIND_WALL || tile_at(c, r) == KIND_HAZARD)
                return "the start at " + std::to_string(c) + "," + std::to_string(r) + " lies in a " +
                       kinds[tile_at(c, r)].name + ": play starts inside it";
    return "";
}
