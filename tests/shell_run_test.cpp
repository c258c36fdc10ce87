// shell_run_test.cpp -- the whole program run headless: command line, intro, quitting, scripts, records
#include "level.h"
#include "support.h"
#include <SDL_image.h>
#include <chrono>
#include <gtest/gtest.h>

namespace {

// Levels whose top row of tiles holds pixels of no kind: play never paints there, so whatever the
// intro left on the screen stays visible in the first frame.
const std::vector<std::string> open_top = {"????", ".o..", "####"};
const SDL_Rect band = {100, 0, 220, 80}; // in the untouched row, right of the HUD's timer
const char LOGO[] = "data/images/rederezevo.png";
const int QUANTUM = 7; // 8-bit components come back from 16-bit pixels at most this far off

// What a load of one of those levels prints.
std::string map_lines(const std::string &name)
{
    return "Map name: " + name + "\n Map width: 4 Map height: 3\n Tile width: 80 Tile height: 80\n";
}
const std::string MAP_LINES = map_lines("a");

// A game of three such levels, a to c, with the staged music, jingle and (when there) logo, played
// before: a first start would list the controls over the band.
fs::path three_level_game()
{
    fs::path game = scratch_game();
    write_text(game / "data/user/udata", "0\n");
    for (const char *name : {"a", "b", "c"})
        write_level(game, name, open_top);
    write_list(game, {"a", "b", "c"});
    for (const char *asset : {"data/music/music.ogg", "data/music/vesmo.wav", LOGO}) {
        fs::path from = staged_game() / asset;
        fs::create_directories((game / asset).parent_path());
        if (fs::exists(from))
            fs::copy_file(from, game / asset);
    }
    return game;
}

struct rgb {
    int r, g, b;
};

// The band's colours read from a picture, row by row.
std::vector<rgb> band_of(SDL_Surface *picture)
{
    std::vector<rgb> colours;
    for (int y = band.y; y < band.y + band.h; y++) {
        for (int x = band.x; x < band.x + band.w; x++) {
            Uint8 r, g, b, a;
            SDL_GetRGBA(get_pixel(picture, x, y), picture->format, &r, &g, &b, &a);
            colours.push_back({r, g, b});
        }
    }
    return colours;
}

// What the band must show after the intro: the logo over the black screen, its magenta left out.
std::vector<rgb> logo_band(const fs::path &logo_path, int *magenta)
{
    SDL_Surface *logo = IMG_Load(logo_path.c_str());
    EXPECT_NE(logo, nullptr);
    if (!logo)
        return {};
    EXPECT_EQ(logo->w, 320);
    EXPECT_EQ(logo->h, 240);
    std::vector<rgb> colours = band_of(logo);
    *magenta = 0;
    for (rgb &c : colours) {
        if (c.r == 255 && c.g == 0 && c.b == 255) {
            c = {0, 0, 0};
            ++*magenta;
        }
    }
    SDL_FreeSurface(logo);
    return colours;
}

std::vector<rgb> shot_band(const fs::path &path)
{
    SDL_Surface *shot = SDL_LoadBMP(path.c_str());
    EXPECT_NE(shot, nullptr) << path;
    if (!shot)
        return {};
    EXPECT_EQ(shot->w, 320);
    EXPECT_EQ(shot->h, 240);
    std::vector<rgb> colours = band_of(shot);
    SDL_FreeSurface(shot);
    return colours;
}

// How many of the band's pixels differ from the expected ones by more than the 16-bit rounding.
int mismatches(const std::vector<rgb> &got, const std::vector<rgb> &want)
{
    if (got.size() != want.size())
        return -1;
    int count = 0;
    for (size_t i = 0; i < got.size(); i++)
        count += abs(got[i].r - want[i].r) > QUANTUM || abs(got[i].g - want[i].g) > QUANTUM ||
                 abs(got[i].b - want[i].b) > QUANTUM;
    return count;
}

const std::vector<rgb> black_band(band.w * band.h, rgb{0, 0, 0});

struct arg_case {
    const char *name;
    std::vector<std::string> args;
    bool intro;
    int level; // index of the level played first
};

const arg_case arg_cases[] = {
    {"NoArgument", {}, true, 0},
    {"One", {"1"}, false, 0},
    {"Two", {"2"}, false, 1},
    {"Zero", {"0"}, true, 0},
    {"Word", {"abc"}, true, 0},
    {"Empty", {""}, true, 0},
    {"Negative", {"-3"}, true, 0},
    {"TwoArguments", {"2", "3"}, true, 0},
    {"NumberThenLetters", {"3x"}, false, 2},
    {"LeadingSpace", {" 2"}, false, 1},
};

void PrintTo(const arg_case &c, std::ostream *os)
{
    *os << c.name;
}

class CommandLine : public testing::TestWithParam<arg_case> {};

TEST_P(CommandLine, IntroAndFirstLevel)
{
    const arg_case &c = GetParam();
    fs::path game = three_level_game();
    if (!fs::exists(game / LOGO))
        GTEST_SKIP() << "the build has not staged the intro logo";
    int magenta = 0;
    std::vector<rgb> logo = logo_band(game / LOGO, &magenta);
    // The band must tell the two cases apart and show the colour key at work.
    ASSERT_GT(mismatches(logo, black_band), 1000);
    ASSERT_GT(magenta, 100);

    run_result run = run_game(game, "1 shot shot.bmp\n2 quit\n", c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, map_lines(std::string(1, (char)('a' + c.level))));
    ASSERT_EQ(run.trace.size(), 2u);
    EXPECT_EQ(run.trace[0].level, c.level);
    std::vector<rgb> shot = shot_band(game / "shot.bmp");
    EXPECT_EQ(mismatches(shot, c.intro ? logo : black_band), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, CommandLine, testing::ValuesIn(arg_cases),
                         [](const testing::TestParamInfo<arg_case> &info) { return std::string(info.param.name); });

// A logo that is missing or cannot be decoded leaves the screen black; the run goes on.
TEST(Intro, UnusableLogoShowsBlack)
{
    for (bool missing : {true, false}) {
        SCOPED_TRACE(missing ? "missing" : "undecodable");
        fs::path game = three_level_game();
        fs::remove(game / LOGO);
        if (!missing)
            write_text(game / LOGO, std::string("\x89PNG\r\n\x1a\n", 8) + "broken");
        run_result run = run_game(game, "1 shot shot.bmp\n2 quit\n");
        EXPECT_EQ(run.status, 0);
        // The image decoder may complain on standard error, which the run's output includes.
        ASSERT_GE(run.out.size(), MAP_LINES.size());
        EXPECT_EQ(run.out.substr(run.out.size() - MAP_LINES.size()), MAP_LINES);
        EXPECT_EQ(run.trace.size(), 2u);
        EXPECT_EQ(mismatches(shot_band(game / "shot.bmp"), black_band), 0);
    }
}

// Outside fast mode the intro holds for its 2.1 s. Only the lower bound is checked: a slow machine
// must not fail a test, and the skipped intro shows in the screenshots above.
TEST(Intro, LastsItsTimeOutsideFastMode)
{
    fs::path game = three_level_game();
    auto seconds = [&](const std::vector<std::string> &args, const std::string &env) {
        auto start = std::chrono::steady_clock::now();
        run_result run = run_game(game, "1 quit\n", args, env);
        EXPECT_EQ(run.status, 0);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    EXPECT_GE(seconds({}, "TILERUN_FAST=0"), 2.1);
}

TEST(Quit, AtOnceExitsQuietly)
{
    for (const std::vector<std::string> &args : {std::vector<std::string>{}, {"1"}}) {
        SCOPED_TRACE(args.empty() ? "intro" : "level 1");
        fs::path game = three_level_game();
        run_result run = run_game(game, "1 quit\n", args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, MAP_LINES);
        ASSERT_EQ(run.trace.size(), 1u);
        EXPECT_EQ(run.trace[0].step, 1);
    }
}

TEST(Quit, MissingMusicCostsOnlyTheSound)
{
    fs::path game = three_level_game();
    fs::remove_all(game / "data/music");
    run_result run = run_game(game, "1 quit\n");
    EXPECT_EQ(run.status, 0);
    std::string first = run.out.substr(0, run.out.find('\n') + 1);
    EXPECT_EQ(first.rfind("Unable to load Ogg file: ", 0), 0u) << run.out;
    EXPECT_EQ(run.out.substr(first.size()), MAP_LINES);
    EXPECT_EQ(run.trace.size(), 1u);
}

TEST(Quit, WithoutAudioDevicePlaysSilently)
{
    fs::path game = three_level_game();
    run_result run = run_game(game, "1 press 16\n2 release 16\n3 quit\n", {}, "SDL_AUDIODRIVER=nosuchdevice");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, MAP_LINES);
    EXPECT_EQ(run.trace.size(), 3u);
    EXPECT_EQ(read_text(game / "data/user/volume"), "74");
}

TEST(Startup, CreatesMissingUserFolder)
{
    fs::path game = three_level_game();
    fs::remove_all(game / "data/user");
    run_result run = run_game(game, "1 press 17\n2 quit\n", {"1"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(fs::is_directory(game / "data/user"));
    EXPECT_EQ(read_text(game / "data/user/volume"), "54"); // and the game can save in it
}

TEST(Startup, SavedVolumeIsReadAtStart)
{
    fs::path game = three_level_game();
    write_text(game / "data/user/volume", "120");
    run_result run = run_game(game, "1 press 16\n2 press 16\n3 quit\n", {"1"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_text(game / "data/user/volume"), "128");
}

// A display that cannot start is a failure the caller must see: a message and status 1, for play and
// for watching a run alike.
TEST(Startup, FailedStartEndsWithoutPlay)
{
    fs::path game = three_level_game();
    write_text(game / "a.run", "# tilerun run 1\n");
    for (const std::vector<std::string> &args : {std::vector<std::string>{"1"}, {}, {"--play", "a.run", "1"}}) {
        SCOPED_TRACE(args.empty() ? "no argument" : args[0]);
        run_result run = run_game(game, "1 quit\n", args, "SDL_VIDEODRIVER=nosuchdriver");
        EXPECT_EQ(run.status, 1);
        // Classic SDL refuses to start; SDL 1.2 over SDL2 starts and then cannot set the video mode.
        EXPECT_TRUE(run.out.rfind("Cannot start SDL: ", 0) == 0 || run.out == "Error creating screen\n") << run.out;
        EXPECT_TRUE(run.trace.empty());
    }
}

struct bad_script {
    const char *name;
    std::string text;
    int line;
};

const bad_script bad_scripts[] = {
    {"UnknownAction", "1 jump\n", 1},
    {"AfterCommentsAndBlanks", "# warm up\n\n1 press 6\n   \n5 press 19\n", 5},
    {"StepZero", "0 quit\n", 1},
    {"StepNotANumber", "x quit\n", 1},
    {"PressWithoutButton", "1 press\n", 1},
    {"ButtonWithLetters", "2 release 3x\n", 1},
    {"NegativeButton", "1 press -1\n", 1},
    {"QuitWithArgument", "1 press 2\n3 quit now\n", 2},
    {"ShotWithoutPath", "1 shot\n", 1},
    {"StepOnly", "7\n", 1},
    {"WordAfterButton", "1 press 6 7\n", 1},
    {"StepWithLetters", "1x press 6\n", 1},
    {"SignedButton", "1 press +6\n", 1},
};

void PrintTo(const bad_script &c, std::ostream *os)
{
    *os << c.name;
}

class ScriptError : public testing::TestWithParam<bad_script> {};

TEST_P(ScriptError, EndsBeforeStartWithFileAndLine)
{
    const bad_script &c = GetParam();
    fs::path game = three_level_game();
    run_result run = run_game(game, c.text, {"1"});
    EXPECT_EQ(run.status, 2);
    std::string prefix = "input.txt:" + std::to_string(c.line) + ":";
    EXPECT_EQ(run.out.rfind(prefix, 0), 0u) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out; // nothing of start-up
    EXPECT_TRUE(run.trace.empty());
    EXPECT_FALSE(fs::exists(game / "data/user/hiscore"));
}

INSTANTIATE_TEST_SUITE_P(Table, ScriptError, testing::ValuesIn(bad_scripts),
                         [](const testing::TestParamInfo<bad_script> &info) { return std::string(info.param.name); });

TEST(Script, MissingScriptEndsBeforeStart)
{
    fs::path game = three_level_game();
    run_result run = run_game(game, "1 quit\n", {"1"}, "TILERUN_INPUT=absent.txt");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("absent.txt"), std::string::npos) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    EXPECT_TRUE(run.trace.empty());
}

TEST(Script, CommentsBlanksAndSpacesAreAccepted)
{
    fs::path game = three_level_game();
    run_result run = run_game(game, "# a comment\n\n  \t\n  2 press 6\r\n3 quit\n", {"1"});
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.trace.size(), 3u);
    EXPECT_EQ(run.trace[0].vx, 0);
    EXPECT_EQ(run.trace[1].vx, 4);
}

// A run is recorded and the record played back: the second run must go exactly as the first.
TEST(Record, ReplaysTheRunExactly)
{
    fs::path game = scratch_game();
    write_level(game, "a", {".......o", "........", "........", "........", "........", "########"});
    write_list(game, {"a"});
    // Right, a jump, a pause across several passes with a release thrown away in it, then left.
    const std::string script = "3 press 6\n10 press 13\n11 release 13\n14 press 8\n15 release 6\n17 press 8\n"
                               "18 release 8\n22 press 2\n28 release 2\n32 quit\n";
    run_result first = run_game(game, script, {"1"}, "TILERUN_RECORD=record.txt");
    ASSERT_EQ(first.status, 0);
    std::string record = read_text(game / "record.txt");
    EXPECT_EQ(record, script);

    run_result again = run_game(game, record, {"1"});
    ASSERT_EQ(again.status, 0);
    ASSERT_EQ(again.trace.size(), first.trace.size());
    // Passes 15 to 17 belong to the pause, inside the frame of pass 14.
    EXPECT_EQ(first.trace.size(), 29u);
    bool moved = false, jumped = false;
    for (size_t i = 0; i < first.trace.size(); i++) {
        const trace_row &a = first.trace[i], &b = again.trace[i];
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(std::tie(a.step, a.level, a.x, a.y, a.vx, a.vy, a.jumping, a.result, a.pickups_left, a.power,
                           a.power_time, a.time),
                  std::tie(b.step, b.level, b.x, b.y, b.vx, b.vy, b.jumping, b.result, b.pickups_left, b.power,
                           b.power_time, b.time));
        moved |= a.vx != 0;
        jumped |= a.vy < 0;
    }
    EXPECT_TRUE(moved);
    EXPECT_TRUE(jumped);
}

} // namespace

namespace {

// Every line of the level list is checked before anything is played or written, by the game and the
// editor alike: a bad line can no longer be reached by play and saved as the progress.
TEST(Startup, TheWholeListIsCheckedFirstByGameAndEditorAlike)
{
    const std::string bad_name = "data/levels/level-list:2: a level name is 1 to 33 characters";
    const struct {
        const char *what;
        std::string list, message;
    } cases[] = {
        {"empty line after the last level", "a\n\n", bad_name},
        {"a path out of the folder", "a\n../evil\n", bad_name},
        {"hidden name", "a\n.x\n", bad_name},
        {"name too long", "a\n" + std::string(34, 'n') + "\n", bad_name},
        {"NUL inside a name", std::string("a\nb\0c\n", 6), bad_name},
        {"empty list", "", "data/levels/level-list: the level list is empty"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::path game = scratch_game();
        write_level(game, "a", open_top);
        write_text(game / "data/levels/level-list", c.list);
        fs::remove_all(game / "data/user");
        run_result play = run_game(game, "1 quit\n", {"1"});
        EXPECT_EQ(play.status, 1);
        EXPECT_EQ(play.out.rfind(c.message, 0), 0u) << play.out;
        EXPECT_TRUE(play.trace.empty());
        EXPECT_FALSE(fs::exists(game / "data/user")) << "nothing is written before the list is checked";
        for (const std::vector<std::string> &args : {std::vector<std::string>{"1"}, {"1", "n"}}) {
            run_result edit = run_program("leveleditor", game, "1 press 9\n", args);
            EXPECT_EQ(edit.status, 1);
            EXPECT_NE(edit.out.find(c.message), std::string::npos) << edit.out;
            EXPECT_EQ(read_text(game / "data/levels/level-list"), c.list);
        }
    }
}

} // namespace
