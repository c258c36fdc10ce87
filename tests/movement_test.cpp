// movement_test.cpp -- update_sprites frame by frame on small in-memory grids, with exact numbers
#include "support.h"
#include "input.h"
#include "kinds.h"
#include "level.h"
#include "play.h"
#include <gtest/gtest.h>

namespace {

using grid = std::vector<std::string>;

// w x h empty tiles.
grid empty_grid(int w, int h)
{
    return grid(h, std::string(w, '.'));
}

// The player at (x, y) with these speeds, on the ground, without power, the attempt in play.
void place(int x, int y, int vx = 0, int vy = 0)
{
    data.x = x;
    data.y = y;
    data.vx = vx;
    data.vy = vy;
    data.held_vx = 0;
    data.jumping = 0;
    data.result = 0;
    data.power = 0;
    data.power_time = 0;
}

// The kind symbol of a tile as the grid holds it now ('?' for no kind).
char tile(int c, int r)
{
    int kind = tile_kind_of(get_pixel(data.map, c, r));
    return kind < 0 ? '?' : kinds[kind].symbol;
}

// Columns of row r whose tile was a pickup in `before` and is empty now: the columns probed.
std::vector<int> taken(const grid &before, int r)
{
    std::vector<int> columns;
    for (int c = 0; c < (int)before[r].size(); c++)
        if (before[r][c] == 'o' && tile(c, r) == '.')
            columns.push_back(c);
    return columns;
}

// 16-pixel tiles: 20 x 15 tiles with a wall floor in row 13, so a standing player has y 192.
grid floor_grid()
{
    grid g = empty_grid(20, 15);
    g[13] = std::string(20, '#');
    return g;
}

// ---- Which columns a frame examines

class ColumnChoice : public testing::TestWithParam<int> {};

TEST_P(ColumnChoice, AQuarterTileIntoTheNextColumnDecides)
{
    struct {
        int x;
        std::vector<int> probed;
    } const cases[] = {{35, {2}}, {36, {2, 3}}, {44, {2, 3}}, {45, {3}}};
    for (const auto &k : cases) {
        grid g = empty_grid(20, 15);
        g[4] = "oooooo..............";
        use_grid(g, GetParam());
        place(k.x, 64); // probe row: find_tile(64 + 4) = 4
        update_sprites();
        EXPECT_EQ(taken(g, 4), k.probed) << "x " << k.x;
        EXPECT_EQ(data.x, k.x) << "x " << k.x;
        EXPECT_EQ(data.y, 65) << "x " << k.x;
        EXPECT_EQ(data.vy, 1) << "x " << k.x;
    }
}

INSTANTIATE_TEST_SUITE_P(PixelFormats, ColumnChoice, testing::Values(8, 16, 24, 32));

TEST(Columns, TilesNarrowerThanFourPixelsAlwaysTakeTwoPasses)
{
    // q = tile_w / 4 rounded down: 0 below 4 pixels, so even a player exactly on a column
    // boundary examines the column to its right as well.
    struct {
        int map_w, x;
        std::vector<int> probed;
    } const cases[] = {
        {100, 30, {10, 11}}, // tile 3, m 0
        {160, 20, {10, 11}}, // tile 2, m 0
        {320, 10, {10, 11}}, // tile 1, m 0
        {100, 31, {10, 11}}, // tile 3, m 1
        {80, 40, {10}},      // tile 4: q 1, m 0 < q
        {80, 43, {10, 11}},  // tile 4: m 3 is not above 4 - 1
    };
    for (const auto &k : cases) {
        grid g = empty_grid(k.map_w, 15);
        for (int c = 8; c <= 13; c++)
            g[4][c] = 'o';
        use_grid(g);
        place(k.x, 64);
        update_sprites();
        EXPECT_EQ(taken(g, 4), k.probed) << "map_w " << k.map_w << " x " << k.x;
    }
}

TEST(Columns, AStraddlingPlayerIsPushedOutOfAWall)
{
    // Left column solid: moved to the start of the right one and examined there only. Right
    // column solid: after the pass of the left column, moved back to its start.
    struct {
        std::string columns_6_7;
        int pushed_x, examined;
    } const cases[] = {{"#o", 112, 7}, {"o#", 96, 6}};
    for (const auto &k : cases) {
        grid g = empty_grid(20, 15);
        g[4].replace(6, 2, k.columns_6_7);
        use_grid(g);
        place(100, 64);
        update_sprites();
        EXPECT_EQ(data.x, k.pushed_x) << k.columns_6_7;
        EXPECT_EQ(taken(g, 4), std::vector<int>{k.examined}) << k.columns_6_7;
    }
}

// ---- Screen edges

TEST(ScreenEdges, LeavingOnTheLeftRoundsByTheTileSize)
{
    // From x 1 at -4 the player reaches x -3. With 16-pixel tiles the next frame examines
    // column -1 (a shift rounds down), with 10-pixel tiles column 0 (a division rounds toward 0);
    // a pickup in column 0 shows which. Either way the edge stops the player at 0.
    struct {
        int map_w, map_h, probe_row;
        bool column_0;
    } const cases[] = {{20, 15, 4, false}, {32, 24, 6, true}};
    for (const auto &k : cases) {
        use_grid(empty_grid(k.map_w, k.map_h));
        place(1, 64, -RUN_SPEED);
        update_sprites();
        ASSERT_EQ(data.x, -3);
        ASSERT_EQ(data.vx, -4);
        set_pixel(data.map, 0, k.probe_row, data.blue);
        update_sprites();
        EXPECT_EQ(data.x, 0) << "tile " << data.tile_w;
        EXPECT_EQ(data.vx, 0) << "tile " << data.tile_w;
        EXPECT_EQ(tile(0, k.probe_row), k.column_0 ? '.' : 'o') << "tile " << data.tile_w;
    }
}

TEST(ScreenEdges, HoldUnlessTheSpeedPointsBackOrTheProbeRowIsAboveTheGrid)
{
    struct {
        int x, y, vx, moved_x, moved_vx;
    } const cases[] = {
        {-3, 64, 0, 0, 0},        {-3, 64, 4, 1, 4},        {310, 64, 0, 304, 0},
        {310, 64, -4, 306, -4},   {-3, -100, -4, -7, -4},   {310, -100, 4, 314, 4},
    };
    for (const auto &k : cases) {
        use_grid(empty_grid(20, 15));
        place(k.x, k.y, k.vx);
        update_sprites();
        EXPECT_EQ(data.x, k.moved_x) << "x " << k.x << " y " << k.y << " vx " << k.vx;
        EXPECT_EQ(data.vx, k.moved_vx) << "x " << k.x << " y " << k.y << " vx " << k.vx;
    }
}

TEST(ScreenEdges, BelowTheScreenOnlyPastY240)
{
    struct {
        int y, result;
    } const cases[] = {{240, 0}, {241, -1}};
    for (const auto &k : cases) {
        use_grid(empty_grid(20, 15));
        place(96, k.y, 0, 3);
        update_sprites();
        EXPECT_EQ(data.result, k.result) << "y " << k.y;
        EXPECT_EQ(data.y, k.y + 4) << "the move still happens";
    }
}

// ---- Jumping, landing, ceilings and walls

TEST(Jump, RisesTwentyOnePixelsThenOneLessEachFrame)
{
    use_grid(floor_grid());
    place(96, 192);
    ASSERT_EQ(data.jump_speed, 22);
    handle_button(BTN_B, true);
    ASSERT_EQ(data.vy, -22);
    int rise = 0;
    for (int frame = 1; frame <= 21; frame++) {
        update_sprites();
        rise += 22 - frame;
        EXPECT_EQ(data.vy, frame - 22) << "frame " << frame;
        EXPECT_EQ(data.y, 192 - rise) << "frame " << frame;
        EXPECT_EQ(data.jumping, 1) << "frame " << frame;
    }
    EXPECT_EQ(rise, 231);
    EXPECT_EQ(data.y, -39); // the top: above the screen
    update_sprites();       // frame 22: speed 0, no rise
    EXPECT_EQ(data.y, -39);
    EXPECT_EQ(data.vy, 0);
    update_sprites(); // falling again
    EXPECT_EQ(data.y, -38);
    for (int frame = 24; frame < 80 && data.jumping; frame++)
        update_sprites();
    EXPECT_EQ(data.jumping, 0);
    EXPECT_EQ(data.y, 192);
    EXPECT_EQ(data.x, 96);
}

TEST(Jump, FallingSpeedStopsAtTheTileWidth)
{
    use_grid(empty_grid(32, 15)); // tiles 10 wide, 16 high
    place(96, -200);
    for (int frame = 0; frame < 15; frame++)
        update_sprites();
    EXPECT_EQ(data.vy, 10);
    EXPECT_EQ(data.y, -200 + 55 + 5 * 10);
}

TEST(Jump, LandsOnTheTopOfTheRowAbove)
{
    use_grid(floor_grid());
    place(96, 180, 0, 8);
    data.jumping = 1;
    update_sprites(); // probe row 11: nothing below yet
    EXPECT_EQ(data.y, 189);
    EXPECT_EQ(data.vy, 9);
    EXPECT_EQ(data.jumping, 1);
    update_sprites(); // probe row 12, the floor below it
    EXPECT_EQ(data.y, 192);
    EXPECT_EQ(data.vy, 0);
    EXPECT_EQ(data.jumping, 0);
    update_sprites(); // standing
    EXPECT_EQ(data.y, 192);
    EXPECT_EQ(data.vy, 0);
    EXPECT_EQ(data.jumping, 0);
}

TEST(Jump, CeilingsStopTheRise)
{
    struct {
        int y, vy;
    } const cases[] = {
        {100, -10}, // probe row 6 under the wall row 5: stopped at the top of row 6
        {90, -5},   // probe row 5 inside the wall: put back under it
    };
    for (const auto &k : cases) {
        grid g = empty_grid(20, 15);
        g[5] = std::string(20, '#');
        use_grid(g);
        place(96, k.y, 0, k.vy);
        data.jumping = 1;
        update_sprites();
        EXPECT_EQ(data.y, 96) << "y " << k.y;
        EXPECT_EQ(data.vy, 0) << "y " << k.y;
        EXPECT_EQ(data.jumping, 1) << "y " << k.y;
    }
}

TEST(Walls, StopThePlayerAndGiveTheSpeedBackAboveThem)
{
    // A one-tile wall beside a standing player: the speed is held, and given back once the
    // jump has lifted the probe row above the wall.
    struct {
        int x, vx, wall_column, stopped_x;
    } const cases[] = {{112, 4, 8, 112}, {110, 4, 8, 112}, {96, -4, 5, 96}, {98, -4, 5, 96}};
    for (const auto &k : cases) {
        grid g = floor_grid();
        g[12][k.wall_column] = '#';
        use_grid(g);
        place(k.x, 192, k.vx);
        update_sprites();
        EXPECT_EQ(data.x, k.stopped_x) << "x " << k.x;
        EXPECT_EQ(data.vx, 0) << "x " << k.x;
        EXPECT_EQ(data.held_vx, k.vx) << "x " << k.x;
        ASSERT_EQ(data.jumping, 0);
        handle_button(BTN_B, true);
        update_sprites(); // probe row still 12, beside the wall
        EXPECT_EQ(data.y, 171);
        EXPECT_EQ(data.vx, 0) << "x " << k.x;
        EXPECT_EQ(data.held_vx, k.vx) << "x " << k.x;
        update_sprites(); // probe row 10: free
        EXPECT_EQ(data.vx, k.vx) << "x " << k.x;
        EXPECT_EQ(data.held_vx, 0) << "x " << k.x;
        EXPECT_EQ(data.x, k.stopped_x + k.vx) << "x " << k.x;
    }
}

TEST(Walls, ADirectionPressedAgainstAWallDropsTheHeldSpeed)
{
    // Held against a one-tile wall, the player presses the other way, with or without letting go
    // of the first direction: it runs away from the wall, and the wall never pulls it back.
    struct {
        int x, from, to, wall_column;
        bool let_go;
    } const cases[] = {{112, BTN_RIGHT, BTN_LEFT, 8, true},
                       {112, BTN_RIGHT, BTN_UPLEFT, 8, false},
                       {96, BTN_LEFT, BTN_RIGHT, 5, true},
                       {96, BTN_LEFT, BTN_DOWNRIGHT, 5, false}};
    for (const auto &k : cases) {
        grid g = floor_grid();
        g[12][k.wall_column] = '#';
        use_grid(g);
        place(k.x, 192);
        handle_button(k.from, true);
        update_sprites();
        ASSERT_EQ(data.x, k.x) << "button " << k.to;
        ASSERT_NE(data.held_vx, 0) << "button " << k.to;
        handle_button(k.to, true);
        EXPECT_EQ(data.held_vx, 0) << "button " << k.to;
        if (k.let_go)
            handle_button(k.from, false);
        int step = data.vx;
        ASSERT_EQ(step, k.from == BTN_RIGHT ? -RUN_SPEED : RUN_SPEED);
        for (int frame = 1; frame <= 8; frame++) {
            update_sprites();
            EXPECT_EQ(data.x, k.x + frame * step) << "button " << k.to << " frame " << frame;
            EXPECT_EQ(data.vx, step) << "button " << k.to << " frame " << frame;
        }
    }
}

// ---- Items, hazards, powers and flips

TEST(Items, RisingTakesThePickupJustBelowInASinglePass)
{
    struct {
        int x, vy;
        bool taken;
    } const cases[] = {
        {96, -5, true},   // one pass, rising
        {96, 0, false},   // one pass, falling
        {100, -5, false}, // two passes
    };
    for (const auto &k : cases) {
        grid g = empty_grid(20, 15);
        g[7][6] = 'o';
        use_grid(g);
        place(96, 100, 0, k.vy); // probe row 6, the pickup in row 7
        data.x = k.x;
        update_sprites();
        EXPECT_EQ(tile(6, 7), k.taken ? '.' : 'o') << "x " << k.x << " vy " << k.vy;
        EXPECT_EQ(data.y, 100 + k.vy + 1) << "the player itself does not move down";
    }
}

TEST(Items, OnlyTheShieldProtectsFromHazards)
{
    struct {
        int power, result;
    } const cases[] = {{0, -1}, {1, 0}, {2, -1}};
    for (const auto &k : cases) {
        grid g = empty_grid(20, 15);
        g[4][6] = 'x';
        use_grid(g);
        place(96, 64);
        data.power = k.power;
        data.power_time = 10;
        update_sprites();
        EXPECT_EQ(data.result, k.result) << "power " << k.power;
        EXPECT_EQ(tile(6, 4), 'x');
    }
}

TEST(Items, OfTwoPowersInOneFrameTheRightColumnWins)
{
    struct {
        char left, right;
        int power, power_time;
    } const cases[] = {{'S', 'B', 2, 29}, {'B', 'S', 1, 49}};
    for (const auto &k : cases) {
        grid g = empty_grid(20, 15);
        g[4][6] = k.left;
        g[4][7] = k.right;
        use_grid(g);
        place(100, 64);
        update_sprites();
        EXPECT_EQ(data.power, k.power);
        EXPECT_EQ(data.power_time, k.power_time);
        EXPECT_EQ(tile(6, 4), '.');
        EXPECT_EQ(tile(7, 4), '.');
    }
}

TEST(Items, AFlipInTheFirstPassEndsTheFrameInThatColumn)
{
    // Player straddling columns 6 and 7 at y 96 (probe row 6), flip tile at (6, 6).
    grid g = empty_grid(20, 15);
    g[6][6] = '~';
    g[6][7] = 'o'; // mirrored to (7, 8)
    g[5][7] = 'o'; // mirrored to (7, 9): the probe position of a second pass after the flip
    g[8][6] = 'S'; // mirrored to (6, 6): read by the rest of the first pass
    use_grid(g);
    place(100, 96);
    update_sprites();
    EXPECT_EQ(data.y, 144);
    EXPECT_EQ(data.vy, 0);
    EXPECT_EQ(data.jumping, 1);
    EXPECT_EQ(data.x, 100);
    EXPECT_EQ(tile(6, 8), '.') << "the flip tile was emptied before the flip";
    EXPECT_EQ(tile(7, 8), 'o');
    EXPECT_EQ(tile(7, 9), 'o') << "no second pass after a flip";
    EXPECT_EQ(tile(6, 6), '.');
    EXPECT_EQ(data.power, 1);
    EXPECT_EQ(data.power_time, 49);

    // Without the flip tile the right column is examined.
    g[6][6] = '.';
    use_grid(g);
    place(100, 96);
    update_sprites();
    EXPECT_EQ(tile(7, 6), '.');
}

TEST(Items, NothingIsTakenOutsideTheGrid)
{
    // A paletted level whose index 0, the value read outside the grid, is the shield colour:
    // the empty and shield values swapped, the grid all empty.
    use_grid(empty_grid(20, 15));
    std::swap(data.black, data.yellow);
    ASSERT_EQ(data.yellow, 0u);
    for (int r = 0; r < 15; r++)
        for (int c = 0; c < 20; c++)
            set_pixel(data.map, c, r, data.black);
    place(-3, 64); // probe column -1
    update_sprites();
    EXPECT_EQ(data.power, 0);
    EXPECT_EQ(data.power_time, 0);
    EXPECT_EQ(data.x, 0);
}

TEST(Powers, LastUntilTheEndOfTheFrameAfterTheCountReachedZero)
{
    struct {
        char item;
        int frames, power;
    } const cases[] = {{'S', SHIELD_FRAMES, 1}, {'B', BOOST_FRAMES, 2}};
    for (const auto &k : cases) {
        grid g = floor_grid();
        g[12][6] = k.item;
        use_grid(g);
        place(96, 192);
        update_sprites(); // frame k: taken
        EXPECT_EQ(data.power, k.power);
        EXPECT_EQ(data.power_time, k.frames - 1);
        for (int j = 1; j < k.frames; j++) {
            update_sprites(); // frame k + j
            ASSERT_EQ(data.power, k.power) << "frame k+" << j;
            ASSERT_EQ(data.power_time, k.frames - 1 - j) << "frame k+" << j;
        }
        update_sprites(); // frame k + 50 (30): cleared at its end
        EXPECT_EQ(data.power, 0);
        EXPECT_EQ(data.power_time, 0);
        EXPECT_EQ(data.y, 192);
    }
}

TEST(Powers, TheShieldStillProtectsInItsLastFrame)
{
    grid g = floor_grid();
    g[12][6] = 'S';
    use_grid(g);
    place(96, 192);
    for (int frame = 0; frame < SHIELD_FRAMES; frame++) // frames k to k + 49
        update_sprites();
    ASSERT_EQ(data.power_time, 0);
    set_pixel(data.map, 6, 12, data.red);
    update_sprites(); // frame k + 50: the shield is still in force
    EXPECT_EQ(data.result, 0);
    EXPECT_EQ(data.power, 0);
    update_sprites();
    EXPECT_EQ(data.result, -1);
}

} // namespace
