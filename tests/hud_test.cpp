// hud_test.cpp -- draw_sprites read back from the screen: the checkerboard player and the HUD texts
#include "support.h"
#include "level.h"
#include "play.h"
#include "shell.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <set>
#include <unistd.h>

namespace {

Uint32 rgb(int r, int g, int b)
{
    return SDL_MapRGB(screen->format, (Uint8)r, (Uint8)g, (Uint8)b);
}

// The colours as the screen holds them; set once the screen exists.
Uint32 RED, YELLOW, BLUE, CYAN, GREEN, GREY;

struct Hud : testing::Test {
    static void SetUpTestSuite()
    {
        ASSERT_EQ(chdir(scratch_game().c_str()), 0);
        LoadFont(12);
        ASSERT_NE(font, nullptr);
        RED = rgb(255, 0, 0);
        YELLOW = rgb(255, 255, 0);
        BLUE = rgb(0, 0, 255);
        CYAN = rgb(0, 255, 255);
        GREEN = rgb(0, 255, 0);
        GREY = rgb(190, 190, 190);
    }
    static void TearDownTestSuite() { CloseFont(); }

    // A w x h grid of empty tiles, the screen cleared to green, the player without power.
    void set_up(int map_w, int map_h, int x, int y)
    {
        use_grid(std::vector<std::string>(map_h, std::string(map_w, '.')));
        FillScreen(nullptr, 0, 255, 0);
        data.x = x;
        data.y = y;
        data.power = data.power_time = 0;
        data.minutes = data.seconds = data.millis = 0;
        data.pickups_left = 1; // a frame of play that does not finish the level
    }
};

Uint32 at(int x, int y)
{
    return get_pixel(screen, x, y);
}

// How many pixels of the rectangle hold `colour`.
int count(int x, int y, int w, int h, Uint32 colour)
{
    int n = 0;
    for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++)
            n += at(i, j) == colour;
    return n;
}


TEST_F(Hud, TheQuadrantsFollowThePower)
{
    struct {
        int power;
        Uint32 diagonal, other;
    } const cases[] = {{0, RED, YELLOW}, {1, BLUE, CYAN}, {2, BLUE, CYAN}};
    for (const auto &k : cases) {
        set_up(20, 15, 100, 60); // 16-pixel tiles: 8 x 8 quadrants
        data.power = k.power;
        draw_sprites();
        EXPECT_EQ(count(100, 60, 8, 8, k.diagonal), 64) << "top-left, power " << k.power;
        EXPECT_EQ(count(108, 68, 8, 8, k.diagonal), 64) << "bottom-right";
        EXPECT_EQ(count(100, 68, 8, 8, k.other), 64) << "bottom-left";
        EXPECT_EQ(count(108, 60, 8, 8, k.other), 64) << "top-right";
        EXPECT_EQ(count(98, 58, 20, 20, GREEN), 20 * 20 - 16 * 16) << "nothing around the square";
    }
}

TEST_F(Hud, OddTileSidesDropTheLastPixel)
{
    set_up(64, 48, 50, 50); // 5 x 5 tiles: 2 x 2 quadrants, a 4 x 4 square
    draw_sprites();
    EXPECT_EQ(count(50, 50, 2, 2, RED), 4);
    EXPECT_EQ(count(52, 52, 2, 2, RED), 4);
    EXPECT_EQ(count(50, 52, 2, 2, YELLOW), 4);
    EXPECT_EQ(count(52, 50, 2, 2, YELLOW), 4);
    EXPECT_EQ(count(49, 49, 7, 7, GREEN), 49 - 16);
}

// A tile side of one pixel would give quadrants of nothing: they take one pixel on that side, so the
// player stays visible, as a checkerboard in its power's colours.
TEST_F(Hud, OnePixelTilesStillShowThePlayer)
{
    const struct {
        int map_w, map_h, w, h; // quadrant size
    } cases[] = {{320, 240, 1, 1}, {320, 15, 1, 8}, {20, 240, 8, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.map_w) + " x " + std::to_string(c.map_h));
        set_up(c.map_w, c.map_h, 150, 100);
        data.power = 1;
        data.power_time = 7;
        draw_sprites();
        int n = c.w * c.h;
        EXPECT_EQ(count(150, 100, c.w, c.h, BLUE), n);
        EXPECT_EQ(count(150 + c.w, 100 + c.h, c.w, c.h, BLUE), n);
        EXPECT_EQ(count(150, 100 + c.h, c.w, c.h, CYAN), n);
        EXPECT_EQ(count(150 + c.w, 100, c.w, c.h, CYAN), n);
        EXPECT_EQ(count(140, 90, 40, 40, GREEN), 1600 - 4 * n) << "nothing else";
        EXPECT_GT(count(5, 5, 80, 16, GREY), 0) << "timer";
        EXPECT_GT(count(220, 5, 90, 16, GREY), 0) << "power";
    }
}

TEST_F(Hud, APartlyHiddenPlayerKeepsEveryQuadrantInPlace)
{
    // Only what lies on the screen is drawn, each quadrant at its own place.
    set_up(20, 15, 150, -10); // the top quadrants are off the screen, the bottom ones show rows 0 to 5
    draw_sprites();
    EXPECT_EQ(count(150, 0, 8, 6, YELLOW), 48);
    EXPECT_EQ(count(158, 0, 8, 6, RED), 48);
    EXPECT_EQ(count(148, 6, 20, 4, GREEN), 80);

    set_up(20, 15, 150, 236); // only the top quadrants' first 4 rows
    draw_sprites();
    EXPECT_EQ(count(150, 236, 8, 4, RED), 32);
    EXPECT_EQ(count(158, 236, 8, 4, YELLOW), 32);
}

TEST_F(Hud, TheTextsShowTheCountAndTheTimer)
{
    // What draw_sprites draws equals the texts drawn directly, outlined, at the same place.
    auto power_area = [] { return screen_area(215, 0, 105, 24); };
    auto timer_area = [] { return screen_area(0, 0, 100, 24); };
    set_up(20, 15, 150, 100);
    BlitTextOutlined(220, 5, "POWER: 49", 190, 190, 190);
    BlitTextOutlined(5, 5, "00:05.075", 190, 190, 190);
    std::vector<Uint32> power_49 = power_area(), timer = timer_area();
    set_up(20, 15, 150, 100);
    BlitTextOutlined(220, 5, "POWER: 29", 190, 190, 190);
    std::vector<Uint32> power_29 = power_area();
    ASSERT_NE(power_49, power_29);

    // The first count is already one less than the power's frames: the frame of the pickup counts.
    struct {
        char item;
        const std::vector<Uint32> &text;
    } const cases[] = {{'S', power_49}, {'B', power_29}};
    for (const auto &k : cases) {
        std::vector<std::string> g(15, std::string(20, '.'));
        g[6][9] = k.item;
        use_grid(g);
        FillScreen(nullptr, 0, 255, 0);
        data.x = 150;
        data.y = 100; // probe row 6, column 9
        data.vx = data.vy = data.held_vx = 0;
        data.power = data.power_time = 0;
        data.pickups_left = 1;
        data.minutes = 0;
        data.seconds = 5;
        data.millis = 75;
        update_sprites();
        draw_sprites();
        EXPECT_EQ(power_area(), k.text) << k.item;
        EXPECT_EQ(timer_area(), timer);
    }

    // In the last frame of a power the count is 0: the player is still blue, the text is gone.
    set_up(20, 15, 150, 100);
    data.power = 1;
    data.power_time = 0;
    draw_sprites();
    EXPECT_EQ(count(215, 0, 105, 24, GREY), 0);
    EXPECT_EQ(at(150, 100), BLUE);
}

// The places of the HUD grey's pixels (give or take the 16-bit screen's rounding) where the clock
// is drawn, on the screen or in a screenshot of the game.
std::set<std::pair<int, int>> clock_pixels(SDL_Surface *surface)
{
    std::set<std::pair<int, int>> grey;
    for (int y = 0; y < 24; y++) {
        for (int x = 0; x < 110; x++) {
            Uint8 r, g, b;
            SDL_GetRGB(get_pixel(surface, x, y), surface->format, &r, &g, &b);
            if (abs(r - 190) <= 8 && abs(g - 190) <= 8 && abs(b - 190) <= 8)
                grey.insert({x, y});
        }
    }
    return grey;
}

std::set<std::pair<int, int>> shot_clock_pixels(const fs::path &shot)
{
    SDL_Surface *image = SDL_LoadBMP(shot.c_str());
    EXPECT_NE(image, nullptr) << shot;
    if (!image)
        return {};
    std::set<std::pair<int, int>> grey = clock_pixels(image);
    SDL_FreeSurface(image);
    return grey;
}

// A time as the HUD draws it, over empty tiles.
std::set<std::pair<int, int>> rendered_clock(int ms)
{
    FillScreen(nullptr, 0, 0, 0);
    char text[32];
    snprintf(text, sizeof text, "%02d:%02d.%03d", ms / 60000, ms / 1000 % 60, ms % 1000);
    BlitTextOutlined(5, 5, text, 190, 190, 190);
    return clock_pixels(screen);
}

// The frame that finishes a level shows the time the game saves, under "New Highscore!", and
// watching the run it saved ends on the same time, beside "Run: ...".
TEST_F(Hud, TheClockAtTheFinishShowsTheSavedTime)
{
    const std::vector<std::string> level = walk_to(6); // the pickup where the clock's tiles are empty
    fs::path trial = scratch_game();
    write_level(trial, "walk", level);
    write_list(trial, {"walk"});
    int finish = 0; // the pass of the frame that finishes it
    for (const trace_row &row : run_game(trial, "1 press 6\n60 quit\n", {"1"}).trace)
        if (!finish && row.result == 1)
            finish = row.step;
    ASSERT_GT(finish, 1);

    // Left in the frame that finishes: the shot shows the screen after the record is announced.
    fs::path game = scratch_game();
    write_level(game, "walk", level);
    write_list(game, {"walk"});
    std::string end = std::to_string(finish);
    run_result run = run_game(game, "1 press 6\n" + end + " shot end.bmp\n" + end + " quit\n", {"1"});
    EXPECT_EQ(run.status, 0) << run.out;
    int saved = atoi(read_text(game / "data/user/hiscore").c_str());
    ASSERT_EQ(saved, 25 * finish);
    ASSERT_NE(rendered_clock(saved), rendered_clock(saved - 25)) << "the two times look different";
    EXPECT_EQ(shot_clock_pixels(game / "end.bmp"), rendered_clock(saved));

    std::string after = std::to_string(finish + 3);
    run_result watch = run_game(game, after + " shot watch.bmp\n" + after + " press 13\n",
                                {"--play", (game / "data/user/runs/walk.run").string(), "walk"});
    EXPECT_EQ(watch.status, 0) << watch.out;
    ASSERT_EQ(watch.trace.size(), (size_t)finish);
    EXPECT_EQ(shot_clock_pixels(game / "watch.bmp"), rendered_clock(saved));
}

} // namespace
