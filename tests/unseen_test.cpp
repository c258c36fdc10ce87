// unseen_test.cpp -- runs checked without a screen: the same frames, frame for frame, as play draws them
#include "support.h"
#include "imagefile.h"
#include "input.h"
#include "kinds.h"
#include "level.h"
#include "play.h"
#include "shell.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

using grid = std::vector<std::string>;

struct press {
    int frame, button;
    bool down;
};

struct frame_state {
    int x, y, vx, vy, jumping, result, pickups_left, power, power_time, minutes, seconds, millis;
    bool operator==(const frame_state &) const = default;
};

// What a replay leaves: the state after every frame, and the map's pixels at the end.
struct played {
    std::vector<frame_state> frames;
    std::vector<Uint8> map;
};

// Plays up to `frames` frames of a fresh attempt on the image, drawn or unseen, each frame's
// presses handed to the controls right before it, as a run's are.
played replay(SDL_Surface *(*make)(), const std::vector<press> &presses, int frames, bool drawn)
{
    drop_grid();
    set_level_image(make());
    reset_attempt();
    played out;
    bool over = false;
    for (int frame = 1; frame <= frames && !over; frame++) {
        for (const press &p : presses)
            if (p.frame == frame)
                handle_button(p.button, p.down);
        if (drawn)
            play_frame(&over);
        else
            play_frame_unseen(&over);
        out.frames.push_back({data.x, data.y, data.vx, data.vy, data.jumping, data.result, data.pickups_left,
                              data.power, data.power_time, data.minutes, data.seconds, data.millis});
    }
    for (int r = 0; r < data.map_h; r++)
        for (int c = 0; c < data.map_w; c++)
            out.map.push_back((Uint8)tile_kind_of(get_pixel(data.map, c, r)));
    drop_grid();
    return out;
}

// 20 x 15 tiles of 16 pixels, a floor in the last row, row 13 as given (the player walks along it)
// and row 1 as given (it is row 13 once the grid has turned).
grid floor_with(const std::string &row13, const std::string &row1 = std::string(20, '.'))
{
    grid g(15, std::string(20, '.'));
    g[0] = g[14] = std::string(20, '#');
    g[13] = row13;
    g[1] = row1;
    return g;
}

// Built for each case in each pixel format.
grid the_grid;
int the_bits;
SDL_Surface *grid_image()
{
    return grid_surface(the_grid, the_bits);
}

// A paletted image of four colours, black, white, red and teal: blue and green are both nearest to
// teal, orange to red and yellow to white, so a teal tile is a pickup and a flip at once, every
// hazard a boost and every wall a shield. The pickups are the teal tiles, on the floor at columns
// 4 and 8.
SDL_Surface *four_colour_image()
{
    SDL_Surface *image = SDL_CreateRGBSurface(0, 20, 15, 8, 0, 0, 0, 0);
    SDL_Color colours[4] = {{0, 0, 0, 0}, {255, 255, 255, 0}, {0, 128, 128, 0}, {255, 0, 0, 0}};
    SDL_SetPalette(image, SDL_LOGPAL, colours, 0, 4);
    image->format->palette->ncolors = 4;
    SDL_FillRect(image, NULL, 0);
    for (int c = 0; c < 20; c++)
        set_pixel(image, c, 14, 1);
    set_pixel(image, 4, 13, 2);
    set_pixel(image, 8, 13, 2);
    return image;
}

// One-pixel tiles on the whole screen: the player stands on a floor of them and walks over pickups.
SDL_Surface *fine_image()
{
    grid g(SCREEN_H, std::string(SCREEN_W, '.'));
    g[122] = std::string(SCREEN_W, '#');
    for (int c = 21; c < 80; c += 8) // where the player's probe columns pass
        g[121][(size_t)c] = 'o';
    g[200][300] = 'o'; // out of reach: play goes on
    return grid_surface(g, 8);
}

class Unseen : public testing::Test {
protected:
    fs::path home;
    void SetUp() override
    {
        home = fs::current_path();
        ASSERT_EQ(chdir(scratch_game().c_str()), 0); // play draws its timer in the game's font
        setenv("TILERUN_FAST", "1", 1);
        static bool set_up = (input_setup(), true);
        (void)set_up;
        LoadFont(12);
    }
    void TearDown() override
    {
        CloseFont();
        ASSERT_EQ(chdir(home.c_str()), 0);
    }
};

void expect_same(const played &unseen, const played &drawn)
{
    ASSERT_EQ(unseen.frames.size(), drawn.frames.size());
    for (size_t i = 0; i < drawn.frames.size(); i++)
        ASSERT_TRUE(unseen.frames[i] == drawn.frames[i]) << "frame " << i + 1 << ": pickups left "
                                                          << unseen.frames[i].pickups_left << " unseen, "
                                                          << drawn.frames[i].pickups_left << " drawn";
    EXPECT_EQ(unseen.map, drawn.map);
}

// The frames' logic without drawing gives the states play gives, in every pixel format a level
// image may have: pickups, flips, powers and hazards taken, the last pickup in a frame that also
// ends the attempt, and a level without pickups.
TEST_F(Unseen, FramesAreThoseOfPlayInEveryPixelFormat)
{
    const std::vector<press> right = {{1, BTN_RIGHT, true}};
    const struct {
        const char *what;
        grid level;
        std::vector<press> presses;
        int frames, result; // how the drawn attempt ends: 0 still playing
    } cases[] = {
        {"three pickups walked over", floor_with("...o..o..o.........."), right, 200, 1},
        {"a flip between pickups, one of them on the turned side",
         floor_with("...o..~..o..........", "............o......."), right, 300, 0},
        {"a shield through fire to the last pickup", floor_with("...S.x..o..........."), right, 200, 1},
        {"fire", floor_with(".....x...o.........."), right, 200, -1},
        {"a boost and a jump through a row of pickups overhead", [] {
             grid g = floor_with("...B................");
             g[8] = "....ooooooooo.......";
             return g;
         }(), {{1, BTN_RIGHT, true}, {20, BTN_B, true}, {24, BTN_RIGHT, false}}, 200, 0},
        {"the restart button in the frame the last pickup is taken", floor_with("o..................."),
         {{14, BTN_R, true}}, 40, 1},
        {"a pickup, then the restart button", floor_with("...o.....o.........."),
         {{1, BTN_RIGHT, true}, {30, BTN_R, true}}, 100, -1},
        {"no pickup at all", floor_with("...................."), right, 10, 1},
    };
    for (const auto &c : cases) {
        for (int bits : {8, 16, 24, 32}) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(bits) + " bits");
            the_grid = c.level, the_bits = bits;
            played drawn = replay(grid_image, c.presses, c.frames, true);
            played unseen = replay(grid_image, c.presses, c.frames, false);
            ASSERT_FALSE(drawn.frames.empty());
            EXPECT_EQ(drawn.frames.back().result, c.result);
            expect_same(unseen, drawn);
        }
    }
    for (auto make : {four_colour_image, fine_image}) {
        played drawn = replay(make, {{1, BTN_RIGHT, true}}, 120, true);
        played unseen = replay(make, {{1, BTN_RIGHT, true}}, 120, false);
        expect_same(unseen, drawn);
    }
    EXPECT_EQ(replay(four_colour_image, {{1, BTN_RIGHT, true}}, 120, true).frames.back().result, 1);
    played fine = replay(fine_image, {{1, BTN_RIGHT, true}}, 120, true);
    EXPECT_EQ(fine.frames.back().pickups_left, 1) << "the reachable pickups were taken";
}

// Every shipped route (the built-in levels' replays and forgiving routes, the shipped pack's
// routes), played by the game, saves a run with its best time: checked, the run is verified and
// plays the very frames the game drew, up to the one that finished the level.
TEST(UnseenRuns, EveryShippedRouteIsVerifiedFrameForFrame)
{
    const fs::path sources = fs::path(SOURCE_DIR) / "tests";
    const struct {
        fs::path levels, routes;
        std::string pack; // empty for the built-in levels
    } sets[] = {
        {BUILT_LEVELS, sources / "replays", ""},
        {staged_game() / "data/packs/harbour", sources / "pack-replays/harbour", "harbour"},
    };
    for (const auto &set : sets) {
        fs::path game = scratch_game();
        if (set.pack.empty())
            fs::copy(set.levels, game / "data/levels");
        else if (fs::create_directories(game / "data/packs"))
            fs::copy(set.levels, game / "data/packs" / set.pack, fs::copy_options::recursive);
        std::vector<std::string> names = lines_of(read_text(set.levels / "level-list"));
        ASSERT_FALSE(names.empty()) << set.levels;
        fs::path user = set.pack.empty() ? game / "data/user" : game / "data/user/packs" / set.pack;
        std::vector<std::string> in_set;
        if (!set.pack.empty())
            in_set = {"--pack", set.pack};
        for (const fs::directory_entry &entry : fs::directory_iterator(set.routes)) {
            std::string file = entry.path().filename().string(), name = file.substr(0, file.find('.'));
            if (entry.path().extension() != ".txt")
                continue;
            SCOPED_TRACE(file);
            auto at = std::find(names.begin(), names.end(), name);
            ASSERT_NE(at, names.end()) << "a route of no level";
            std::string number = std::to_string(at - names.begin() + 1);
            fs::remove_all(user);
            std::vector<std::string> args = in_set;
            args.push_back(number);
            run_result play = run_game(game, read_text(entry.path()), args);
            std::vector<trace_row> drawn = level_frames(play.trace, (int)(at - names.begin()));
            ASSERT_FALSE(drawn.empty()) << play.out;
            ASSERT_EQ(drawn.back().result, 1) << "the route finishes its level";

            args = {"--verify", fs::relative(user / "runs" / (name + ".run"), game).string(), number};
            args.insert(args.end(), in_set.begin(), in_set.end());
            run_result check = run_game(game, "", args);
            EXPECT_EQ(check.status, 0) << check.out;
            EXPECT_EQ(check.out.rfind(number + " " + name + ": verified", 0), 0u) << check.out;
            expect_same_frames(check.trace, drawn);
        }
    }
}

// The seed runs of the run fuzzers on the level they are made for: each checked as it is watched,
// frame for frame, to the same end.
TEST(UnseenRuns, TheRunFuzzSeedsAreCheckedAsTheyAreWatched)
{
    fs::path game = scratch_game();
    fs::copy_file(fs::path(BUILT_LEVELS) / "first-steps.png", game / "data/levels/first-steps.png");
    write_list(game, {"first-steps"});
    SDL_Surface *image = load_level_image((game / "data/levels/first-steps.png").c_str());
    ASSERT_NE(image, nullptr);
    SDL_FreeSurface(image);
    char sum[17];
    snprintf(sum, sizeof sum, "%016llx", loaded_image_checksum());
    // The verifier's seeds are a run file after its image line.
    const std::string header = "# tilerun run 1\n# level first-steps\n# image " + std::string(sum) + "\n";
    const fs::path corpus = fs::path(SOURCE_DIR) / "fuzz/corpus";
    const struct {
        const char *target;
        std::string before;
    } targets[] = {{"run_file", ""}, {"run_verify", header}};
    bool verified = false, refused = false, unfinished = false;
    for (const auto &target : targets) {
        for (const fs::directory_entry &seed : fs::directory_iterator(corpus / target.target)) {
            SCOPED_TRACE(seed.path().filename().string());
            write_text(game / "sent.run", target.before + read_text(seed.path()));
            run_result check = run_game(game, "", {"--verify", "sent.run", "first-steps"});
            run_result watch = run_game(game, std::to_string(check.trace.size() + 5) + " press 13\n",
                                        {"--play", "sent.run", "first-steps"});
            expect_same_frames(watch.trace, check.trace);
            bool finished = !check.trace.empty() && check.trace.back().result == 1;
            EXPECT_EQ(check.status == 0, finished) << check.out;
            verified = verified || check.status == 0;
            refused = refused || check.trace.empty();
            unfinished = unfinished || (!check.trace.empty() && !finished);
        }
    }
    EXPECT_TRUE(verified && refused && unfinished) << "the seeds hold runs of each end";
}

// Checking a run needs neither a video mode nor the font: it is done where neither is to be had,
// and where watching cannot start.
TEST(UnseenRuns, CheckingNeedsNoVideoModeAndNoFont)
{
    fs::path game = scratch_game();
    fs::remove_all(game / "data/font");
    fs::copy_file(fs::path(BUILT_LEVELS) / "first-steps.png", game / "data/levels/first-steps.png");
    write_list(game, {"first-steps"});
    fs::copy_file(fs::path(SOURCE_DIR) / "fuzz/corpus/run_file/first-steps", game / "sent.run");
    const std::string no_video = "SDL_VIDEODRIVER=no-such-driver";
    run_result check = run_game(game, "", {"--verify", "sent.run", "1"}, no_video);
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(check.out.rfind("1 first-steps: verified 00:01.900\n", 0), 0u) << check.out;
    run_result watch = run_game(game, "100 press 13\n", {"--play", "sent.run", "1"}, no_video);
    EXPECT_NE(watch.status, 0) << watch.out;
    EXPECT_TRUE(watch.trace.empty());
}

} // namespace
