// flip_test.cpp -- flip_map on in-memory grids: rows mirrored byte for byte, the player's new height
#include "support.h"
#include "level.h"
#include <gtest/gtest.h>
#include <cstring>

namespace {

// The pixel bytes of every row, without the padding at the row ends.
std::vector<std::string> row_bytes(SDL_Surface *surface)
{
    std::vector<std::string> rows;
    // Only the pixels' own bytes are taken from each row, because the padding up to the pitch
    // holds nothing a flip has to preserve.
    int length = surface->w * surface->format->BytesPerPixel;
    for (int r = 0; r < surface->h; r++)
        rows.emplace_back((const char *)surface->pixels + r * surface->pitch, length);
    return rows;
}

std::vector<std::string> reversed(std::vector<std::string> rows)
{
    return {rows.rbegin(), rows.rend()};
}

// The parameter is the grid's bits per pixel, handed to use_grid.
class FlipBytes : public testing::TestWithParam<int> {};

// Four different rows, an even number, leave no middle row, so each one has to move.
TEST_P(FlipBytes, MirrorsTheRowsAndTwiceRestoresThem)
{
    // Three columns: 24-bit rows of 9 bytes are padded to 12.
    use_grid({"#.o", "x~S", "B?.", ".#o"}, GetParam());
    if (GetParam() == 32)
        set_pixel(data.map, 1, 3, 0x80123456); // half transparent: copied, never blended
    SDL_Surface *map = data.map;
    std::vector<std::string> before = row_bytes(map);
    // Copied by value, since a pointer into the surface would follow any change flip_map made. It
    // stays empty for formats without a palette.
    std::vector<SDL_Color> palette;
    if (map->format->palette)
        palette.assign(map->format->palette->colors, map->format->palette->colors + map->format->palette->ncolors);

    flip_map();
    ASSERT_EQ(data.map, map) << "the grid is edited in place";
    EXPECT_EQ(row_bytes(map), reversed(before));
    flip_map();
    EXPECT_EQ(row_bytes(map), before);
    if (map->format->palette) {
        // Asserted first so that memcmp cannot read past the end of the copy.
        ASSERT_EQ(map->format->palette->ncolors, (int)palette.size());
        EXPECT_EQ(memcmp(map->format->palette->colors, palette.data(), palette.size() * sizeof(SDL_Color)), 0);
    }
}

TEST_P(FlipBytes, OneRowStaysButThePlayerMoves)
{
    use_grid({"#o~SB.x"}, GetParam()); // tile_h 240
    std::vector<std::string> before = row_bytes(data.map);
    // Height, speed and flag all start away from their expected results, so a flip_map that
    // skipped the player would fail here.
    data.y = 120;
    data.vy = 5;
    data.jumping = 0;
    flip_map();
    EXPECT_EQ(row_bytes(data.map), before);
    EXPECT_EQ(data.y, 0); // 244 - 120 lies in row 0
    EXPECT_EQ(data.vy, 0);
    EXPECT_EQ(data.jumping, 1);
}

INSTANTIATE_TEST_SUITE_P(PixelFormats, FlipBytes, testing::Values(8, 16, 24, 32));

// The new height is the top of the row found: 244 - 101 = 143, 143 / 16 = 8, and 8 * 16 = 128.
TEST(FlipPlayer, SnapsToTheRowHolding244MinusY)
{
    struct {
        int map_w, map_h, y, flipped_y;
    } const cases[] = {
        {20, 15, 96, 144},  // tile_h 16: 148 -> row 9
        {20, 15, 100, 144}, // 144 -> row 9
        {20, 15, 101, 128}, // 143 -> row 8
        {32, 24, 96, 140},  // tile_h 10: 148 -> row 14
    };
    for (const auto &k : cases) {
        // A new grid for each case sets the tile height, 240 / map_h. The player's fields follow
        // it, so loading cannot disturb them.
        use_grid(std::vector<std::string>(k.map_h, std::string(k.map_w, '.')));
        data.x = 37;
        // Opposite signs, so mixing up the two speeds would show.
        data.vx = 4;
        data.held_vx = -4;
        data.y = k.y;
        data.vy = -7;
        data.jumping = 0;
        flip_map();
        EXPECT_EQ(data.y, k.flipped_y) << "y " << k.y << " tile_h " << data.tile_h;
        EXPECT_EQ(data.vy, 0);
        EXPECT_EQ(data.jumping, 1);
        EXPECT_EQ(data.x, 37) << "only rows are mirrored";
        EXPECT_EQ(data.vx, 4);
        EXPECT_EQ(data.held_vx, -4);
    }
}

} // namespace
