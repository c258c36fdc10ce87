// level_load_test.cpp -- the level list and level images as load_level and load_level_name read them
#include "kinds.h"
#include "level.h"
#include "names.h"
#include "support.h"
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

namespace {

// Every kind once, a tile of no kind ('?') and a second empty tile, in a 3x3 image.
const std::vector<std::string> all_kinds = {".#x", "o~S", "B?."};
const int all_kinds_expected[3][3] = {
    {KIND_EMPTY, KIND_WALL, KIND_HAZARD},
    {KIND_PICKUP, KIND_FLIP, KIND_SHIELD},
    {KIND_BOOST, -1, KIND_EMPTY},
};

// Parameters print as their case names.
template <class T>
auto operator<<(std::ostream &out, const T &c) -> decltype(out << c.name)
{
    return out << c.name;
}

void put_le(std::string &out, Uint32 value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        out += (char)(value >> (8 * i));
}

struct colour_masks {
    Uint32 r, g, b;
};

// Writes an 8-bit surface with exactly its palette's entries, or a 16- or 32-bit one with colour masks,
// as a bottom-up BMP. SDL_SaveBMP cannot make these fixtures: it converts 16 bits to 24 (classic SDL
// widens 31 to 248, not 255, so the key colours are lost), and on SDL 1.2 over SDL2 it pads every
// palette to 256 entries.
void write_bmp_with_masks(SDL_Surface *surface, const fs::path &path, colour_masks masks)
{
    const SDL_PixelFormat *f = surface->format;
    int bpp = f->BytesPerPixel, row_bytes = (surface->w * bpp + 3) / 4 * 4;
    std::string extra;
    if (f->palette) {
        for (int i = 0; i < f->palette->ncolors; i++) {
            const SDL_Color &c = f->palette->colors[i];
            extra += {(char)c.b, (char)c.g, (char)c.r, 0};
        }
    } else {
        put_le(extra, masks.r, 4);
        put_le(extra, masks.g, 4);
        put_le(extra, masks.b, 4);
        put_le(extra, 0, 4); // the image library reads an alpha mask after the three
    }
    Uint32 offset = 14 + 40 + (Uint32)extra.size(), image_size = (Uint32)(row_bytes * surface->h);
    std::string bmp = "BM";
    put_le(bmp, offset + image_size, 4);
    put_le(bmp, 0, 4);
    put_le(bmp, offset, 4);
    put_le(bmp, 40, 4);
    put_le(bmp, (Uint32)surface->w, 4);
    put_le(bmp, (Uint32)surface->h, 4);
    put_le(bmp, 1, 2);
    put_le(bmp, f->BitsPerPixel, 2);
    put_le(bmp, f->palette ? 0 : 3, 4); // BI_RGB, or BI_BITFIELDS with the three masks
    put_le(bmp, image_size, 4);
    put_le(bmp, 2835, 4);
    put_le(bmp, 2835, 4);
    put_le(bmp, f->palette ? (Uint32)f->palette->ncolors : 0, 4);
    put_le(bmp, 0, 4);
    bmp += extra;
    for (int y = surface->h - 1; y >= 0; y--) {
        std::string row;
        for (int x = 0; x < surface->w; x++)
            put_le(row, get_pixel(surface, x, y), bpp);
        row.resize(row_bytes, 0);
        bmp += row;
    }
    write_text(path, bmp);
}

void write_bmp(SDL_Surface *surface, const fs::path &path)
{
    write_bmp_with_masks(surface, path, {surface->format->Rmask, surface->format->Gmask, surface->format->Bmask});
}

// A one-row 8-bit image holding the given palette indices, with exactly that palette.
SDL_Surface *palette_row(const std::vector<SDL_Color> &palette, const std::vector<int> &indices)
{
    SDL_Surface *surface = SDL_CreateRGBSurface(0, (int)indices.size(), 1, 8, 0, 0, 0, 0);
    std::vector<SDL_Color> colours = palette;
    SDL_SetPalette(surface, SDL_LOGPAL, colours.data(), 0, (int)colours.size());
    surface->format->palette->ncolors = (int)colours.size();
    for (size_t x = 0; x < indices.size(); x++)
        set_pixel(surface, (int)x, 0, (Uint32)indices[x]);
    return surface;
}

// Characters that POSIX regular expressions would read as operators, escaped.
std::string literal(const std::string &text)
{
    std::string out;
    for (char ch : text) {
        if (std::string(".[]()*+?{}|^$\\").find(ch) != std::string::npos)
            out += '\\';
        out += ch;
    }
    return out;
}

// What load_level prints before it exits when level a's image cannot be loaded under either name.
const char NEITHER_LOADS[] = "^data/levels/a\\.png does not exist, trying BMP\n"
                             "data/levels/a\\.bmp does not exist, unable to load level\n$";

// Death-test statements send standard output to standard error, where the test can read it.
void stdout_to_stderr()
{
    fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

std::string map_lines(const std::string &name, int w, int h, int tw, int th)
{
    return "Map name: " + name + "\n Map width: " + std::to_string(w) + " Map height: " + std::to_string(h) +
           "\n Tile width: " + std::to_string(tw) + " Tile height: " + std::to_string(th) + "\n";
}

// Each test runs in its own game folder, with play state as the program starts it.
class LevelLoad : public testing::Test {
protected:
    fs::path game, levels, old_dir;

    void SetUp() override
    {
        use_threadsafe_death_tests();
        game = scratch_game();
        levels = game / "data/levels";
        old_dir = fs::current_path();
        fs::current_path(game);
        drop_grid();
        data = game_data{};
    }
    void TearDown() override
    {
        drop_grid();
        fs::current_path(old_dir);
    }

    // Loads level `level` and returns what it printed.
    std::string load(int level)
    {
        data.level = level;
        testing::internal::CaptureStdout();
        load_level();
        return testing::internal::GetCapturedStdout();
    }
};

// ---- pixel formats ----

struct format_case {
    const char *name;
    const char *file;                       // written as data/levels/<file>
    std::function<SDL_Surface *()> image;   // the 3x3 level in some pixel format
    std::function<void(SDL_Surface *, const fs::path &)> save;
    int loaded_bits;                        // bits per pixel of the image as loaded
};

SDL_Surface *all_kinds_in(int bits)
{
    return grid_surface(all_kinds, bits);
}

// With an alpha channel, the tile of no kind is a white pixel at half opacity.
SDL_Surface *half_transparent_white()
{
    SDL_Surface *surface = grid_surface(all_kinds, 32);
    set_pixel(surface, 1, 2, SDL_MapRGBA(surface->format, 255, 255, 255, 128));
    return surface;
}

// The pixels of the level in a 32-bit format with the given colour masks, as a BMP may give them (SDL
// 1.2 over SDL2 cannot make a surface with such masks, so the surface only holds the values). A key
// colour's component is scaled to the width of its mask, so white is all ones.
SDL_Surface *all_kinds_with_masks(colour_masks masks)
{
    SDL_Surface *surface = SDL_CreateRGBSurface(0, 3, 3, 32, 0, 0, 0, 0);
    auto component = [](int value, Uint32 mask) {
        int shift = 0;
        while (!(mask >> shift & 1))
            shift++;
        return (Uint32)((value * (Uint64)(mask >> shift) + 127) / 255) << shift;
    };
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            tile_kind colour = {'?', "grey", 128, 128, 128, 0, 0, 0};
            for (const tile_kind &kind : kinds)
                if (kind.symbol == all_kinds[r][c])
                    colour = kind;
            set_pixel(surface, c, r,
                      component(colour.r, masks.r) | component(colour.g, masks.g) | component(colour.b, masks.b));
        }
    }
    return surface;
}

void sdl_save_bmp(SDL_Surface *surface, const fs::path &path)
{
    save_bmp(surface, path);
}

const colour_masks ten_bits = {0x3ff00000, 0x000ffc00, 0x000003ff}, unusual = {0xff000000, 0x00000ff0, 0x00ff0000};

const format_case format_cases[] = {
    {"png_paletted", "a.png", [] { return all_kinds_in(8); }, save_png, 8},
    {"png_rgb", "a.png", [] { return all_kinds_in(24); }, save_png, 24},
    {"png_rgba_half_transparent_white", "a.png", half_transparent_white, save_png, 32},
    {"bmp_16_bits_565", "a.bmp", [] { return all_kinds_in(16); }, write_bmp, 16},
    {"bmp_paletted_8_entries", "a.bmp", [] { return all_kinds_in(8); }, write_bmp, 8},
    // Masks SDL2 has no pixel format for.
    {"bmp_32_bits_10_bit_components", "a.bmp", [] { return all_kinds_with_masks(ten_bits); },
     [](SDL_Surface *s, const fs::path &p) { write_bmp_with_masks(s, p, ten_bits); }, 32},
    {"bmp_32_bits_unusual_masks", "a.bmp", [] { return all_kinds_with_masks(unusual); },
     [](SDL_Surface *s, const fs::path &p) { write_bmp_with_masks(s, p, unusual); }, 32},
    {"bmp_24_bits_saved_by_sdl", "a.bmp", [] { return all_kinds_in(24); }, sdl_save_bmp, 24},
    {"bmp_saved_by_sdl_paletted", "a.bmp", [] { return all_kinds_in(8); }, sdl_save_bmp, 8},
};

class PixelFormat : public LevelLoad, public testing::WithParamInterface<format_case> {};

TEST_P(PixelFormat, KindsSizeAndGeometry)
{
    const format_case &c = GetParam();
    SDL_Surface *image = c.image();
    c.save(image, levels / c.file);
    SDL_FreeSurface(image);
    write_list(game, {"a"});

    load(0);
    ASSERT_NE(data.map, nullptr);
    EXPECT_EQ(data.map->format->BitsPerPixel, c.loaded_bits);
    EXPECT_EQ(data.map_w, 3);
    EXPECT_EQ(data.map_h, 3);
    EXPECT_EQ(data.tile_w, 106);
    EXPECT_EQ(data.tile_h, 80);
    EXPECT_EQ(data.jump_speed, 110);
    for (int r = 0; r < 3; r++)
        for (int col = 0; col < 3; col++)
            EXPECT_EQ(tile_kind_of(get_pixel(data.map, col, r)), all_kinds_expected[r][col])
                << "tile (" << col << ", " << r << ")";
    if (data.map->format->Amask) {
        // The fixture really holds white at half opacity, and only alpha keeps it from being a wall.
        Uint8 red, green, blue, alpha;
        SDL_GetRGBA(get_pixel(data.map, 1, 2), data.map->format, &red, &green, &blue, &alpha);
        EXPECT_EQ(std::vector<int>({red, green, blue, alpha}), std::vector<int>({255, 255, 255, 128}));
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, PixelFormat, testing::ValuesIn(format_cases),
                         [](const testing::TestParamInfo<format_case> &info) { return std::string(info.param.name); });

// ---- palettes that lack key colours ----

struct palette_case {
    const char *name;
    std::vector<SDL_Color> palette;
    std::vector<int> expected_kinds; // of the pixels 0, 1, 2, ... holding palette indices 0, 1, 2, ...
};

// Each kind takes the nearest entry the file has; where two kinds share an entry, the first in
// the matching order decides. The entries past the file's own palette must not take part, or the
// result would depend on how the runtime fills them.
const palette_case palette_cases[] = {
    // White is nearest to the light blue that stands for blue: those tiles are walls.
    {"no_white", {{0, 0, 0, 0}, {64, 64, 255, 0}, {255, 0, 0, 0}}, {KIND_EMPTY, KIND_WALL, KIND_HAZARD}},
    // Black is nearest to the dark red that stands for red: those tiles are empty.
    {"no_black", {{255, 255, 255, 0}, {0, 0, 255, 0}, {96, 0, 0, 0}}, {KIND_WALL, KIND_PICKUP, KIND_EMPTY}},
    // Orange is nearest to yellow, which is tested first: those tiles give the shield.
    {"no_orange",
     {{0, 0, 0, 0}, {255, 255, 255, 0}, {255, 0, 0, 0}, {0, 0, 255, 0}, {0, 255, 0, 0}, {255, 255, 0, 0}},
     {KIND_EMPTY, KIND_WALL, KIND_HAZARD, KIND_PICKUP, KIND_FLIP, KIND_SHIELD}},
};

struct palette_file {
    const char *name; // written as data/levels/<name>
    std::function<void(SDL_Surface *, const fs::path &)> save;
};

class ShortPalette : public LevelLoad,
                     public testing::WithParamInterface<std::tuple<palette_case, palette_file>> {};

TEST_P(ShortPalette, KindsTakeTheNearestEntryOfTheFile)
{
    const auto &[c, file] = GetParam();
    std::vector<int> indices;
    for (size_t i = 0; i < c.palette.size(); i++)
        indices.push_back((int)i);
    SDL_Surface *image = palette_row(c.palette, indices);
    file.save(image, levels / file.name);
    SDL_FreeSurface(image);
    write_list(game, {"a"});

    load(0);
    ASSERT_EQ(data.map->format->BitsPerPixel, 8);
    for (size_t x = 0; x < indices.size(); x++)
        EXPECT_EQ(tile_kind_of(get_pixel(data.map, (int)x, 0)), c.expected_kinds[x]) << "palette entry " << x;
}

const palette_file palette_files[] = {{"a.png", save_png}, {"a.bmp", write_bmp}};

INSTANTIATE_TEST_SUITE_P(Levels, ShortPalette,
                         testing::Combine(testing::ValuesIn(palette_cases), testing::ValuesIn(palette_files)),
                         [](const auto &info) {
                             std::string file = std::get<1>(info.param).name;
                             return std::string(std::get<0>(info.param).name) + "_" + file.substr(2);
                         });

// ---- grid geometry ----

struct geometry_case {
    int w, h, tile_w, tile_h, jump_speed;
};

class Geometry : public LevelLoad, public testing::WithParamInterface<geometry_case> {};

TEST_P(Geometry, TileSizeJumpSpeedAndDiagnostics)
{
    const geometry_case &c = GetParam();
    write_level(game, "g", std::vector<std::string>(c.h, std::string(c.w, '.')));
    write_list(game, {"g"});
    std::string out = load(0);
    EXPECT_EQ(data.map_w, c.w);
    EXPECT_EQ(data.map_h, c.h);
    EXPECT_EQ(data.tile_w, c.tile_w);
    EXPECT_EQ(data.tile_h, c.tile_h);
    EXPECT_EQ(data.jump_speed, c.jump_speed);
    EXPECT_EQ(out, map_lines("g", c.w, c.h, c.tile_w, c.tile_h));
}

INSTANTIATE_TEST_SUITE_P(Levels, Geometry,
                         testing::Values(geometry_case{20, 15, 16, 16, 22}, geometry_case{40, 30, 8, 8, 11},
                                         geometry_case{32, 24, 10, 10, 13}, geometry_case{16, 12, 20, 20, 27},
                                         geometry_case{10, 10, 32, 24, 33}, geometry_case{21, 16, 15, 15, 20},
                                         geometry_case{320, 240, 1, 1, 1}, geometry_case{1, 20, 320, 12, 16}),
                         [](const auto &info) {
                             return std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
                         });

TEST_F(LevelLoad, DiagnosticLinesOfLevelX)
{
    write_level(game, "x", std::vector<std::string>(15, std::string(20, '#')));
    write_list(game, {"x"});
    EXPECT_EQ(load(0), "Map name: x\n Map width: 20 Map height: 15\n Tile width: 16 Tile height: 16\n");
}

// ---- reading the level list ----

const std::string longest_name(LEVEL_NAME_MAX, 'n');

struct list_case {
    const char *name;
    std::string list;
    int level, maxlevel;                   // before
    int level_after, maxlevel_after;       // after load_level
    std::string levelname;                 // from both operations
    int quit;                              // set by load_level_name
};

const list_case list_cases[] = {
    {"first", "a\nb\nc\n", 0, 4, 0, 4, "a", 0},
    {"last", "a\nb\nc\n", 2, 4, 2, 4, "c", 0},
    {"one_past_the_end", "a\nb\nc\n", 3, 3, 2, 2, "c", 1},
    // Further past counts as the last level too (levels removed since the progress was saved).
    {"far_past_the_end", "a\nb\nc\n", 6, 6, 2, 2, "c", 1},
    {"far_past_the_end_above_maxlevel", "a\nb\nc\n", 6, 1, 2, 0, "c", 1},
    {"one_line_past_the_end", "a\n", 1, 1, 0, 0, "a", 1},
    {"cr_lf", "a\r\nb\r\nc\r\n", 1, 2, 1, 2, "b", 0},
    {"cr_lf_past_the_end", "a\r\nb\r\nc\r\n", 3, 3, 2, 2, "c", 1},
    {"no_last_line_break", "a\nb\nc", 2, 2, 2, 2, "c", 0},
    {"no_last_line_break_past_the_end", "a\nb\nc", 3, 3, 2, 2, "c", 1},
    {"longest_name", "a\n" + longest_name + "\n", 1, 1, 1, 1, longest_name, 0},
    {"negative_level", "a\nb\nc\n", -3, 0, 0, 0, "a", 0},
};

class ListReading : public LevelLoad, public testing::WithParamInterface<list_case> {
protected:
    void SetUp() override
    {
        LevelLoad::SetUp();
        // Widths tell the images apart.
        write_level(game, "a", {"."});
        write_level(game, "b", {".."});
        write_level(game, "c", {"..."});
        write_level(game, longest_name, {"...."});
    }
};

TEST_P(ListReading, LoadLevel)
{
    const list_case &c = GetParam();
    write_text(levels / "level-list", c.list);
    data.maxlevel = c.maxlevel;
    std::string out = load(c.level);
    EXPECT_EQ(data.level, c.level_after);
    EXPECT_EQ(data.maxlevel, c.maxlevel_after);
    EXPECT_EQ(std::string(data.levelname), c.levelname);
    int width = c.levelname == longest_name ? 4 : c.levelname[0] - 'a' + 1;
    EXPECT_EQ(out, map_lines(c.levelname, width, 1, SCREEN_W / width, SCREEN_H));
}

TEST_P(ListReading, LoadLevelName)
{
    const list_case &c = GetParam();
    write_text(levels / "level-list", c.list);
    data.level = c.level;
    data.maxlevel = c.maxlevel;
    data.white = 0xdead;
    load_level_name();
    EXPECT_EQ(std::string(data.levelname), c.levelname);
    EXPECT_EQ(data.quit, c.quit);
    EXPECT_EQ(data.level, c.level);
    EXPECT_EQ(data.maxlevel, c.maxlevel);
    EXPECT_EQ(data.map, nullptr);
    EXPECT_EQ(data.white, 0xdeadu);
}

INSTANTIATE_TEST_SUITE_P(Levels, ListReading, testing::ValuesIn(list_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- lists that end the program ----

struct refused_list_case {
    const char *name;
    std::optional<std::string> list; // none: there is no list
    int level;
    std::string message;             // the whole line printed
};

std::string bad_name(int line)
{
    return "data/levels/level-list:" + std::to_string(line) +
           ": a level name is 1 to 33 characters, without '/' and not starting with '.'";
}

const refused_list_case refused_list_cases[] = {
    {"missing", std::nullopt, 0, "No level list"},
    {"empty", "", 0, "data/levels/level-list: the level list is empty"},
    {"empty_past_the_end", "", 5, "data/levels/level-list: the level list is empty"},
    {"overlong_line", "a\n" + std::string(60, 'x') + "\nc\n", 2, bad_name(2)},
    {"one_over_the_longest", "a\n" + longest_name + "n\n", 1, bad_name(2)},
    {"slash", "a\nsub/b\n", 1, bad_name(2)},
    {"leading_dot", "../a\n", 0, bad_name(1)},
    {"hidden", ".a\n", 0, bad_name(1)},
    {"empty_line", "a\n\nc\n", 2, bad_name(2)},
    {"empty_cr_lf_line", "a\r\n\r\nc\r\n", 2, bad_name(2)},
};

class RefusedList : public LevelLoad, public testing::WithParamInterface<refused_list_case> {
protected:
    void SetUp() override
    {
        LevelLoad::SetUp();
        const refused_list_case &c = GetParam();
        write_level(game, "a", {"."});
        write_level(game, "c", {"."});
        if (c.list)
            write_text(levels / "level-list", *c.list);
        data.level = c.level;
    }
};

TEST_P(RefusedList, LoadLevelExits)
{
    EXPECT_EXIT((stdout_to_stderr(), load_level()), testing::ExitedWithCode(1),
                "^" + literal(GetParam().message) + "\n$");
}

TEST_P(RefusedList, LoadLevelNameExits)
{
    EXPECT_EXIT((stdout_to_stderr(), load_level_name()), testing::ExitedWithCode(1),
                "^" + literal(GetParam().message) + "\n$");
}

INSTANTIATE_TEST_SUITE_P(Levels, RefusedList, testing::ValuesIn(refused_list_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- PNG first, BMP second ----

// What stands in data/levels/a.png when the BMP has to be used.
struct png_stand_in {
    const char *name;
    std::function<void(const fs::path &)> write; // does nothing: no PNG at all
};

// The bytes of a real 3x3 level file, saved by `save`.
std::string level_bytes(void (*save)(SDL_Surface *, const fs::path &))
{
    fs::path path = scratch_dir() / "whole";
    SDL_Surface *image = grid_surface(all_kinds, 8);
    save(image, path);
    SDL_FreeSurface(image);
    return read_text(path);
}

// A real 3x3 PNG, cut or damaged.
std::string level_png_bytes()
{
    return level_bytes(save_png);
}

const png_stand_in png_stand_ins[] = {
    {"absent", [](const fs::path &) {}},
    {"not_a_png", [](const fs::path &p) { write_text(p, "this is no image\n"); }},
    {"empty_file", [](const fs::path &p) { write_text(p, ""); }},
    {"cut_short", [](const fs::path &p) { write_text(p, level_png_bytes().substr(0, 40)); }},
    {"chunk_longer_than_the_file",
     [](const fs::path &p) {
         std::string png = level_png_bytes();
         png[33] = 0x7f; // the length of the chunk after IHDR
         write_text(p, png);
     }},
    {"a_directory", [](const fs::path &p) { fs::create_directory(p); }},
};

class BmpFallback : public LevelLoad, public testing::WithParamInterface<png_stand_in> {};

TEST_P(BmpFallback, LoadsTheBmpAfterOneLine)
{
    GetParam().write(levels / "a.png");
    SDL_Surface *image = grid_surface(all_kinds, 16);
    write_bmp(image, levels / "a.bmp");
    SDL_FreeSurface(image);
    write_list(game, {"a"});

    std::string out = load(0);
    EXPECT_EQ(out, "data/levels/a.png does not exist, trying BMP\n" + map_lines("a", 3, 3, 106, 80));
    ASSERT_NE(data.map, nullptr);
    EXPECT_EQ(data.map->format->BitsPerPixel, 16); // the BMP's, not the PNG's
    EXPECT_EQ(tile_kind_of(get_pixel(data.map, 2, 1)), KIND_SHIELD);
}

TEST_P(BmpFallback, NeitherLoads)
{
    GetParam().write(levels / "a.png");
    write_text(levels / "a.bmp", "BM but no bitmap");
    write_list(game, {"a"});
    EXPECT_EXIT((stdout_to_stderr(), load_level()), testing::ExitedWithCode(1),
                NEITHER_LOADS);
}

INSTANTIATE_TEST_SUITE_P(Levels, BmpFallback, testing::ValuesIn(png_stand_ins),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LevelLoad, NoImageAtAll)
{
    write_list(game, {"a"});
    EXPECT_EXIT((stdout_to_stderr(), load_level()), testing::ExitedWithCode(1),
                NEITHER_LOADS);
}

// A BMP of w x h pixels with the given depth field and pixel bytes of 0xff, no palette.
std::string plain_bmp(Uint32 w, Uint32 h, Uint32 depth, Uint32 pixel_bytes)
{
    std::string bmp = "BM";
    put_le(bmp, 14 + 40 + pixel_bytes, 4);
    put_le(bmp, 0, 4);
    put_le(bmp, 14 + 40, 4);
    for (Uint32 field : {40u, w, h})
        put_le(bmp, field, 4);
    put_le(bmp, 1, 2);
    put_le(bmp, depth, 2);
    for (Uint32 field : {0u, pixel_bytes, 2835u, 2835u, 0u, 0u})
        put_le(bmp, field, 4);
    return bmp + std::string(pixel_bytes, '\xff');
}

// Classic SDL loads a BMP of 64 bits per pixel as it is, but a pixel value has room for 4 bytes.
// A depth field that does not fit a byte (0x1801) gives a surface of 1 bit per pixel, whose rows
// hold an eighth of the bytes a tile lookup reads (found by fuzzing).
TEST_F(LevelLoad, BmpDepthsThatCannotBeALevel)
{
    const struct {
        Uint32 w, h, depth, pixel_bytes;
    } cases[] = {{1, 1, 64, 8}, {64, 2, 0x1801, 128}};
    for (const auto &c : cases) {
        SCOPED_TRACE("depth " + std::to_string(c.depth));
        write_text(levels / "a.bmp", plain_bmp(c.w, c.h, c.depth, c.pixel_bytes));
        write_list(game, {"a"});
        EXPECT_EXIT((stdout_to_stderr(), load_level()), testing::ExitedWithCode(1), NEITHER_LOADS);
    }
}

// ---- images of other formats ----

// Only the PNG and BMP decoders ever see a level file, chosen by its name: other formats, which the
// image library would recognise by their content, are files that cannot be loaded. The first two
// once crashed inside their decoders.
std::string wide_gif()
{
    std::string gif = "GIF89a";
    put_le(gif, 16384, 2); // the screen's width
    put_le(gif, 1, 2);
    gif += std::string("\x80\0\0", 3) + std::string("\0\0\0\xff\xff\xff", 6); // two colours
    gif += ",";
    for (Uint32 field : {0u, 0u, 16384u, 1u})
        put_le(gif, field, 2);
    gif += std::string("\0\x02\x02\x4c\x01\0;", 7);
    return gif;
}

std::string cut_xpm()
{
    return std::string("/* XPM */\nstatic char*x[]={\n\"8 8 2 1\",").substr(0, 36);
}

struct other_format_case {
    const char *name;
    std::function<std::string()> png, bmp; // the bytes under each name
    size_t png_size;                       // 0: not checked
};

const other_format_case other_format_cases[] = {
    {"gif_16384_wide", wide_gif, wide_gif, 35},
    {"xpm_cut_short", cut_xpm, cut_xpm, 36},
    {"pnm", [] { return std::string("P6\n1 1\n255\n\xff\xff\xff"); }, [] { return std::string("P3\n1 1\n1\n1 1 1\n"); }, 0},
    {"each_under_the_other_name", [] { return level_bytes(write_bmp); }, level_png_bytes, 0},
};

class OtherFormat : public LevelLoad, public testing::WithParamInterface<other_format_case> {};

TEST_P(OtherFormat, IsAFileThatCannotBeLoaded)
{
    const other_format_case &c = GetParam();
    if (c.png_size) {
        ASSERT_EQ(c.png().size(), c.png_size);
    }
    write_text(levels / "a.png", c.png());
    write_text(levels / "a.bmp", c.bmp());
    write_list(game, {"a"});
    EXPECT_EXIT((stdout_to_stderr(), load_level()), testing::ExitedWithCode(1),
                NEITHER_LOADS);
}

INSTANTIATE_TEST_SUITE_P(Levels, OtherFormat, testing::ValuesIn(other_format_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- images larger than the screen ----

struct large_case {
    const char *name;
    int w, h;
    const char *file;
    std::function<void(SDL_Surface *, const fs::path &)> save;
    std::string message;
};

const large_case large_cases[] = {
    {"png_too_wide", 321, 1, "a.png", save_png,
     "data/levels/a.png is 321x1 pixels, larger than the 320x240 screen: a level has at most one tile per pixel"},
    {"png_too_high", 1, 241, "a.png", save_png, "data/levels/a.png is 1x241 pixels"},
    {"bmp_too_wide", 321, 1, "a.bmp", write_bmp, "data/levels/a.bmp is 321x1 pixels"},
    {"bmp_too_high", 2, 241, "a.bmp", write_bmp, "data/levels/a.bmp is 2x241 pixels"},
};

class TooLarge : public LevelLoad, public testing::WithParamInterface<large_case> {};

TEST_P(TooLarge, EndsWithAClearMessage)
{
    const large_case &c = GetParam();
    SDL_Surface *image = grid_surface(std::vector<std::string>(c.h, std::string(c.w, '#')), 8);
    c.save(image, levels / c.file);
    SDL_FreeSurface(image);
    write_list(game, {"a"});
    EXPECT_EXIT((stdout_to_stderr(), load_level()), testing::ExitedWithCode(1),
                "(^|\n)" + literal(c.message) + "[^\n]*\n$");
}

INSTANTIATE_TEST_SUITE_P(Levels, TooLarge, testing::ValuesIn(large_cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
