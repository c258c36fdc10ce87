// loop_test.cpp -- the play loop from outside: frames, game time, outcomes, records and the pause
#include "support.h"
#include "level.h"
#include "play.h"
#include <gtest/gtest.h>
#include <algorithm>

namespace {

using grid = std::vector<std::string>;

// No pickup at all: completed in the first frame.
const grid NO_PICKUPS = {"...", "...", "###"};
// Tiles 106 x 80: the player falls from y 120 and its probe row reaches the pickup in frame 7.
const grid PICKUP_BELOW = {"...", "...", "o.."};
// Tiles 16 x 16, a floor in the last row, the one pickup out of reach: play goes on until left.
const grid ENDLESS = [] {
    grid g(15, std::string(20, '.'));
    g[0][19] = 'o';
    g[14] = std::string(20, '#');
    return g;
}();

const std::string NO_RECORD = std::string(18, ' ') + "\n";

std::string record_line(int time)
{
    std::string text = std::to_string(time);
    return text + std::string(18 - text.size(), ' ') + "\n";
}

// A game folder whose level list holds the given levels, named a, b, ...
fs::path game_with(const std::vector<grid> &levels)
{
    fs::path game = scratch_game();
    std::vector<std::string> names;
    for (const grid &level : levels) {
        names.push_back(std::string(1, (char)('a' + names.size())));
        write_level(game, names.back(), level);
    }
    write_list(game, names);
    return game;
}

TEST(Loop, ACompletionInFrameKTakes25TimesK)
{
    // A level without pickups is completed in its first frame; the falling player takes the
    // pickup below it in frame 7.
    struct {
        grid level;
        int k;
    } const cases[] = {{NO_PICKUPS, 1}, {PICKUP_BELOW, 7}};
    for (const auto &c : cases) {
        fs::path game = game_with({c.level});
        run_result run = run_game(game, std::to_string(c.k) + " quit\n", {"1"});
        EXPECT_EQ(run.status, 0);
        ASSERT_EQ(run.trace.size(), (size_t)c.k) << run.out;
        for (int frame = 1; frame <= c.k; frame++) {
            const trace_row &row = run.trace[frame - 1];
            EXPECT_EQ(row.step, frame);
            EXPECT_EQ(row.level, 0);
            EXPECT_EQ(row.time, 25 * frame);
            EXPECT_EQ(row.result, frame == c.k ? 1 : 0) << "frame " << frame;
            EXPECT_EQ(row.pickups_left, frame == c.k ? 0 : 1) << "frame " << frame;
        }
        EXPECT_EQ(read_text(game / "data/user/hiscore"), record_line(25 * c.k));
    }
}

TEST(Loop, FortyFramesMakeASecondAnd2400AMinute)
{
    fs::path game = game_with({ENDLESS});
    run_result run = run_game(game, "2400 quit\n", {"1"});
    ASSERT_EQ(run.trace.size(), 2400u) << run.out;
    for (int frame = 1; frame <= 2400; frame++) {
        ASSERT_EQ(run.trace[frame - 1].step, frame);
        ASSERT_EQ(run.trace[frame - 1].time, 25 * frame);
    }
    EXPECT_EQ(run.trace[39].time, 1000);
    EXPECT_EQ(run.trace[2399].time, 60000);
    EXPECT_EQ(run.trace[2399].result, 0);
    EXPECT_EQ(run.trace[2399].y, 208) << "standing on the floor";
}

TEST(Loop, TheTimerCarriesIntoSecondsAndMinutes)
{
    struct {
        int frames, minutes, seconds, millis;
    } const cases[] = {{39, 0, 0, 975}, {40, 0, 1, 0}, {2399, 0, 59, 975}, {2400, 1, 0, 0}, {4840, 2, 1, 0}};
    for (const auto &k : cases) {
        data.minutes = data.seconds = data.millis = 0;
        for (int i = 0; i < k.frames; i++)
            step_timer();
        EXPECT_EQ(data.minutes, k.minutes) << k.frames << " frames";
        EXPECT_EQ(data.seconds, k.seconds) << k.frames << " frames";
        EXPECT_EQ(data.millis, k.millis) << k.frames << " frames";
    }
}

TEST(Loop, FinishingWinsOverDeathAndRestartInTheSameFrame)
{
    // Tiles 4 x 80: the player at x 1 straddles columns 0 and 1 from the first frame.
    grid pickup_then_hazard(3, std::string(80, '.'));
    pickup_then_hazard[1][0] = 'o';
    pickup_then_hazard[1][1] = 'x';
    grid hazard_only = pickup_then_hazard;
    hazard_only[1][0] = '.';
    hazard_only[0][79] = 'o';
    const grid pickup_at_start = {"...", "o..", "..."};
    struct {
        const char *what;
        grid level;
        std::string script;
        int result;
    } const cases[] = {
        {"pickup and hazard", pickup_then_hazard, "1 quit\n", 1},
        {"hazard", hazard_only, "1 quit\n", -1},
        {"pickup and restart", pickup_at_start, "1 press 11\n1 quit\n", 1},
        {"restart", ENDLESS, "1 press 11\n1 quit\n", -1},
    };
    for (const auto &k : cases) {
        fs::path game = game_with({k.level});
        run_result run = run_game(game, k.script, {"1"});
        ASSERT_EQ(run.trace.size(), 1u) << k.what << "\n" << run.out;
        EXPECT_EQ(run.trace[0].result, k.result) << k.what;
        EXPECT_EQ(read_text(game / "data/user/hiscore"), k.result == 1 ? record_line(25) : "") << k.what;
        EXPECT_EQ(read_text(game / "data/user/udata"), k.result == 1 ? "1\n" : "0\n") << k.what;
    }
}

TEST(Loop, SelectLetsItsFrameFinish)
{
    fs::path game = game_with({ENDLESS});
    run_result run = run_game(game, "5 press 9\n", {"1"});
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.trace.size(), 5u) << run.out;
    const trace_row &last = run.trace[4];
    EXPECT_EQ(last.step, 5);
    EXPECT_EQ(last.y, 135) << "the frame still moved the player";
    EXPECT_EQ(last.time, 125);
    EXPECT_EQ(last.result, 0);
}

TEST(Loop, FinishingTheLastLevelReplaysIt)
{
    fs::path game = game_with({NO_PICKUPS, NO_PICKUPS});
    run_result run = run_game(game, "4 quit\n", {"1"});
    ASSERT_EQ(run.trace.size(), 4u) << run.out;
    const int levels[] = {0, 1, 1, 1};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(run.trace[i].level, levels[i]) << "frame " << i + 1;
        EXPECT_EQ(run.trace[i].result, 1);
        EXPECT_EQ(run.trace[i].time, 25) << "every attempt starts its timer at 0";
    }
    EXPECT_EQ(read_text(game / "data/user/udata"), "2\n");
    EXPECT_EQ(read_text(game / "data/user/hiscore"), record_line(25) + record_line(25));
}

// Pixels of the "New Highscore!" grey (150, 150, 150) in the area of the message, in a screenshot
// of the 16-bit screen: its channels keep 5 or 6 bits, so each reads back within a few steps of 150.
int record_message_pixels(const fs::path &shot)
{
    SDL_Surface *image = SDL_LoadBMP(shot.c_str());
    if (!image)
        return -1;
    int n = 0;
    for (int y = 95; y < 125; y++) {
        for (int x = 105; x < 260; x++) {
            Uint8 r, g, b;
            SDL_GetRGB(get_pixel(image, x, y), image->format, &r, &g, &b);
            auto near_150 = [](Uint8 v) { return v >= 142 && v <= 155; };
            n += near_150(r) && near_150(g) && near_150(b);
        }
    }
    SDL_FreeSurface(image);
    return n;
}

TEST(Loop, ANewRecordIsShownOverTheLastFrame)
{
    // The shot of step 1 is taken when the next pass begins, after the attempt has ended.
    struct {
        std::string stored;
        bool shown;
    } const cases[] = {{"", true}, {record_line(50), true}, {record_line(25), false}};
    for (const auto &k : cases) {
        fs::path game = game_with({NO_PICKUPS});
        if (!k.stored.empty())
            write_text(game / "data/user/hiscore", k.stored);
        run_result run = run_game(game, "1 shot record.bmp\n1 quit\n", {"1"});
        ASSERT_EQ(run.trace.size(), 1u) << run.out;
        int grey = record_message_pixels(game / "record.bmp");
        ASSERT_GE(grey, 0) << "no screenshot";
        if (k.shown)
            EXPECT_GT(grey, 50) << "stored '" << k.stored << "'";
        else
            EXPECT_EQ(grey, 0) << "stored '" << k.stored << "'";
        EXPECT_EQ(read_text(game / "data/user/hiscore"), k.shown ? record_line(25) : k.stored);
    }
}

// START in the frame of step 3 pauses it; the pause's own passes follow. Presses in the pause are
// thrown away, a release of the direction that set the speed is seen when play resumes, and a quit
// request ends the pause and play.
TEST(Loop, ThePauseKeepsReleasesAndQuitsButThrowsPressesAway)
{
    const struct {
        const char *name;
        std::string script;
        std::vector<int> steps, xs, vxs;
    } cases[] = {
        {"right let go, left and SELECT pressed in the pause",
         "1 press 6\n3 press 8\n4 release 6\n5 press 2\n6 press 9\n7 press 8\n11 press 9\n",
         {1, 2, 3, 8, 9, 10, 11}, {5, 9, 9, 9, 9, 9, 9}, {4, 4, 0, 0, 0, 0, 0}},
        {"another direction let go in the pause", "1 press 6\n3 press 8\n4 release 2\n5 press 8\n9 press 9\n",
         {1, 2, 3, 6, 7, 8, 9}, {5, 9, 13, 17, 21, 25, 29}, {4, 4, 4, 4, 4, 4, 4}},
        {"a quit request in the pause", "1 press 6\n3 press 8\n5 quit\n", {1, 2, 3}, {5, 9, 13}, {4, 4, 4}},
        {"right let go after the pause", "1 press 6\n3 press 8\n5 press 8\n7 release 6\n9 press 9\n",
         {1, 2, 3, 6, 7, 8, 9}, {5, 9, 13, 17, 17, 17, 17}, {4, 4, 4, 4, 0, 0, 0}},
    };
    fs::path game = game_with({ENDLESS});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        run_result run = run_game(game, c.script, {"1"});
        EXPECT_EQ(run.status, 0);
        ASSERT_EQ(run.trace.size(), c.steps.size()) << run.out;
        for (size_t i = 0; i < c.steps.size(); i++) {
            EXPECT_EQ(run.trace[i].step, c.steps[i]) << "frame " << i + 1;
            EXPECT_EQ(run.trace[i].x, c.xs[i]) << "frame " << i + 1;
            EXPECT_EQ(run.trace[i].vx, c.vxs[i]) << "frame " << i + 1;
            EXPECT_EQ(run.trace[i].time, 25 * (int)(i + 1)) << "the paused frame counts 25 like any other";
        }
    }
}

} // namespace

namespace {

// Level b's only pickup lies where the player stands on level a; a shelf holds a fresh attempt on b
// far above it. Choosing b on the select screen while standing there must not finish b.
TEST(Loop, ChoosingALevelRestartsPlayOnItWithAFreshTimer)
{
    grid b = ENDLESS;
    b[0][19] = '.';
    b[13][0] = 'o';
    b[9].replace(0, 4, "####");
    fs::path game = game_with({ENDLESS, b});
    write_text(game / "data/user/udata", "1\n");
    // Frame 30 opens the screen; its passes 31 to 34 reload a, browse to b, load it and leave.
    run_result run = run_game(game, "30 press 10\n31 release 10\n32 press 6\n33 release 6\n34 press 13\n"
                                    "50 quit\n", {"1"});
    EXPECT_EQ(run.status, 0) << run.out;
    const trace_row *chosen = nullptr;
    for (const trace_row &row : run.trace) {
        EXPECT_NE(row.result, 1) << "step " << row.step << " finished a level";
        if (row.step == 30)
            chosen = &row;
    }
    ASSERT_NE(chosen, nullptr) << run.out;
    EXPECT_EQ(chosen->level, 1);
    EXPECT_EQ(chosen->result, -1);
    EXPECT_EQ(chosen->y, 13 * 16) << "the interrupted frame moved the player";
    ASSERT_EQ(run.trace.back().step, 50);
    auto first = std::find_if(run.trace.begin(), run.trace.end(), [](const trace_row &row) { return row.step == 35; });
    ASSERT_NE(first, run.trace.end());
    EXPECT_EQ(first->level, 1);
    EXPECT_EQ(first->time, 25) << "the attempt on b starts with a fresh timer";
    EXPECT_EQ(run.trace.back().y, 8 * 16) << "the fresh attempt stands on the shelf";
    EXPECT_EQ(read_text(game / "data/user/hiscore"), "");
    EXPECT_EQ(read_text(game / "data/user/udata"), "1\n");
}

// The message area of a screenshot, for comparing what two runs showed there.
std::vector<Uint32> message_area(const fs::path &shot)
{
    std::vector<Uint32> out;
    SDL_Surface *image = SDL_LoadBMP(shot.c_str());
    if (!image)
        return out;
    for (int y = 95; y < 125; y++)
        for (int x = 105; x < 260; x++)
            out.push_back(get_pixel(image, x, y));
    SDL_FreeSurface(image);
    return out;
}

TEST(Loop, ARecordThatCannotBeSavedIsNotAnnouncedAsOne)
{
    fs::path saved = game_with({NO_PICKUPS}), blocked = game_with({NO_PICKUPS});
    fs::create_directories(blocked / "data/user/hiscore/x"); // the best-time file cannot be written
    const std::string script = "1 shot record.bmp\n1 quit\n";
    run_result ok = run_game(saved, script, {"1"}), failed = run_game(blocked, script, {"1"});
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(failed.status, 0);
    EXPECT_GT(record_message_pixels(saved / "record.bmp"), 50);
    EXPECT_GT(record_message_pixels(blocked / "record.bmp"), 50) << "the failure is shown";
    EXPECT_NE(message_area(saved / "record.bmp"), message_area(blocked / "record.bmp"))
        << "the failure is shown as something other than \"New Highscore!\"";
    EXPECT_EQ(failed.out.find("New Highscore"), std::string::npos);
    EXPECT_NE(failed.out.find("Records cannot be saved"), std::string::npos) << failed.out;
    EXPECT_EQ(read_text(saved / "data/user/hiscore"), record_line(25));
}

// Level numbers far beyond a one-level list, from the command line or the progress file (levels
// removed since it was saved), count as the last level: it is played and its record saved on its
// own line, never past the list.
TEST(Loop, LevelsBeyondTheListCountAsTheLastLevel)
{
    const struct {
        std::vector<std::string> args;
        std::string progress;
    } cases[] = {
        {{"200000"}, "0\n"}, {{"3"}, "0\n"}, {{"2"}, "0\n"}, {{"1"}, "0\n"},
        {{"-2147483648"}, "0\n"}, // no level number: the stored progress, 0
        {{"99999999999"}, "0\n"}, {{}, "999999999\n"}, {{}, "3\n"}, {{}, "1\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.args.empty() ? "progress " + c.progress : "argument " + c.args[0]));
        fs::path game = game_with({NO_PICKUPS});
        write_text(game / "data/user/udata", c.progress);
        run_result run = run_game(game, "3 quit\n", c.args);
        EXPECT_EQ(run.status, 0) << run.out;
        ASSERT_EQ(run.trace.size(), 3u);
        for (const trace_row &row : run.trace)
            EXPECT_EQ(row.level, 0) << "the last level is played as itself";
        EXPECT_EQ(run.out.find("Map name: a"), run.out.find("Map name: ")) << "the last level is played";
        EXPECT_EQ(run.out.find("not saved"), std::string::npos) << run.out;
        EXPECT_EQ(read_text(game / "data/user/hiscore"), record_line(25));
    }
}

} // namespace
