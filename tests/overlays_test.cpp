// overlays_test.cpp -- what play draws over its picture, read back from the screen at its places
#include "support.h"
#include "input.h"
#include "kinds.h"
#include "level.h"
#include "play.h"
#include "run.h"
#include "shell.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unistd.h>

namespace {

using grid = std::vector<std::string>;

Uint32 rgb(int r, int g, int b)
{
    return SDL_MapRGB(screen->format, (Uint8)r, (Uint8)g, (Uint8)b);
}

Uint32 at(int x, int y)
{
    return get_pixel(screen, x, y);
}


// The pixels of one colour inside a rectangle (clipped to the screen): how many, and their mean place.
struct spot {
    int count = 0;
    double x = 0, y = 0, distance = 0; // distance: mean distance from (cx, cy)
};

spot find(Uint32 colour, int x0, int y0, int w, int h, int cx = 0, int cy = 0)
{
    spot s;
    for (int y = std::max(y0, 0); y < std::min(y0 + h, (int)SCREEN_H); y++) {
        for (int x = std::max(x0, 0); x < std::min(x0 + w, (int)SCREEN_W); x++) {
            if (at(x, y) != colour)
                continue;
            s.count++;
            s.x += x;
            s.y += y;
            s.distance += std::hypot(x - cx, y - cy);
        }
    }
    if (s.count) {
        s.x /= s.count;
        s.y /= s.count;
        s.distance /= s.count;
    }
    return s;
}

// An empty grid of w x h tiles with one pickup out of the way, so that play goes on.
grid empty_grid(int w, int h)
{
    grid g((size_t)h, std::string((size_t)w, '.'));
    g[0][0] = 'o';
    return g;
}

// The same with a floor in its last row, for frames that go on for a second: the player lands.
grid floor_grid()
{
    grid g = empty_grid(20, 15);
    g[14] = std::string(20, '#');
    return g;
}

struct Overlays : testing::Test {
    fs::path home;
    void SetUp() override
    {
        home = fs::current_path();
        ASSERT_EQ(chdir(scratch_game().c_str()), 0); // the HUD's font; the volume and choice files
        setenv("TILERUN_FAST", "1", 1);
        static bool set_up = (input_setup(), true);
        (void)set_up;
        LoadFont(12);
        ASSERT_NE(font, nullptr);
        data.result = 0;
        for (int i = 0; i < FEEDBACK_FRAMES; i++) // whatever an earlier test left showing is over
            step_overlays(false);
        if (marks_shown())
            toggle_marks();
    }
    void TearDown() override
    {
        if (marks_shown())
            toggle_marks();
        drop_grid();
        CloseFont();
        ASSERT_EQ(chdir(home.c_str()), 0);
    }

    // A fresh attempt on the grid, as the play loop starts one: the player at its start, falling.
    static void next_attempt(const grid &g)
    {
        reset_attempt();
        use_grid(g);
    }
    // An attempt on g that dies in its first frame, on the fire at tile (15, 8).
    static void die_on_the_fire(const grid &g)
    {
        next_attempt(g);
        data.x = 240;
        data.y = 128;
        bool over = false;
        play_frame(&over);
        ASSERT_EQ(data.result, -1);
    }
};

// The burst's sparks alternate red and yellow; the yellow ones are the four diagonals, which no
// tile of these grids has and the player, starting far from the death place, does not reach.
struct death_case {
    const char *what;
    int map_w, map_h, c, r; // the hazard's tile, which the player stands on
    int cx, cy;             // the burst's centre: the middle of the player's square where it died
};

TEST_F(Overlays, ADeathBurstsWhereThePlayerDiedOverTheNextAttemptsFirstFrames)
{
    const death_case cases[] = {
        {"16-pixel tiles", 20, 15, 15, 8, 240 + 8, 128 + 1 + 8}, // the frame's fall of a pixel
        {"1-pixel tiles", 320, 240, 200, 100, 200 + 1, 100 + 1 + 1},
    };
    const Uint32 yellow = rgb(255, 255, 0), red = rgb(255, 0, 0);
    enum { BOX = 45 }; // the sparks fly less than this far
    for (const death_case &k : cases) {
        SCOPED_TRACE(k.what);
        grid g = empty_grid(k.map_w, k.map_h);
        g[(size_t)k.r][(size_t)k.c] = 'x';
        next_attempt(g);
        data.x = k.c * data.tile_w;
        data.y = k.r * data.tile_h;
        bool over = false;
        play_frame(&over);
        ASSERT_TRUE(over);
        ASSERT_EQ(data.result, -1);

        next_attempt(g);
        double distance = 0;
        for (int frame = 1; frame <= DEATH_BURST_FRAMES + 1; frame++) {
            play_frame(&over);
            ASSERT_EQ(data.result, 0);
            spot sparks = find(yellow, k.cx - BOX, k.cy - BOX, 2 * BOX, 2 * BOX, k.cx, k.cy);
            if (frame > DEATH_BURST_FRAMES) {
                EXPECT_EQ(sparks.count, 0) << "the burst is over after its frames";
                EXPECT_EQ(find(red, k.cx - BOX, k.cy - BOX, 2 * BOX, 2 * BOX).count, data.tile_w * data.tile_h)
                    << "only the hazard's tile is left red";
                break;
            }
            ASSERT_GT(sparks.count, 0) << "frame " << frame;
            // Symmetric about the death place (each spark's middle lies half a pixel up and left of its own).
            EXPECT_NEAR(sparks.x, k.cx - 0.5, 0.01) << "frame " << frame;
            EXPECT_NEAR(sparks.y, k.cy - 0.5, 0.01) << "frame " << frame;
            EXPECT_GT(sparks.distance, distance) << "the sparks fly outward, frame " << frame;
            distance = sparks.distance;
        }
    }
}

// A fall dies below the screen: the burst is drawn at the bottom edge, at the player's column.
TEST_F(Overlays, AFallBurstsAtTheBottomEdge)
{
    grid g = empty_grid(20, 15);
    next_attempt(g);
    data.x = 150;
    data.y = SCREEN_H + 1;
    bool over = false;
    play_frame(&over);
    ASSERT_EQ(data.result, -1);
    next_attempt(g);
    play_frame(&over);
    spot sparks = find(rgb(255, 255, 0), 100, 180, 120, 60);
    ASSERT_GT(sparks.count, 0);
    EXPECT_NEAR(sparks.x, 150 + 8 - 0.5, 0.01);
    EXPECT_GT(sparks.y, 225);
}

// Only a death bursts: a restart does not, nor a death in the frame that took the last pickup (a
// finish), and a restart in the burst's frames ends it.
TEST_F(Overlays, NoBurstWithoutADeath)
{
    struct {
        const char *what;
        bool restart, pickup_left, restart_after_death;
    } const cases[] = {
        {"the restart button", true, true, false},
        {"dying as the level is finished", false, false, false},
        {"a restart while the burst shows", false, true, true},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        grid g((size_t)15, std::string(20, '.'));
        if (k.pickup_left)
            g[0][0] = 'o';
        g[8][15] = 'x';
        next_attempt(g);
        data.x = 240;
        data.y = 128;
        if (k.restart) {
            data.x = 200; // beside the hazard
            handle_button(BTN_R, true);
        }
        bool over = false;
        play_frame(&over);
        ASSERT_TRUE(over);
        ASSERT_EQ(data.result, k.pickup_left ? -1 : 1);
        if (k.restart_after_death) {
            next_attempt(g);
            play_frame(&over);
            ASSERT_GT(find(rgb(255, 255, 0), 200, 90, 100, 100).count, 0) << "the burst shows";
            handle_button(BTN_R, true);
            play_frame(&over);
        }
        next_attempt(g);
        play_frame(&over);
        EXPECT_EQ(find(rgb(255, 255, 0), 200, 90, 100, 100).count, 0);
    }
}

// The burst is drawn only: the next attempt's frames are those of an attempt after no death.
TEST_F(Overlays, TheBurstChangesNoFrame)
{
    grid g = floor_grid();
    g[8][15] = 'x';
    auto attempt = [&] {
        std::vector<std::vector<int>> states;
        next_attempt(g);
        handle_button(BTN_RIGHT, true);
        bool over = false;
        for (int frame = 0; frame < 2 * DEATH_BURST_FRAMES && !over; frame++) {
            play_frame(&over);
            states.push_back({data.x, data.y, data.vx, data.vy, data.jumping, data.result, data.pickups_left,
                              data.millis});
        }
        handle_button(BTN_RIGHT, false);
        return states;
    };
    std::vector<std::vector<int>> plain = attempt();
    die_on_the_fire(g);
    EXPECT_EQ(attempt(), plain);
}

// The verifier's frames draw nothing, whatever would show over drawn ones.
TEST_F(Overlays, UnseenFramesDrawNothing)
{
    grid g = floor_grid();
    g[8][15] = 'x';
    die_on_the_fire(g);
    handle_button(BTN_VOLUP, true);
    show_notice("Ghost: off");
    next_attempt(g);
    data.y = -100;
    data.power = 1;
    data.power_time = 20;
    FillScreen(nullptr, 0, 255, 0);
    bool over = false;
    for (int frame = 1; frame <= 3; frame++)
        play_frame_unseen(&over);
    EXPECT_EQ(find(rgb(0, 255, 0), 0, 0, SCREEN_W, SCREEN_H).count, SCREEN_W * SCREEN_H);
    curvol = 64;
}

// The marker's tip at the edge, at the middle of the player's square (kept 5 pixels inside the
// screen, where the arrow's base still fits); nothing while a row of the player shows.
TEST_F(Overlays, AMarkerAtTheEdgeShowsThePlayersColumnOffTheScreen)
{
    enum { NONE, TOP, BOTTOM };
    struct {
        const char *what;
        int map_w, map_h, x, y, power, where, column;
    } const cases[] = {
        {"high above", 20, 15, 100, -200, 0, TOP, 108},
        {"just above", 20, 15, 100, -16, 0, TOP, 108},
        {"one row showing", 20, 15, 100, -15, 0, NONE, 0},
        {"on the screen", 20, 15, 100, 100, 0, NONE, 0},
        {"one row showing below", 20, 15, 100, 239, 0, NONE, 0},
        {"below", 20, 15, 100, 240, 0, BOTTOM, 108},
        {"above with a power: cyan", 20, 15, 40, -50, 2, TOP, 48},
        {"1-pixel tiles, above", 320, 240, 150, -2, 0, TOP, 151},
        {"1-pixel tiles, one row showing", 320, 240, 150, -1, 0, NONE, 0},
        {"1-pixel tiles at the left edge", 320, 240, 0, -9, 0, TOP, 5},
        {"1-pixel tiles at the right edge, below", 320, 240, 318, 241, 0, BOTTOM, 314},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        use_grid(empty_grid(k.map_w, k.map_h));
        FillScreen(nullptr, 0, 0, 0);
        data.x = k.x;
        data.y = k.y;
        data.power = k.power;
        data.power_time = 0;
        draw_overlays();
        Uint32 colour = k.power ? rgb(0, 255, 255) : rgb(255, 255, 0);
        spot top = find(colour, 0, 0, SCREEN_W, 10), bottom = find(colour, 0, SCREEN_H - 10, SCREEN_W, 10);
        if (k.where == NONE) {
            EXPECT_EQ(top.count + bottom.count, 0);
            continue;
        }
        const spot &arrow = k.where == TOP ? top : bottom;
        EXPECT_EQ((k.where == TOP ? bottom : top).count, 0) << "only at one edge";
        EXPECT_EQ(arrow.count, 1 + 3 + 5 + 7 + 9) << "an arrow of five rows";
        EXPECT_DOUBLE_EQ(arrow.x, k.column);
        int edge = k.where == TOP ? 0 : SCREEN_H - 1;
        EXPECT_EQ(at(k.column, edge), colour) << "its tip on the edge";
        EXPECT_EQ(at(k.column - 1, edge), rgb(0, 0, 0));
        EXPECT_EQ(at(k.column + 1, edge), rgb(0, 0, 0));
    }
}

// The bar's grey part, 64 pixels for the mixer's full 128, for a second after a volume button.
TEST_F(Overlays, AVolumeButtonShowsTheBarForASecond)
{
    struct {
        int before, button, after;
    } const cases[] = {{64, BTN_VOLUP, 74}, {64, BTN_VOLDOWN, 54}, {125, BTN_VOLUP, 128}, {5, BTN_VOLDOWN, 0}};
    const Uint32 grey = rgb(HUD_GREY, HUD_GREY, HUD_GREY);
    for (const auto &k : cases) {
        SCOPED_TRACE(std::to_string(k.before) + (k.button == BTN_VOLUP ? " up" : " down"));
        use_grid(floor_grid());
        reset_attempt();
        data.x = 100; // clear of the bar
        curvol = k.before;
        bool over = false;
        play_frame(&over);
        EXPECT_EQ(find(grey, 150, 215, 170, 25).count, 0) << "no bar before the button";
        handle_button(k.button, true);
        ASSERT_EQ(curvol, k.after);
        for (int frame = 1; frame <= FEEDBACK_FRAMES + 1; frame++) {
            play_frame(&over);
            int full = find(grey, 250, 225, 64, 8).count;
            if (frame <= FEEDBACK_FRAMES) {
                EXPECT_EQ(full, k.after / 2 * 8) << "frame " << frame;
                EXPECT_EQ(find(rgb(60, 60, 60), 250, 225, 64, 8).count, (64 - k.after / 2) * 8);
                EXPECT_GT(find(grey, 190, 215, 58, 25).count, 0) << "\"Volume\" beside it";
            } else {
                EXPECT_EQ(find(grey, 150, 215, 170, 25).count, 0) << "gone after a second";
            }
        }
    }
    curvol = 64;
}

// The grey pixels of a rectangle, by place.
std::vector<int> grey_places(int x0, int y0, int w, int h)
{
    std::vector<int> places;
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++)
            if (at(x, y) == rgb(HUD_GREY, HUD_GREY, HUD_GREY))
                places.push_back(y * SCREEN_W + x);
    return places;
}

// Y says the ghost's new choice, at the bottom left, for a second: off, the player's own run, then
// the world's best once runs were fetched from a board, and off again. The text lies on black, so
// that it reads over the floor's white.
TEST_F(Overlays, YSaysTheGhostsChoice)
{
    struct {
        const char *saved;
        bool fetched;
        const char *text;
    } const cases[] = {
        {"0\n", false, "Ghost: yours"}, {"1\n", false, "Ghost: off"}, {"0\n", true, "Ghost: yours"},
        {"1\n", true, "Ghost: world"},  {"2\n", true, "Ghost: off"},
    };
    run_hooks plain = hooks;
    runs_attach();
    enum { X = 0, Y = 210, W = 160, H = 30 };
    for (const auto &k : cases) {
        SCOPED_TRACE(std::string(k.saved, 1) + (k.fetched ? ", fetched" : "") + ": " + k.text);
        write_text("data/user/ghost", k.saved);
        if (k.fetched)
            fs::create_directories("data/user/board");
        else
            fs::remove_all("data/user/board");
        ghost_load_choice();
        FillScreen(nullptr, 0, 0, 0);
        BlitText(5, 221, k.text, HUD_GREY, HUD_GREY, HUD_GREY);
        std::vector<int> text = grey_places(X, Y, W, H);
        ASSERT_FALSE(text.empty());
        int left = text.front() % SCREEN_W, right = left, top = text.front() / SCREEN_W, bottom = text.back() / SCREEN_W;
        for (int place : text)
            left = std::min(left, place % SCREEN_W), right = std::max(right, place % SCREEN_W);

        use_grid(floor_grid()); // the floor's white lies under the text
        reset_attempt();
        data.x = 200; // clear of the text
        handle_button(BTN_Y, true);
        bool over = false;
        for (int frame = 1; frame <= FEEDBACK_FRAMES + 1; frame++) {
            play_frame(&over);
            if (frame > FEEDBACK_FRAMES) {
                EXPECT_TRUE(grey_places(X, Y, W, H).empty()) << "gone after a second";
                break;
            }
            EXPECT_EQ(grey_places(X, Y, W, H), text) << "frame " << frame;
            spot black = find(rgb(0, 0, 0), left - 1, top - 1, right - left + 3, bottom - top + 3);
            EXPECT_EQ(black.count + (int)text.size(), (right - left + 3) * (bottom - top + 3)) << "on black";
        }
    }
    hooks = plain;
}

// The swatch left of "POWER: N" is the running power's tile as the grid draws a tile of its size
// (12 pixels), marked when marks are shown, on levels of every tile size; "POWER: N" stays as it was.
TEST_F(Overlays, TheSwatchIsThePowersTile)
{
    const Uint32 black = rgb(0, 0, 0);
    for (bool marked : {false, true}) {
        if (marks_shown() != marked)
            toggle_marks();
        for (int power : {1, 2}) {
            SCOPED_TRACE(std::string(power == 1 ? "shield" : "boost") + (marked ? ", marked" : ""));
            // The reference: the power's tile in a grid of 12-pixel tiles.
            grid g = empty_grid(26, 20);
            g[10][2] = power == 1 ? 'S' : 'B';
            use_grid(g);
            ASSERT_EQ(data.tile_w, 12);
            draw_map();
            std::vector<Uint32> tile = screen_area(24, 120, 12, 12);
            const tile_kind &kind = kinds[power == 1 ? KIND_SHIELD : KIND_BOOST];
            Uint32 fill = rgb(kind.fr, kind.fg, kind.fb);
            EXPECT_EQ(std::count(tile.begin(), tile.end(), fill) < 144, marked) << "a mark only when shown";
            EXPECT_EQ(std::count(tile.begin(), tile.end(), fill) + std::count(tile.begin(), tile.end(), black), 144);

            for (const auto &size : {std::pair{20, 15}, std::pair{320, 240}, std::pair{26, 20}}) {
                use_grid(empty_grid(size.first, size.second));
                data.x = 100, data.y = 100;
                data.power = power;
                data.power_time = 9;
                data.minutes = data.seconds = data.millis = 0;
                FillScreen(nullptr, 0, 255, 0);
                draw_sprites();
                std::vector<Uint32> text = screen_area(219, 0, 101, 24);
                draw_overlays();
                EXPECT_EQ(screen_area(205, 6, 12, 12), tile) << size.first << " x " << size.second;
                EXPECT_EQ(find(black, 204, 5, 14, 14).count - find(black, 205, 6, 12, 12).count, 14 * 14 - 12 * 12)
                    << "a black rim";
                EXPECT_EQ(screen_area(219, 0, 101, 24), text) << "\"POWER: N\" as it was drawn";
            }
        }
    }
    // In the last frame of a power its count is 0 and no text shows: nor does the swatch.
    FillScreen(nullptr, 0, 255, 0);
    data.power = 1;
    data.power_time = 0;
    data.y = 100;
    draw_overlays();
    EXPECT_EQ(find(rgb(0, 255, 0), 203, 4, 16, 16).count, 16 * 16);
}

} // namespace

namespace {

// The yellow pixels of a screenshot inside a square of side 2 * half around (cx, cy).
int yellow_in_shot(const fs::path &path, int cx, int cy, int half)
{
    SDL_Surface *shot = SDL_LoadBMP(path.c_str());
    if (!shot) {
        ADD_FAILURE() << path << " is no screenshot";
        return -1;
    }
    int n = 0;
    for (int y = std::max(cy - half, 0); y < std::min(cy + half, shot->h); y++) {
        for (int x = std::max(cx - half, 0); x < std::min(cx + half, shot->w); x++) {
            Uint8 r, g, b;
            SDL_GetRGB(get_pixel(shot, x, y), shot->format, &r, &g, &b);
            n += r > 240 && g > 240 && b < 16;
        }
    }
    SDL_FreeSurface(shot);
    return n;
}

// The game itself: walked into a hazard, the player's burst is on the screen in the next attempt's
// first frame, where it died, and gone once its frames are over.
TEST(OverlaysShot, TheGameBurstsWhereThePlayerDied)
{
    fs::path game = scratch_game();
    grid g((size_t)15, std::string(20, '.'));
    g[14] = std::string(20, '#');
    g[13][8] = 'x';
    g[2][19] = 'o';
    write_level(game, "a", g);
    write_list(game, {"a"});
    run_result walk = run_game(game, "1 press 6\n60 quit\n", {"1"});
    const trace_row *death = nullptr;
    for (const trace_row &row : walk.trace)
        if (!death && row.result == -1)
            death = &row;
    ASSERT_NE(death, nullptr) << "the walk ends in the hazard";
    int step = death->step, cx = death->x + 8, cy = death->y + 8;

    std::string first = std::to_string(step + 1), after = std::to_string(step + 1 + DEATH_BURST_FRAMES);
    run_result shots = run_game(game, "1 press 6\n" + first + " shot first.bmp\n" + after + " shot after.bmp\n" +
                                          after + " quit\n", {"1"});
    ASSERT_EQ(shots.status, 0) << shots.out;
    ASSERT_GT(shots.trace.size(), (size_t)step + 1);
    EXPECT_EQ(shots.trace[(size_t)step].time, 25) << "the shot's frame is the next attempt's first";
    EXPECT_GT(yellow_in_shot(game / "first.bmp", cx, cy, 40), 0);
    EXPECT_EQ(yellow_in_shot(game / "first.bmp", cx + 100, cy - 100, 40), 0) << "nowhere else";
    EXPECT_EQ(yellow_in_shot(game / "after.bmp", cx, cy, 40), 0);
}

} // namespace
