// grid_test.cpp -- raw pixel access, pixel/tile conversion and draw_map on the real screen surface
#include "kinds.h"
#include "level.h"
#include "shell.h"
#include "support.h"
#include <cstring>
#include <gtest/gtest.h>
#include <ostream>

namespace {

// ---- get_pixel and set_pixel ----

struct pixel_case {
    int bits;
    Uint32 value; // what the bytes 11 22 33 44 (as many as a pixel has) read as
};

SDL_Surface *blank_surface(int bits, int w, int h)
{
    Uint32 rmask = 0, gmask = 0, bmask = 0;
    if (bits == 16)
        rmask = 0xf800, gmask = 0x07e0, bmask = 0x001f;
    else if (bits > 16)
        rmask = 0xff0000, gmask = 0x00ff00, bmask = 0x0000ff;
    return SDL_CreateRGBSurface(0, w, h, bits, rmask, gmask, bmask, 0);
}

class PixelAccess : public testing::TestWithParam<pixel_case> {
protected:
    // 3x2 pixels: a 24-bit row of 9 bytes has 3 bytes of padding, so the pitch is not w * bytes.
    SDL_Surface *surface = nullptr;
    int bpp = 0;
    void SetUp() override
    {
        surface = blank_surface(GetParam().bits, 3, 2);
        bpp = surface->format->BytesPerPixel;
    }
    void TearDown() override { SDL_FreeSurface(surface); }
    Uint8 *byte_at(int x, int y) { return (Uint8 *)surface->pixels + y * surface->pitch + x * bpp; }
};

TEST_P(PixelAccess, GetReadsBytesFirstLeastSignificantAndZeroOutside)
{
    memset(surface->pixels, 0xff, (size_t)surface->pitch * surface->h);
    const Uint8 bytes[4] = {0x11, 0x22, 0x33, 0x44};
    memcpy(byte_at(2, 1), bytes, bpp);
    EXPECT_EQ(get_pixel(surface, 2, 1), GetParam().value); // the last pixel
    EXPECT_EQ(get_pixel(surface, 1, 1), 0xffffffffu >> (32 - 8 * bpp));
    EXPECT_EQ(get_pixel(surface, -1, 0), 0u);
    EXPECT_EQ(get_pixel(surface, 0, -1), 0u);
    EXPECT_EQ(get_pixel(surface, 3, 0), 0u);
    EXPECT_EQ(get_pixel(surface, 0, 2), 0u);
}

TEST_P(PixelAccess, SetWritesOnlyThePixelsBytes)
{
    memset(surface->pixels, 0xee, (size_t)surface->pitch * surface->h);
    Uint32 above = bpp == 4 ? 0 : 0xaaaaaaaau << (8 * bpp); // bytes the pixel does not have
    set_pixel(surface, 1, 1, GetParam().value | above);
    const Uint8 bytes[4] = {0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(memcmp(byte_at(1, 1), bytes, bpp), 0);
    EXPECT_EQ(byte_at(1, 1)[-1], 0xee);  // the pixel before
    EXPECT_EQ(byte_at(1, 1)[bpp], 0xee); // the pixel after
    EXPECT_EQ(byte_at(1, 0)[0], 0xee);   // the row above
    EXPECT_EQ(get_pixel(surface, 1, 1), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Grid, PixelAccess,
                         testing::Values(pixel_case{8, 0x11}, pixel_case{16, 0x2211}, pixel_case{24, 0x332211},
                                         pixel_case{32, 0x44332211}),
                         [](const auto &info) { return std::to_string(info.param.bits) + "_bits"; });

// SDL's own idea of a pixel value: what SDL_FillRect writes, get_pixel reads back.
TEST(Grid, GetPixelReadsWhatSdlFills)
{
    for (int bits : {8, 16, 24, 32}) {
        SDL_Surface *surface = blank_surface(bits, 3, 2);
        Uint32 value = bits == 8 ? 0x5a : bits == 16 ? 0xa55a : 0xc3a55a;
        SDL_Rect last = {2, 1, 1, 1};
        SDL_FillRect(surface, &last, value);
        EXPECT_EQ(get_pixel(surface, 2, 1), value) << bits << " bits";
        EXPECT_EQ(get_pixel(surface, 1, 1), 0u) << bits << " bits";
        SDL_FreeSurface(surface);
    }
}

// ---- find_tile and tile_to_coord ----

struct tile_case {
    int tile_w, tile_h;
    bool to_coord; // tile_to_coord, else find_tile
    int arg, axis, expected;
};

std::ostream &operator<<(std::ostream &out, const tile_case &c)
{
    return out << (c.to_coord ? "tile_to_coord(" : "find_tile(") << c.arg << ", " << c.axis << ") with tiles "
               << c.tile_w << "x" << c.tile_h << " = " << c.expected;
}

class TileMath : public testing::TestWithParam<tile_case> {};

TEST_P(TileMath, Result)
{
    const tile_case &c = GetParam();
    data.tile_w = c.tile_w;
    data.tile_h = c.tile_h;
    EXPECT_EQ(c.to_coord ? tile_to_coord(c.arg, c.axis) : find_tile(c.arg, c.axis), c.expected);
}

// Power-of-two sizes round toward minus infinity, the others toward zero.
INSTANTIATE_TEST_SUITE_P(Grid, TileMath,
                         testing::Values(tile_case{16, 16, false, 15, 1, 0}, tile_case{16, 16, false, 16, 1, 1},
                                         tile_case{16, 16, false, -1, 1, -1}, tile_case{16, 16, false, -16, 1, -1},
                                         tile_case{16, 16, false, -17, 1, -2}, tile_case{16, 16, false, -3, 2, -1},
                                         tile_case{10, 10, false, -1, 1, 0}, tile_case{10, 10, false, -3, 1, 0},
                                         tile_case{10, 10, false, -9, 1, 0}, tile_case{10, 10, false, -10, 1, -1},
                                         tile_case{10, 10, false, -16, 1, -1}, tile_case{10, 10, false, 19, 1, 1},
                                         tile_case{10, 12, false, 25, 2, 2}, tile_case{10, 12, false, -1, 2, 0},
                                         tile_case{10, 12, false, -13, 2, -1}, tile_case{10, 12, false, 23, 2, 1},
                                         // every axis code but 1 is the vertical axis
                                         tile_case{16, 10, false, -1, 0, 0}, tile_case{16, 10, false, -1, 3, 0},
                                         tile_case{10, 16, false, -1, 7, -1}, tile_case{1, 1, false, -1, 1, -1},
                                         tile_case{2, 2, false, -1, 1, -1}, tile_case{4, 4, false, -5, 2, -2},
                                         tile_case{8, 8, false, -1, 2, -1}, tile_case{32, 24, false, -1, 1, -1},
                                         tile_case{32, 24, false, -1, 2, 0}, tile_case{15, 15, false, -14, 1, 0},
                                         tile_case{16, 16, true, -1, 2, -16}, tile_case{10, 10, true, 3, 1, 30},
                                         tile_case{10, 10, true, -2, 1, -20}, tile_case{32, 24, true, -1, 1, -32},
                                         tile_case{32, 24, true, 5, 2, 120}, tile_case{16, 12, true, 3, 0, 36},
                                         tile_case{20, 20, true, 0, 1, 0}, tile_case{8, 8, true, -3, 2, -24}));

// ---- draw_map ----

struct rgb {
    int r, g, b;
    bool operator==(const rgb &) const = default;
};

std::ostream &operator<<(std::ostream &out, const rgb &c)
{
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

rgb screen_rgb(int x, int y)
{
    Uint8 r, g, b;
    SDL_GetRGB(get_pixel(screen, x, y), screen->format, &r, &g, &b);
    return {r, g, b};
}

// A colour as the 16-bit screen holds it.
rgb on_screen(int r, int g, int b)
{
    Uint8 sr, sg, sb;
    SDL_GetRGB(SDL_MapRGB(screen->format, (Uint8)r, (Uint8)g, (Uint8)b), screen->format, &sr, &sg, &sb);
    return {sr, sg, sb};
}

rgb fill_of(int kind)
{
    return on_screen(kinds[kind].fr, kinds[kind].fg, kinds[kind].fb);
}

// What was on the screen before draw_map: only draw_map can change it.
const rgb before = {40, 80, 120};

class DrawMap : public testing::Test {
protected:
    void SetUp() override
    {
        SDL_Rect all = {0, 0, SCREEN_W, SCREEN_H};
        FillScreen(&all, before.r, before.g, before.b);
    }
    void TearDown() override { drop_grid(); }

    // The corners of tile (c, r) on the screen.
    void expect_tile(int c, int r, rgb colour)
    {
        int x = c * data.tile_w, y = r * data.tile_h, x2 = x + data.tile_w - 1, y2 = y + data.tile_h - 1;
        EXPECT_EQ(screen_rgb(x, y), colour) << "tile (" << c << ", " << r << ") top left";
        EXPECT_EQ(screen_rgb(x2, y2), colour) << "tile (" << c << ", " << r << ") bottom right";
    }
};

class DrawMapFormats : public DrawMap, public testing::WithParamInterface<int> {};

TEST_P(DrawMapFormats, FillsEachKindInItsColourAndLeavesOthers)
{
    const std::vector<std::string> rows = {".#x", "o~S", "B?o"};
    const int expected[3][3] = {
        {KIND_EMPTY, KIND_WALL, KIND_HAZARD},
        {KIND_PICKUP, KIND_FLIP, KIND_SHIELD},
        {KIND_BOOST, -1, KIND_PICKUP},
    };
    use_grid(rows, GetParam());
    data.pickups_left = 7;
    draw_map();
    EXPECT_EQ(data.pickups_left, 2);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            expect_tile(c, r, expected[r][c] < 0 ? on_screen(before.r, before.g, before.b) : fill_of(expected[r][c]));
    // Two fill colours differ from their key colours.
    EXPECT_EQ(screen_rgb(0, 80), on_screen(125, 125, 255));
    EXPECT_EQ(screen_rgb(0, 160), on_screen(255, 150, 100));
}

INSTANTIATE_TEST_SUITE_P(Grid, DrawMapFormats, testing::Values(8, 16, 24, 32),
                         [](const auto &info) { return std::to_string(info.param) + "_bits"; });

struct strip_case {
    int w, h;
    int covered_w, covered_h; // screen pixels the grid covers from the top left
};

class DrawMapStrip : public DrawMap, public testing::WithParamInterface<strip_case> {};

TEST_P(DrawMapStrip, UncoveredStripKeepsItsPixels)
{
    const strip_case &c = GetParam();
    use_grid(std::vector<std::string>(c.h, std::string(c.w, '#')), 16);
    draw_map();
    int wrong = 0;
    for (int y = 0; y < SCREEN_H; y++) {
        for (int x = 0; x < SCREEN_W; x++) {
            bool covered = x < c.covered_w && y < c.covered_h;
            rgb want = covered ? fill_of(KIND_WALL) : on_screen(before.r, before.g, before.b);
            if (screen_rgb(x, y) != want && wrong++ < 5)
                ADD_FAILURE() << "(" << x << ", " << y << ") is " << screen_rgb(x, y) << ", not " << want;
        }
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Grid, DrawMapStrip,
                         testing::Values(strip_case{21, 16, 315, 240}, strip_case{30, 20, 300, 240},
                                         strip_case{20, 17, 320, 238}, strip_case{20, 15, 320, 240}),
                         [](const auto &info) {
                             return std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
                         });

TEST_F(DrawMap, CountsThePickupsOfEveryCallAfresh)
{
    use_grid({"o.o", "#o#"});
    data.pickups_left = 9;
    draw_map();
    EXPECT_EQ(data.pickups_left, 3);
    set_pixel(data.map, 1, 1, data.black); // collected
    draw_map();
    EXPECT_EQ(data.pickups_left, 2);
    expect_tile(1, 1, fill_of(KIND_EMPTY));

    use_grid({"...", "#x#"});
    data.pickups_left = 9;
    draw_map();
    EXPECT_EQ(data.pickups_left, 0);
}

// A paletted level whose palette lacks a key colour: that kind takes the nearest entry, whose
// tiles then equal two kind values and act as the first of them in the matching order.
struct shared_entry_case {
    const char *name;
    std::vector<SDL_Color> palette;
    Uint32 game_data::*first, game_data::*second; // the two kind values on one entry
    std::vector<int> kinds;                       // of palette entries 0, 1, 2, ...
    int pickups;                                  // with one tile of every entry
};

const shared_entry_case shared_entry_cases[] = {
    // White takes the light blue entry; white is tested before blue, so those are walls.
    {"white_on_the_blue_entry", {{0, 0, 0, 0}, {64, 64, 255, 0}, {255, 0, 0, 0}},
     &game_data::white,
     &game_data::blue,
     {KIND_EMPTY, KIND_WALL, KIND_HAZARD}, 0},
    // Blue and green both take the teal entry; blue comes first, so those are pickups.
    {"green_on_the_blue_entry",
     {{0, 0, 0, 0}, {255, 255, 255, 0}, {255, 0, 0, 0}, {0, 160, 160, 0}},
     &game_data::blue,
     &game_data::green,
     {KIND_EMPTY, KIND_WALL, KIND_HAZARD, KIND_PICKUP},
     1},
    // Orange takes the yellow entry: shields, drawn yellow.
    {"orange_on_the_yellow_entry",
     {{0, 0, 0, 0}, {255, 255, 255, 0}, {255, 0, 0, 0}, {0, 0, 255, 0}, {0, 255, 0, 0}, {255, 255, 0, 0}},
     &game_data::yellow,
     &game_data::orange,
     {KIND_EMPTY, KIND_WALL, KIND_HAZARD, KIND_PICKUP, KIND_FLIP, KIND_SHIELD},
     1},
};

class DrawMapSharedEntry : public DrawMap, public testing::WithParamInterface<shared_entry_case> {};

TEST_P(DrawMapSharedEntry, FirstKindDecidesColourAndCount)
{
    const shared_entry_case &c = GetParam();
    int n = (int)c.palette.size();
    SDL_Surface *image = SDL_CreateRGBSurface(0, n, 1, 8, 0, 0, 0, 0);
    std::vector<SDL_Color> colours = c.palette;
    SDL_SetPalette(image, SDL_LOGPAL, colours.data(), 0, n);
    image->format->palette->ncolors = n;
    for (int x = 0; x < n; x++)
        set_pixel(image, x, 0, (Uint32)x);
    drop_grid();
    set_level_image(image);

    EXPECT_EQ(data.*c.first, data.*c.second);
    draw_map();
    EXPECT_EQ(data.pickups_left, c.pickups);
    for (int x = 0; x < n; x++) {
        EXPECT_EQ(tile_kind_of((Uint32)x), c.kinds[x]) << "palette entry " << x;
        expect_tile(x, 0, fill_of(c.kinds[x]));
    }
}

INSTANTIATE_TEST_SUITE_P(Grid, DrawMapSharedEntry, testing::ValuesIn(shared_entry_cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
