// drawmap_equiv_test.cpp -- draw_map leaves the very bytes that filling every tile of a kind leaves
#include "kinds.h"
#include "level.h"
#include "shell.h"
#include "support.h"
#include <gtest/gtest.h>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

// The plain way, kept here as the reference: one FillScreen per tile of a kind, column by column,
// the first kind in the matching order deciding. Returns the pickups it counted.
int draw_tile_by_tile()
{
    const Uint32 values[KIND_COUNT] = {data.black, data.white, data.red,   data.blue,
                                       data.green, data.yellow, data.orange};
    int pickups = 0;
    for (int c = 0; c < data.map_w; c++) {
        for (int r = 0; r < data.map_h; r++) {
            Uint32 value = get_pixel(data.map, c, r);
            int kind = 0;
            while (kind < KIND_COUNT && values[kind] != value)
                kind++;
            if (kind == KIND_COUNT)
                continue;
            if (kind == KIND_PICKUP)
                pickups++;
            SDL_Rect rect = {(Sint16)(c * data.tile_w), (Sint16)(r * data.tile_h), (Uint16)data.tile_w,
                             (Uint16)data.tile_h};
            FillScreen(&rect, kinds[kind].fr, kinds[kind].fg, kinds[kind].fb);
        }
    }
    return pickups;
}

std::vector<Uint8> screen_bytes()
{
    const Uint8 *pixels = (const Uint8 *)screen->pixels;
    return std::vector<Uint8>(pixels, pixels + screen->h * screen->pitch);
}

void set_screen_bytes(const std::vector<Uint8> &bytes)
{
    memcpy(screen->pixels, bytes.data(), bytes.size());
}

struct map_size {
    int w, h;
};

std::ostream &operator<<(std::ostream &out, const map_size &size)
{
    return out << size.w << "x" << size.h;
}

// Tile sizes of 1, 2, 3 and more pixels, grids that leave an uncovered strip at the right, the
// bottom or both, odd widths (pairs of one-pixel tiles with one left over), single rows and columns.
const map_size sizes[] = {{1, 1},     {2, 2},     {3, 3},     {20, 15},   {21, 16},  {30, 7},    {40, 30},
                          {64, 48},   {106, 80},  {160, 120}, {161, 121}, {213, 160}, {319, 239}, {320, 240},
                          {7, 240},   {320, 1},   {1, 240},   {320, 7},   {100, 240}, {240, 100}};

struct format_case {
    const char *name;
    int bits;
    bool shared; // two pairs of kinds share a value: a paletted level missing two key colours
};

std::ostream &operator<<(std::ostream &out, const format_case &format)
{
    return out << format.name;
}

const format_case formats[] = {
    {"8_bits", 8, false}, {"8_bits_shared", 8, true}, {"16_bits", 16, false},
    {"24_bits", 24, false}, {"32_bits_alpha", 32, false},
};

// A random level image: runs of random length (sometimes single tiles, sometimes long stretches)
// of kind values, values of no kind from a small pool, and now and then any value at all.
void use_random_map(const map_size &size, const format_case &format, std::mt19937 &random)
{
    use_grid(std::vector<std::string>(size.h, std::string(size.w, '.')), format.bits);
    if (format.shared) {
        data.blue = data.white;   // wall first: these are no pickups
        data.yellow = data.green; // flip first
    }
    const Uint32 kind_values[KIND_COUNT] = {data.black, data.white, data.red,   data.blue,
                                            data.green, data.yellow, data.orange};
    Uint32 all_bits = format.bits == 32 ? 0xffffffffu : (1u << format.bits) - 1;
    Uint32 others[4];
    for (Uint32 &other : others)
        other = random() & all_bits;
    int longest_run = std::vector<int>{1, 4, 40}[random() % 3];
    Uint32 value = 0;
    int left = 0;
    for (int r = 0; r < size.h; r++) {
        for (int c = 0; c < size.w; c++) {
            if (left-- <= 0) {
                int pick = (int)(random() % 10);
                value = pick < 7 ? kind_values[random() % KIND_COUNT] : pick < 9 ? others[random() % 4]
                                                                                 : random() & all_bits;
                left = (int)(random() % longest_run);
            }
            set_pixel(data.map, c, r, value);
        }
    }
}

// Draws the loaded map both ways over the same random screen; the two screens must be equal byte
// for byte and the counts equal.
void expect_same_as_tile_by_tile(std::mt19937 &random, const std::string &what)
{
    std::vector<Uint8> background = screen_bytes();
    for (Uint8 &byte : background)
        byte = (Uint8)random();

    set_screen_bytes(background);
    int reference_pickups = draw_tile_by_tile();
    std::vector<Uint8> reference = screen_bytes();

    set_screen_bytes(background);
    data.pickups_left = -1;
    draw_map();
    std::vector<Uint8> drawn = screen_bytes();

    EXPECT_EQ(data.pickups_left, reference_pickups) << what;
    size_t differ = 0;
    while (differ < drawn.size() && drawn[differ] == reference[differ])
        differ++;
    if (differ < drawn.size()) {
        int bpp = screen->format->BytesPerPixel;
        ADD_FAILURE() << what << ": first differing byte at screen (" << differ % screen->pitch / bpp << ", "
                      << differ / screen->pitch << ")";
    }
}

class DrawMapEquivalence : public testing::TestWithParam<std::tuple<map_size, format_case>> {
protected:
    void TearDown() override { drop_grid(); }
};

TEST_P(DrawMapEquivalence, SameBytesAndCountAsTileByTile)
{
    const auto &[size, format] = GetParam();
    std::mt19937 random(size.w * 1000 + size.h * 10 + format.bits + format.shared);
    for (int round = 0; round < 3; round++) {
        use_random_map(size, format, random);
        expect_same_as_tile_by_tile(random, "round " + std::to_string(round));
    }
}

INSTANTIATE_TEST_SUITE_P(Maps, DrawMapEquivalence, testing::Combine(testing::ValuesIn(sizes), testing::ValuesIn(formats)),
                         [](const auto &info) {
                             const map_size &size = std::get<0>(info.param);
                             return std::to_string(size.w) + "x" + std::to_string(size.h) + "_" +
                                    std::get<1>(info.param).name;
                         });

// What draw_map keeps from frame to frame must follow the map: a tile the frame changed, kind
// values that changed (another palette, as at the next level load), and a map flip.
class DrawMapAcrossFrames : public testing::TestWithParam<format_case> {
protected:
    void TearDown() override { drop_grid(); }
};

TEST_P(DrawMapAcrossFrames, FollowsChangesToTheMapAndTheKindValues)
{
    std::mt19937 random(7);
    use_random_map({320, 240}, GetParam(), random);
    expect_same_as_tile_by_tile(random, "first frame");
    set_pixel(data.map, 0, 0, data.blue); // a pickup more
    set_pixel(data.map, 319, 239, data.yellow);
    expect_same_as_tile_by_tile(random, "two tiles changed");
    flip_map();
    expect_same_as_tile_by_tile(random, "flipped");
    data.white = data.black;
    data.orange = data.blue;
    expect_same_as_tile_by_tile(random, "walls now empty, boosts pickups");
}

INSTANTIATE_TEST_SUITE_P(Maps, DrawMapAcrossFrames, testing::ValuesIn(formats),
                         [](const auto &info) { return std::string(info.param.name); });

// Screens other than the game's whole 16-bit display: a clipping rectangle, and 32 bits per pixel.
struct screen_case {
    const char *name;
    int bits;
    SDL_Rect clip;
};

std::ostream &operator<<(std::ostream &out, const screen_case &c)
{
    return out << c.name;
}

const screen_case screens[] = {
    {"16_bits_clipped", 16, {5, 3, 300, 200}},
    {"32_bits", 32, {0, 0, SCREEN_W, SCREEN_H}},
};

class DrawMapOtherScreens : public testing::TestWithParam<screen_case> {
protected:
    SDL_Surface *game_screen = nullptr;
    SDL_Surface *own = nullptr;
    void SetUp() override
    {
        game_screen = screen;
        const screen_case &c = GetParam();
        if (c.bits != 16) {
            own = SDL_CreateRGBSurface(0, SCREEN_W, SCREEN_H, c.bits, 0xff0000, 0x00ff00, 0x0000ff, 0);
            SetScreen(own);
        }
        SDL_Rect clip = c.clip;
        SDL_SetClipRect(screen, &clip);
    }
    void TearDown() override
    {
        SDL_SetClipRect(screen, NULL);
        SetScreen(game_screen);
        if (own)
            SDL_FreeSurface(own);
        drop_grid();
    }
};

TEST_P(DrawMapOtherScreens, SameBytesAndCountAsTileByTile)
{
    std::mt19937 random(11);
    for (const map_size &size : {map_size{320, 240}, map_size{21, 16}, map_size{160, 120}}) {
        use_random_map(size, formats[2], random);
        expect_same_as_tile_by_tile(random, std::to_string(size.w) + "x" + std::to_string(size.h));
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, DrawMapOtherScreens, testing::ValuesIn(screens),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
