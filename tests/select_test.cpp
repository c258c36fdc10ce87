// select_test.cpp -- the level select screen: browsing rules, the still picture, leaving, ending, the editor
#include "support.h"
#include "input.h"
#include "level.h"
#include "records.h"
#include "shell.h"
#include "pack.h"
#include <gtest/gtest.h>
#include <cstring>
#include <sstream>

namespace {

TEST(Browse, Steps)
{
    const struct {
        int maxlevel, level, step, expected;
    } cases[] = {
        // One level unlocked: every step stays on it.
        {0, 0, 1, 0}, {0, 0, -1, 0}, {0, 0, 5, 0}, {0, 0, -5, 0}, {0, 0, 0, 0},
        {12, 3, 5, 8}, {12, 7, 5, 12}, {12, 8, 5, 12}, {12, 12, 5, 12},
        {12, 6, -5, 1}, {12, 5, -5, 0}, {12, 4, -5, 0},
        {12, 11, 1, 12}, {12, 12, 1, 0}, {12, 1, -1, 0}, {12, 0, -1, 12},
        {12, 5, 0, 5},
        // Above maxlevel (a level given on the command line): up wraps or drops, down steps on.
        {3, 10, 1, 0}, {3, 10, 5, 3}, {3, 10, -1, 9}, {3, 10, -5, 5},
    };
    for (const auto &c : cases) {
        data.maxlevel = c.maxlevel;
        EXPECT_EQ(browse_level(c.level, c.step), c.expected)
            << "maxlevel " << c.maxlevel << ", level " << c.level << ", step " << c.step;
    }
}

std::vector<Uint16> screen_pixels()
{
    std::vector<Uint16> pixels;
    for (int y = 0; y < screen->h; y++) {
        const Uint16 *row = (const Uint16 *)((const Uint8 *)screen->pixels + y * screen->pitch);
        pixels.insert(pixels.end(), row, row + screen->w);
    }
    return pixels;
}

void push_button(int button)
{
    SDL_Event event{};
    event.type = SDL_JOYBUTTONDOWN;
    event.jbutton.type = SDL_JOYBUTTONDOWN;
    event.jbutton.button = (Uint8)button;
    event.jbutton.state = SDL_PRESSED;
    ASSERT_EQ(SDL_PushEvent(&event), 0);
}

// The select screen's own lines in small print: the set's name on top, and the buttons of the
// device in hand above the name. The buttons these tests push come from joystick 0, which has no
// axes: the console's own, so its buttons are the ones named.
void draw_expected_small_lines(const char *set)
{
    CloseFont();
    LoadFont(10);
    BlitTextOutlined(2, -1, set, 150, 150, 150);
    BlitTextOutlined(2, 177, "Stick L R: level   B: play   A: edit   X: new   Y: watch", 150, 150, 150);
    BlitTextOutlined(2, 190, "START: sets   SELECT: quit", 150, 150, 150);
}

// The still screen shows the preview, the best time at (5, 5), the number and the name, in grey at 32
// points, and its small lines in the room these leave; the expected picture is drawn from the
// expected texts.
TEST(SelectScreen, StillFrameShowsTheBestTime)
{
    const struct {
        int besttime;
        const char *shown; // nullptr: no time drawn
    } cases[] = {
        {60000, "01:00.000"}, {975, "00:00.975"}, {61050, "01:01.050"}, {25, "00:00.025"},
        {3599975, "59:59.975"}, {-1, nullptr},
    };
    fs::path home = fs::current_path();
    fs::current_path(scratch_game());
    LoadFont(12);
    TTF_Font *play_font = TTF_OpenFont("data/font/font.ttf", 12);
    ASSERT_NE(play_font, nullptr);
    use_grid({"o.#.", "....", "####"});
    strcpy(data.levelname, "here");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.besttime);
        data.level = data.maxlevel = 4;
        data.besttime = c.besttime;
        data.result = data.quit = 0;
        FillScreen(NULL, 0, 0, 0);
        push_button(BTN_B);
        level_select();
        std::vector<Uint16> shown = screen_pixels();
        EXPECT_EQ(data.result, -1);
        EXPECT_EQ(data.quit, 0);
        EXPECT_EQ(data.level, 4);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(TTF_FontHeight(font), TTF_FontHeight(play_font)); // play's font is back

        CloseFont();
        LoadFont(32);
        FillScreen(NULL, 0, 0, 0);
        draw_map();
        if (c.shown)
            BlitTextOutlined(5, 5, c.shown, 150, 150, 150);
        BlitTextOutlined(144, 100, "4", 150, 150, 150);
        BlitTextOutlined(2, 200, "here", 150, 150, 150);
        draw_expected_small_lines("Built-in levels");
        CloseFont();
        LoadFont(12);
        EXPECT_TRUE(shown == screen_pixels());
    }
    TTF_CloseFont(play_font);
    CloseFont();
    drop_grid();
    fs::current_path(home);
}

// The top line names the set in play: the built-in levels, a pack's title, or its folder's name
// when pack.txt gives none or breaks its rules. The level's title, from the set's titles file, lies
// under the number in play's font, on two lines at most; a level without one shows none.
TEST(SelectScreen, SetNameAndLevelTitle)
{
    const std::string long_title = "Over the hills and far away, through the fire and the flood, past every "
                                   "pickup, and home before dark";
    const std::string wide(16, 'W');
    const struct {
        const char *name;
        std::string pack_txt;    // "": the built-in levels; "-": a pack without pack.txt
        std::string titles;      // the set's titles file; "-" for none
        const char *set;         // the top line
        std::vector<std::string> title_lines;
    } cases[] = {
        {"BuiltInWithTitle", "", "other Not this one\nhere Up and over\n", "Built-in levels", {"Up and over"}},
        {"BuiltInNoTitleFile", "", "-", "Built-in levels", {}},
        {"LevelWithoutTitle", "", "here2 A longer name's title\nher Close\n", "Built-in levels", {}},
        {"PackTitle", "title Harbour Nights\n", "here Quay\r\n", "Harbour Nights", {"Quay"}},
        {"PackWithoutPackTxt", "-", "-", "mine", {}},
        // pack.txt refuses control characters: the folder's name stands in.
        {"PackTitleWithAnEscape", "title \x1b[2JGone\n", "-", "mine", {}},
        // Control characters are dropped; a long title wraps and is cut to two lines ending in "...".
        {"HostileLevelTitle", "title Mine", "here \x1b]0;pwned\x07Tab\there\n", "Mine", {"]0;pwnedTabhere"}},
        {"LongLevelTitle", "title Mine", "here " + long_title + "\n", "Mine",
         {"Over the hills and far away, through the fire and the", "flood, past every pickup, and home before dark"}},
        // Cut at 100 bytes: the words past them never show.
        {"TooLongLevelTitle", "title Mine", "here " + long_title + " and beyond\n", "Mine",
         {"Over the hills and far away, through the fire and the", "flood, past every pickup, and home before dark"}},
        {"TooWideLevelTitle", "title Mine", "here " + wide + " " + wide + " " + wide + "\n", "Mine",
         {wide, wide + "..."}},
    };
    fs::path home = fs::current_path();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::path game = scratch_game();
        fs::current_path(game);
        fs::path folder = game / "data/levels";
        if (!c.pack_txt.empty()) {
            folder = game / "data/packs/mine";
            fs::create_directories(folder);
            write_text(folder / "level-list", "here\n");
            if (c.pack_txt != "-")
                write_text(folder / "pack.txt", c.pack_txt);
        }
        if (c.titles != "-")
            write_text(folder / "titles", c.titles);
        ASSERT_TRUE(set_pack(c.pack_txt.empty() ? "" : "mine"));
        use_grid({"o.#.", "....", "####"});
        strcpy(data.levelname, "here");
        data.level = data.maxlevel = 0;
        data.besttime = -1;
        data.result = data.quit = 0;
        LoadFont(12);
        FillScreen(NULL, 0, 0, 0);
        push_button(BTN_B);
        level_select();
        std::vector<Uint16> shown = screen_pixels();

        CloseFont();
        LoadFont(32);
        FillScreen(NULL, 0, 0, 0);
        draw_map();
        BlitTextOutlined(144, 100, "0", 150, 150, 150);
        BlitTextOutlined(2, 200, "here", 150, 150, 150);
        draw_expected_small_lines(c.set);
        CloseFont();
        LoadFont(12);
        for (size_t i = 0; i < c.title_lines.size(); i++) {
            int w = 0, h = 0;
            ASSERT_EQ(TTF_SizeText(font, c.title_lines[i].c_str(), &w, &h), 0);
            EXPECT_LE(2 + w, 320) << "the title leaves the screen";
            BlitTextOutlined(2, 133 + 14 * (int)i, c.title_lines[i].c_str(), 150, 150, 150);
        }
        EXPECT_TRUE(shown == screen_pixels());
        CloseFont();
        drop_grid();
        set_pack("");
        fs::current_path(home);
    }
}

// A game of 13 levels l0 ... l12 that never end by themselves: the pickup is out of reach.
fs::path browsing_game(const std::string &progress)
{
    fs::path game = scratch_game();
    std::vector<std::string> names;
    for (int i = 0; i <= 12; i++) {
        names.push_back("l" + std::to_string(i));
        write_level(game, names.back(), {"o...", "....", "####"});
    }
    write_list(game, names);
    write_text(game / "data/user/udata", progress);
    return game;
}

// The levels loaded, in order, from the game's diagnostic lines.
std::vector<std::string> loaded(const std::string &out)
{
    std::vector<std::string> names;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Map name: ", 0) == 0)
            names.push_back(line.substr(10));
    return names;
}

// Step 1 opens the screen with L, step 2 releases it (the level shown is reloaded); from step 3 on
// each pass is one frame of the screen. B leaves it, play starts the level chosen, and the run ends.
TEST(SelectScreen, BrowsingThenLeaving)
{
    const struct {
        const char *what, *progress, *arg, *script;
        std::vector<std::string> maps;
        int level;
    } cases[] = {
        {"stick right then L: steps of 5 until L is let go", "12\n", "1",
         "3 press 6\n5 press 10\n6 release 10\n7 press 13\n", {"l0", "l0", "l7", "l7"}, 7},
        {"stick right then L: steps of 5 until the stick is let go", "12\n", "1",
         "3 press 6\n5 press 10\n6 release 6\n7 press 13\n", {"l0", "l0", "l7", "l7"}, 7},
        {"B while still browsing", "12\n", "1", "3 press 6\n5 press 13\n", {"l0", "l0", "l3"}, 3},
        {"-1 at 0 wraps to maxlevel", "12\n", "1", "3 press 2\n4 release 2\n5 press 13\n",
         {"l0", "l0", "l12", "l12"}, 12},
        {"+1 at maxlevel wraps to 0", "12\n", "", "3 press 6\n4 release 6\n5 press 13\n",
         {"l12", "l12", "l0", "l0"}, 0},
        {"R steps back 5", "12\n", "", "3 press 11\n5 release 11\n6 press 13\n", {"l12", "l12", "l2", "l2"}, 2},
        {"above maxlevel, +1 wraps to 0", "3\n", "11", "3 press 6\n4 release 6\n5 press 13\n",
         {"l10", "l10", "l0", "l0"}, 0},
        {"above maxlevel, +5 drops to maxlevel", "3\n", "11", "3 press 10\n4 release 10\n5 press 13\n",
         {"l10", "l10", "l3", "l3"}, 3},
        {"maxlevel 0 stays", "0\n", "", "3 press 10\n4 press 6\n5 release 6\n6 press 13\n", {"l0", "l0", "l0", "l0"}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::path game = browsing_game(c.progress);
        std::string script = std::string("1 press 10\n2 release 10\n") + c.script + "20 quit\n";
        std::vector<std::string> args;
        if (*c.arg)
            args.push_back(c.arg);
        run_result run = run_game(game, script, args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(loaded(run.out), c.maps);
        ASSERT_FALSE(run.trace.empty());
        EXPECT_EQ(run.trace.back().level, c.level);
        EXPECT_EQ(run.trace.back().step, 20); // play went on after the screen
    }
}

TEST(SelectScreen, SelectEndsTheGame)
{
    fs::path game = browsing_game("5\n");
    run_result run = run_game(game, "1 press 10\n2 release 10\n3 press 6\n4 press 9\n30 quit\n");
    EXPECT_EQ(run.status, 0);
    // Only the frame that opened the screen finishes; no attempt follows. Level 5 wrapped to 0 in
    // frame 3, and frame 4, in which SELECT came, still took its step.
    ASSERT_EQ(run.trace.size(), 1u);
    EXPECT_EQ(run.trace[0].level, 1);
    EXPECT_EQ(loaded(run.out).size(), 2u);
    EXPECT_EQ(read_text(game / "data/user/udata"), "5\n");
}

// A stand-in editor that writes down how it was started.
void add_editor(const fs::path &game)
{
    write_text(game / "leveleditor", "#!/bin/sh\necho \"$0 $*\" > editor-args\n");
    fs::permissions(game / "leveleditor", fs::perms::owner_all, fs::perm_options::add);
}

TEST(SelectScreen, AAndXStartTheEditorOnTheLevelShown)
{
    const struct {
        const char *progress;
        int button;
        const char *args;
    } cases[] = {
        {"4\n", BTN_A, "./leveleditor 5\n"},
        {"4\n", BTN_X, "./leveleditor 5 n\n"},
        {"0\n", BTN_A, "./leveleditor 1\n"},
        {"12\n", BTN_X, "./leveleditor 13 n\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.progress) + " button " + std::to_string(c.button));
        fs::path game = browsing_game(c.progress);
        add_editor(game);
        // Events after the press are never handled: the B would leave the screen.
        std::string script = "1 press 10\n2 release 10\n3 press " + std::to_string(c.button) + "\n3 press 13\n9 quit\n";
        run_result run = run_game(game, script);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(read_text(game / "editor-args"), c.args);
        EXPECT_TRUE(run.trace.empty()); // the game was replaced in the middle of its first frame
    }
}

// The scripted run goes on in the editor: the game hands over its pass count and takes the shots
// of its own passes, leaving the later ones to the program that continues the run.
TEST(SelectScreen, TheEditorContinuesTheScriptedRun)
{
    fs::path game = browsing_game("4\n");
    write_text(game / "leveleditor", "#!/bin/sh\necho \"$TILERUN_STEP\" > editor-step\n");
    fs::permissions(game / "leveleditor", fs::perms::owner_all, fs::perm_options::add);
    run_result run = run_game(game, "1 press 10\n2 release 10\n2 shot before.bmp\n3 press 12\n9 shot after.bmp\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_text(game / "editor-step"), "3\n");
    EXPECT_TRUE(fs::exists(game / "before.bmp"));
    EXPECT_FALSE(fs::exists(game / "after.bmp"));
}

// Pixels of the select screen's grey text where a notice is drawn, between the number and the name.
int notice_pixels(const fs::path &shot)
{
    SDL_Surface *image = SDL_LoadBMP(shot.c_str());
    EXPECT_NE(image, nullptr) << shot;
    if (!image)
        return 0;
    int count = 0;
    // The notice's upper half, between the level's title and the button hints.
    for (int y = 163; y < 177; y++) {
        for (int x = 0; x < image->w; x++) {
            Uint8 r, g, b;
            SDL_GetRGB(get_pixel(image, x, y), image->format, &r, &g, &b);
            count += abs(r - 150) <= 8 && abs(g - 150) <= 8 && abs(b - 150) <= 8;
        }
    }
    SDL_FreeSurface(image);
    return count;
}

// With no editor to start, A and X say so on the screen, which stays open: B then plays the level
// shown, and the game ends as the player chooses.
TEST(SelectScreen, NoEditorSaysSoAndStays)
{
    for (int button : {(int)BTN_A, (int)BTN_X, -1}) {
        SCOPED_TRACE(button < 0 ? "no button" : "button " + std::to_string(button));
        fs::path game = browsing_game("4\n");
        std::string press = button < 0 ? "" : "3 press " + std::to_string(button) + "\n";
        run_result run = run_game(game, "1 press 10\n2 release 10\n" + press + "4 shot s.bmp\n5 press 13\n9 press 9\n");
        EXPECT_EQ(run.status, 0) << run.out;
        ASSERT_FALSE(run.trace.empty()) << "the game ended on the select screen";
        EXPECT_EQ(run.trace.back().level, 4);
        if (button < 0)
            EXPECT_EQ(notice_pixels(game / "s.bmp"), 0);
        else
            EXPECT_GT(notice_pixels(game / "s.bmp"), 30) << "no notice on the screen";
    }
}

} // namespace
