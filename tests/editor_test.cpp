// editor_test.cpp -- the level editor: scripted runs of the staged program, and its pieces in-process
#include "editor.h"
#include "kinds.h"
#include "level.h"
#include "levelfile.h"
#include "names.h"
#include "pack.h"
#include "shell.h"
#include "input.h"
#include "support.h"
#include <SDL_image.h>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// The editor names the keys of the device in hand; a script's buttons leave the build's own: the
// keyboard's on the desktop, the console's buttons on the console.
#ifdef TILERUN_CONSOLE
const std::string LEAVE_KEY = "SELECT";
#else
const std::string LEAVE_KEY = "Esc";
#endif

// What the stand-in game wrote: its command line, the input pass count it was handed, and how the
// editor asked it to open: "select" for the level select screen, "copy" for test play of the level
// as it stands in the editor, "play" for play of the level file.
struct played {
    bool ran;
    std::string command, step, how;
};

// The game's command line for level n of a set, which the editor always names ("" for the built-in levels).
std::string game_command(int n, const std::string &set = "")
{
    return "./tilerun --pack " + set + " " + std::to_string(n);
}

// A game folder with level `a` and a ./tilerun that only records how the editor started it.
fs::path editor_game(const std::vector<std::string> &rows = {"....", "....", "####"})
{
    fs::path game = scratch_game();
    write_level(game, "a", rows);
    write_list(game, {"a"});
    write_text(game / "tilerun", "#!/bin/sh\necho \"$0 $*\" > played.txt\necho \"$TILERUN_STEP\" >> played.txt\n"
                                 "if [ \"$TILERUN_TO_SELECT\" = 1 ]; then echo select; elif [ \"$TILERUN_PLAY_COPY\" = 1 ];"
                                 " then echo copy; else echo play; fi >> played.txt\n");
    fs::permissions(game / "tilerun", fs::perms::owner_all);
    return game;
}

played what_played(const fs::path &game)
{
    std::string text = read_text(game / "played.txt");
    std::vector<std::string> lines = lines_of(text);
    if (lines.size() < 3)
        return {false, "", "", ""};
    return {true, lines[0], lines[1], lines[2]};
}

run_result run_editor(const fs::path &game, const std::string &script, const std::vector<std::string> &args,
                      const std::string &env = "")
{
    return run_program("leveleditor", game, script, args, env);
}

// A saved level as rows of kind symbols, once it is seen to be an 8-bit PNG whose palette is
// exactly the seven key colours in the kinds' order.
std::vector<std::string> saved_tiles(const fs::path &path)
{
    if (read_text(path).substr(0, 8) != "\x89PNG\r\n\x1a\n") {
        ADD_FAILURE() << path << " is no PNG";
        return {};
    }
    SDL_Surface *image = IMG_Load(path.c_str());
    if (!image || image->format->BitsPerPixel != 8 || image->format->palette->ncolors != KIND_COUNT) {
        ADD_FAILURE() << path << " is no 8-bit PNG with a palette of the seven kinds";
        if (image)
            SDL_FreeSurface(image);
        return {};
    }
    for (int i = 0; i < KIND_COUNT; i++) {
        const SDL_Color &c = image->format->palette->colors[i];
        EXPECT_TRUE(c.r == kinds[i].r && c.g == kinds[i].g && c.b == kinds[i].b) << "palette entry " << i;
    }
    std::vector<std::string> rows(image->h, std::string(image->w, '?'));
    for (int r = 0; r < image->h; r++)
        for (int c = 0; c < image->w; c++)
            if (Uint32 index = get_pixel(image, c, r); index < KIND_COUNT)
                rows[r][c] = kinds[index].symbol;
    SDL_FreeSurface(image);
    return rows;
}

// Every file below dir, by its path from there.
std::vector<std::string> files_under(const fs::path &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::recursive_directory_iterator(dir))
        if (!entry.is_directory())
            names.push_back(fs::relative(entry.path(), dir));
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> files_in(const fs::path &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::string new_level_text(int k)
{
    return "custom-" + std::to_string(k);
}

// An input script from the events of each frame in turn, frame 1 first; one frame's events are
// separated by ';'.
std::string frames_script(const std::vector<std::string> &frames)
{
    std::string script;
    for (size_t i = 0; i < frames.size(); i++) {
        std::string events = frames[i];
        for (size_t start = 0; start < events.size();) {
            size_t end = std::min(events.find(';', start), events.size());
            std::string event = events.substr(start, end - start);
            event.erase(0, event.find_first_not_of(' '));
            if (!event.empty())
                script += std::to_string(i + 1) + " " + event + "\n";
            start = end + 1;
        }
    }
    return script;
}

using steps = std::vector<std::string>;

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The console's chords as frames: volume down with B undoes, with Y redoes.
const std::vector<std::string> undo_frames = {"press 17; press 13", "release 13; release 17"};
const std::vector<std::string> redo_frames = {"press 17; press 15", "release 15; release 17"};
// START saves; a level of the built-in set is saved over only at a second START.
const std::vector<std::string> save_frames = {"press 8; press 8", "release 8"};

// The level file the editor itself writes for these tiles.
std::string editor_bytes(const fs::path &dir, const std::vector<std::string> &rows)
{
    std::vector<unsigned char> cells;
    for (const std::string &row : rows)
        for (char symbol : row)
            for (int k = 0; k < KIND_COUNT; k++)
                if (kinds[k].symbol == symbol)
                    cells.push_back((unsigned char)k);
    std::string error;
    fs::path path = dir / "expected.png";
    EXPECT_TRUE(write_level_png(path.c_str(), cells.data(), (int)rows[0].size(), (int)rows.size(), error)) << error;
    std::string bytes = read_text(path);
    fs::remove(path);
    return bytes;
}

// The blank level a new one starts as: a wall floor, one pickup on it at the right.
const std::vector<std::string> blank_level = {
    "....................", "....................", "....................", "....................",
    "....................", "....................", "....................", "....................",
    "....................", "....................", "....................", "....................",
    "....................", "..................o.", "####################",
};

// The pixels of a screen shot within rows y0 to y1 (y1 excluded) whose colour passes `is`.
int count_in_shot(const fs::path &path, int y0, int y1, bool (*is)(Uint8 r, Uint8 g, Uint8 b))
{
    SDL_Surface *shot = SDL_LoadBMP(path.c_str());
    if (!shot) {
        ADD_FAILURE() << path << " is no screen shot";
        return 0;
    }
    int count = 0;
    for (int y = y0; y < y1; y++)
        for (int x = 0; x < shot->w; x++) {
            Uint8 r, g, b;
            SDL_GetRGB(get_pixel(shot, x, y), shot->format, &r, &g, &b);
            count += is(r, g, b);
        }
    SDL_FreeSurface(shot);
    return count;
}

} // namespace

TEST(EditorRun, MovesPaintsSavesAndGoesBackToTheSelectScreen)
{
    fs::path game = editor_game();
    // Cursor from (0,0): right, B paints a wall (the first brush); Y twice gives pickup; down,
    // up-right, down-left and right to (2,1), paint; START saves, SELECT leaves. Each step is one
    // editor frame.
    run_result run = run_editor(game,
                                "1 press 6\n2 release 6\n2 press 13\n3 release 13\n"
                                "3 press 15\n4 release 15\n4 press 15\n5 release 15\n"
                                "5 press 4\n6 release 4\n6 press 7\n7 release 7\n7 press 3\n8 release 3\n"
                                "8 press 6\n9 release 6\n9 press 13\n10 release 13\n11 press 8\n11 press 8\n12 press 9\n",
                                {"1"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Saved data/levels/a.png"), std::string::npos) << run.out;
    EXPECT_EQ(saved_tiles(game / "data/levels/a.png"), (std::vector<std::string>{".#..", "..o.", "####"}));
    played p = what_played(game);
    ASSERT_TRUE(p.ran) << run.out;
    EXPECT_EQ(p.command, game_command(1));
    EXPECT_EQ(p.how, "select");
    EXPECT_EQ(p.step, "12"); // the pass count goes on in the game, so one script spans both
    EXPECT_EQ(read_text(game / "data/levels/level-list"), "a\n");
}

TEST(EditorRun, HeldStickRepeatsAfterADelayAndBPaintsAlongTheWay)
{
    fs::path game = editor_game({"........", "........", "########"});
    // Held from frame 1 to 12: one step at the press, then at frames 8, 10 and 12, so the
    // release in frame 13 leaves the cursor in column 4. Holding B paints each tile moved to.
    run_result run = run_editor(game,
                                "1 press 6\n13 release 6\n14 press 13\n15 press 4\n16 release 4\n"
                                "16 press 2\n17 release 2\n17 release 13\n18 press 8\n18 press 8\n19 press 9\n",
                                {"1"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(saved_tiles(game / "data/levels/a.png"), (std::vector<std::string>{"....#...", "...##...", "########"}));
}

TEST(EditorRun, LAndRFillTheCursorsRowAndColumn)
{
    fs::path game = editor_game();
    // Down-right to (1,1); L fills row 1 with walls; Y makes the brush a hazard; R fills column 1.
    run_result run = run_editor(game, "1 press 5\n2 release 5\n2 press 10\n3 press 15\n4 press 11\n5 press 8\n5 press 8\n6 press 9\n",
                                {"1"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(saved_tiles(game / "data/levels/a.png"), (std::vector<std::string>{".x..", "#x##", "#x##"}));
}

TEST(EditorRun, UnchangedLevelIsNotWrittenAndLeavesAtOnce)
{
    fs::path game = editor_game();
    std::string before = read_text(game / "data/levels/a.png");
    fs::file_time_type written = fs::last_write_time(game / "data/levels/a.png");
    // A wall painted and painted over with the empty brush again is no change.
    run_result run = run_editor(game, "1 press 13\n2 release 13\n2 press 12\n3 press 13\n4 press 8\n4 press 8\n5 press 9\n", {"1"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("No changes to save"), std::string::npos) << run.out;
    EXPECT_EQ(read_text(game / "data/levels/a.png"), before);
    EXPECT_EQ(fs::last_write_time(game / "data/levels/a.png"), written);
    EXPECT_EQ(files_in(game / "data/levels"), (std::vector<std::string>{"a.png", "level-list"}));
    EXPECT_EQ(what_played(game).step, "5");
}

TEST(EditorRun, UnsavedChangesNeedASecondSelect)
{
    fs::path game = editor_game();
    std::string before = read_text(game / "data/levels/a.png");
    // One SELECT only shows the question; the quit request then ends the editor without play.
    run_result run = run_editor(game, "1 press 13\n2 press 9\n4 quit\n", {"1"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find(LEAVE_KEY + " again to leave"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("changes not saved"), std::string::npos) << run.out;
    EXPECT_FALSE(what_played(game).ran);
    EXPECT_EQ(read_text(game / "data/levels/a.png"), before);

    // A second SELECT within the confirmation time leaves without saving.
    run = run_editor(game, "1 press 13\n2 press 9\n3 release 9\n4 press 9\n", {"1"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(what_played(game).command, game_command(1));
    EXPECT_EQ(read_text(game / "data/levels/a.png"), before);
}

TEST(EditorRun, ConfirmationExpires)
{
    fs::path game = editor_game();
    // SELECT at frame 2 asks; 75 frames later the question is gone and SELECT asks again.
    run_result run = run_editor(game, "1 press 13\n2 press 9\n3 release 9\n77 press 9\n78 release 9\n80 quit\n", {"1"});
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(what_played(game).ran);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '!'), 2) << run.out; // "Not saved!" twice
}

TEST(EditorRun, CarriesTheGamesPassCount)
{
    fs::path game = editor_game();
    std::string before = read_text(game / "data/levels/a.png");
    // Started from the level select screen after 40 passes, the editor's first frame is pass 41;
    // the press at 40 was the game's, so nothing changed and one SELECT leaves.
    run_result run = run_editor(game, "40 press 13\n41 press 9\n", {"1"}, "TILERUN_STEP=40");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(what_played(game).step, "41");
    EXPECT_EQ(read_text(game / "data/levels/a.png"), before);
}

TEST(EditorRun, WithoutAGameToGoBackToEndsWithStatus0)
{
    fs::path game = editor_game();
    fs::remove(game / "tilerun");
    run_result run = run_editor(game, "1 press 9\n", {"1"});
    EXPECT_EQ(run.status, 0) << run.out;
}

TEST(EditorRun, BmpLevelIsSavedAsPngWithTilesOfNoKindEmpty)
{
    fs::path game = editor_game();
    SDL_Surface *surface = grid_surface({"?.#", "o..", "###"}, 24);
    save_bmp(surface, game / "data/levels/b.bmp");
    SDL_FreeSurface(surface);
    write_list(game, {"a", "b"});
    std::string bmp = read_text(game / "data/levels/b.bmp");
    run_result run = run_editor(game, "1 press 6\n2 press 13\n3 press 8\n3 press 8\n4 press 9\n", {"2"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(saved_tiles(game / "data/levels/b.png"), (std::vector<std::string>{".##", "o..", "###"}));
    EXPECT_EQ(read_text(game / "data/levels/b.bmp"), bmp);
    EXPECT_EQ(what_played(game).command, game_command(2));
}

TEST(EditorRun, FailedSaveSaysWhyAndDamagesNothing)
{
    fs::path game = editor_game();
    SDL_Surface *surface = grid_surface({"...", "###"}, 24);
    save_bmp(surface, game / "data/levels/b.bmp");
    SDL_FreeSurface(surface);
    write_list(game, {"a", "b"});
    // Where the PNG would go stands a folder: the game loads the BMP, and the rename onto the
    // folder fails whoever runs the editor, root included.
    fs::create_directory(game / "data/levels/b.png");
    std::string bmp = read_text(game / "data/levels/b.bmp");
    run_result run = run_editor(game, "1 press 13\n2 press 8\n2 press 8\n3 press 9\n4 release 9\n5 press 9\n", {"2"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Not saved: cannot write: Is a directory"), std::string::npos) << run.out;
    EXPECT_EQ(read_text(game / "data/levels/b.bmp"), bmp);
    EXPECT_TRUE(fs::is_directory(game / "data/levels/b.png"));
    EXPECT_TRUE(fs::is_empty(game / "data/levels/b.png"));
    EXPECT_EQ(files_in(game / "data/levels"), (std::vector<std::string>{"a.png", "b.bmp", "b.png", "level-list"}));
    // Still unsaved, so leaving took the second SELECT.
    EXPECT_NE(run.out.find(LEAVE_KEY + " again to leave"), std::string::npos) << run.out;
    EXPECT_EQ(what_played(game).step, "5");
}

struct new_level_case {
    const char *what;
    std::string list;
    std::vector<std::string> taken_files; // images in data/levels besides a.png
    std::string list_after;
    int name_k;
};

TEST(EditorRun, NewLevelIsAppendedAsOneLineAndOpened)
{
    const new_level_case cases[] = {
        {"plain list", "a\n", {}, "a\ncustom-1\n", 1},
        {"no final line break", "a", {}, "a\ncustom-1\n", 1},
        {"CR LF list", "a\r\n", {}, "a\r\ncustom-1\n", 1},
        {"name listed", "a\ncustom-1\n", {}, "a\ncustom-1\ncustom-2\n", 2},
        {"image without a line", "a\n", {"custom-1.png", "custom-2.bmp"}, "a\ncustom-3\n", 3},
    };
    // In a pack: the built-in levels' new levels go to the player's own pack (below).
    for (const new_level_case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::path game = editor_game(), set = game / "data/packs/p";
        fs::create_directories(set);
        fs::copy_file(game / "data/levels/a.png", set / "a.png");
        write_text(set / "level-list", c.list);
        for (const std::string &taken : c.taken_files)
            write_text(set / taken, "x");
        run_result run = run_editor(game, "1 press 13\n2 press 8\n3 press 9\n", {"1", "n"}, "TILERUN_PACK=p"); // the first size, its name, then leave
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(read_text(set / "level-list"), c.list_after);
        std::string name = new_level_text(c.name_k);
        EXPECT_EQ(saved_tiles(set / (name + ".png")), blank_level);
        int lines = (int)std::count(c.list_after.begin(), c.list_after.end(), '\n');
        EXPECT_EQ(what_played(game).command, game_command(lines, "p"));
        EXPECT_EQ(read_text(game / "data/levels/level-list"), "a\n");
    }
}

TEST(EditorRun, NewLevelIsPlayableAtOnce)
{
    fs::path game = editor_game();
    ASSERT_EQ(run_editor(game, "1 press 13\n2 press 8\n3 press 9\n", {"1", "n"}).status, 0);
    fs::remove(game / "tilerun");
    // The player falls from the start position onto the floor and stands there, the pickup still to get.
    run_result play = run_game(game, "40 quit\n", {"--pack", OWN_PACK, "1"});
    EXPECT_EQ(play.status, 0) << play.out;
    ASSERT_FALSE(play.trace.empty()) << play.out;
    const trace_row &last = play.trace.back();
    EXPECT_EQ(last.level, 0);
    EXPECT_EQ(last.y, 13 * 16);
    EXPECT_EQ(last.jumping, 0);
    EXPECT_EQ(last.pickups_left, 1);
    EXPECT_EQ(last.result, 0);
}

TEST(EditorRun, UnsafeNamesInTheListAreRefused)
{
    const std::string unsafe[] = {"../evil", ".hidden", std::string(LEVEL_NAME_MAX + 1, 'n')};
    for (const std::string &name : unsafe) {
        for (const std::vector<std::string> &args : {std::vector<std::string>{"1"}, {"1", "n"}}) {
            SCOPED_TRACE(name + (args.size() == 2 ? " n" : ""));
            fs::path game = editor_game();
            std::string list = "a\n" + name + "\n";
            write_text(game / "data/levels/level-list", list);
            run_result run = run_editor(game, "1 press 13\n2 press 8\n2 press 8\n3 press 9\n", args);
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.out.find("data/levels/level-list:2: a level name is"), std::string::npos) << run.out;
            EXPECT_EQ(read_text(game / "data/levels/level-list"), list);
            EXPECT_EQ(files_in(game / "data/levels"), (std::vector<std::string>{"a.png", "level-list"}));
            EXPECT_EQ(files_in(game / "data"), (std::vector<std::string>{"font", "levels", "music", "user"}));
            EXPECT_FALSE(what_played(game).ran);
        }
    }
}

TEST(EditorRun, RefusesBadArgumentsAndLevelsOutsideTheList)
{
    fs::path game = editor_game();
    const std::vector<std::string> bad[] = {{}, {"0"}, {"x"}, {"1", "m"}, {"1", "n", "n"}};
    for (const std::vector<std::string> &args : bad) {
        run_result run = run_editor(game, "1 press 9\n", args);
        EXPECT_EQ(run.status, 1) << testing::PrintToString(args);
        EXPECT_NE(run.out.find("usage: leveleditor"), std::string::npos) << run.out;
    }
    run_result run = run_editor(game, "1 press 9\n", {"2"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("there is no level 2: the level list has 1"), std::string::npos) << run.out;
    EXPECT_FALSE(what_played(game).ran);
}

TEST(EditorRun, SolvabilityCheck)
{
    const std::vector<std::string> walled_in = {"#########", "......#o#", "......###", "#########"};
    const struct {
        std::string name, arg;
        std::vector<std::string> level;
        std::vector<std::string> says; // one of these
        int col, row;                  // where the check puts the cursor; -1: not looked at
    } cases[] = {
        // The new level: walk right to the pickup ("fastest", or "solvable in" on a slow build).
        {"new level", "n", walled_in, {" 00:0"}, -1, -1},
        // A walk to the pickup on a flat floor: any press may come at any time, by both measures.
        {"flat walk", "1", {"...", "..o", "###"}, {"leeway 30+, recovery 30+, no dead ends"}, -1, -1},
        // The pickup is walled in on all four sides: the check names it, as the editor counts
        // tiles, and puts the cursor on it.
        {"walled in", "1", walled_in, {"no solution: the pickup at 7,1 cannot be reached"}, 7, 1},
        // Another pickup lies on the floor, in reach: it is the walled-in one that is named.
        {"one of two walled in", "1", {"#########", "......#o#", "....o.###", "#########"},
         {"no solution: the pickup at 7,1 cannot be reached"}, 7, 1},
        // The flip at the start turns the world at once, and the player is stranded with it
        // turned, standing on tiles (1,1), (0,3), (1,3) or (2,3) of the turned grid, as the solver
        // finds them: the editor names the level's row, 6 - 1 - row.
        {"turned dead end", "1", {"######", "######", "..Sxo.", "~#####", "######", "######"},
         {"dead end at 1,4 turned", "dead end at 0,2 turned", "dead end at 1,2 turned", "dead end at 2,2 turned"},
         -1, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::path game = editor_game(c.level);
        std::vector<std::string> args = {"1"};
        std::string script = "1 press 14\n2 wait\n2 shot checked.bmp\n2 press 9\n4 quit\n";
        if (c.arg == "n") {
            args.push_back("n");
            script = "1 press 13\n4 wait\n" + frames_script({"", "press 8", "press 14", "press 9", "", "quit"}); // the first size, its name
        }
        run_result run = run_editor(game, script, args);
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_TRUE(std::any_of(c.says.begin(), c.says.end(),
                                [&](const std::string &says) { return run.out.find(says) != std::string::npos; }))
            << run.out;
        EXPECT_EQ(files_under(game / "data/user"), steps{}); // the search plays in a folder of its own
        EXPECT_TRUE(what_played(game).ran) << "the check changed the level";
        if (c.col < 0)
            continue;
        // The cursor's magenta ring just left of the tile, halfway down it.
        SDL_Surface *shot = SDL_LoadBMP((game / "checked.bmp").c_str());
        ASSERT_NE(shot, nullptr);
        int tile_w = 320 / (int)c.level[0].size(), tile_h = 240 / (int)c.level.size();
        Uint8 r, g, b;
        SDL_GetRGB(get_pixel(shot, c.col * tile_w - 1, c.row * tile_h + tile_h / 2), shot->format, &r, &g, &b);
        SDL_FreeSurface(shot);
        EXPECT_TRUE(r > 200 && g < 50 && b > 200) << (int)r << "," << (int)g << "," << (int)b;
    }
}

// A search that takes a while runs beside the editing: the chord buttons, a brush change and a shot
// go on meanwhile, with its progress on the status line, and only its own key stops it. An open level
// with pickups scattered over it has millions of states.
TEST(EditorRun, OnlyTheChecksOwnKeyStopsIt)
{
    std::vector<std::string> open(15, std::string(20, '.'));
    for (int c = 1; c < 20; c += 3)
        open[(size_t)(c % 7) + 3][(size_t)c] = 'o';
    open[14] = std::string(20, '#');
    fs::path game = editor_game(open);
    run_result run = run_editor(game,
                                frames_script({"shot before.bmp", "press 14", "press 17", "release 17", "press 16",
                                               "release 16", "press 12", "release 12", "shot checking.bmp",
                                               "press 14", "wait", "press 9", "", "quit"}),
                                {"1"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("leveleditor: check stopped after "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("(stopped at a limit)"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("check: "), run.out.rfind("check: ")) << "a second check was started\n" << run.out;
    EXPECT_TRUE(what_played(game).ran) << "the stopped check left the editor in a bad way";
    // The second shot was taken while the search went on: the status line (along the bottom, the
    // cursor being up at the top) has the check's progress after the brush's name.
    auto text = [](Uint8 r, Uint8 g, Uint8 b) { return r > 200 && g > 200 && b > 200; };
    EXPECT_GT(count_in_shot(game / "checking.bmp", 224, 240, text), count_in_shot(game / "before.bmp", 224, 240, text) + 100);
}

// An edit while the check runs ends it, and a new check starts once the edit is over: the answer is
// about the level as it stands. Here the wall in front of the pickup is erased in the frame the check
// starts.
TEST(EditorRun, AnEditRestartsTheCheckOnTheLevelAsItStands)
{
    fs::path game = editor_game({"#########", "......#o#", "......###", "#########"});
    run_result run = run_editor(game,
                                frames_script({"press 12", "release 12", "press 5", "release 5", "press 6",
                                               "release 6", "press 6", "release 6", "press 6", "release 6",
                                               "press 6", "release 6", "press 6", "release 6",
                                               "press 14; press 13", "release 13", "wait", "quit", "quit"}),
                                {"1"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("leveleditor: fastest 00:"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("cannot be reached"), std::string::npos) << run.out;
}

// The last answer stays in a panel that volume up + the stick press opens and closes again.
TEST(EditorRun, TheLastAnswerReopensInAPanel)
{
    fs::path game = editor_game({"....", "..o.", "####"});
    run_result run = run_editor(game,
                                frames_script({"press 16; press 18", "release 18; release 16", "shot none.bmp",
                                               "press 14", "wait", "press 16; press 18", "release 18; release 16",
                                               "shot panel.bmp", "press 16; press 18", "release 18; release 16",
                                               "shot closed.bmp", "quit"}),
                                {"1"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("No answer yet: check the level (X) first"), std::string::npos) << run.out;
    auto band = [](Uint8 r, Uint8 g, Uint8 b) { return r >= 32 && r <= 48 && g >= 32 && g <= 48 && b >= 32 && b <= 48; };
    // The middle of the screen, clear of the status line: the panel's grey is there only while open.
    EXPECT_EQ(count_in_shot(game / "none.bmp", 60, 180, band), 0);
    EXPECT_GT(count_in_shot(game / "panel.bmp", 60, 180, band), 2000);
    EXPECT_EQ(count_in_shot(game / "closed.bmp", 60, 180, band), 0);
}

// On a machine with little memory the check stops at its budget and says how far it got; a level
// small enough for the budget is decided as ever.
TEST(EditorRun, TheCheckKeepsToItsMemoryBudget)
{
    std::vector<std::string> open(15, std::string(20, '.'));
    for (int c = 1; c < 20; c += 3)
        open[(size_t)(c % 7) + 3][(size_t)c] = 'o';
    open[14] = std::string(20, '#');
    const struct {
        std::string name;
        std::vector<std::string> level;
        int megabytes;
        std::string says, check;
    } cases[] = {
        {"open", open, 8, "memory budget of 8 MB reached after 0.", "(stopped at the memory budget)"},
        {"flat walk", {"...", "..o", "###"}, 64, "leeway 30+, recovery 30+, no dead ends", "(all reachable)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::path game = editor_game(c.level);
        run_result run = run_editor(game, "1 press 14\n2 wait\n2 press 9\n4 quit\n", {"1"},
                                    "TILERUN_CHECK_MEMORY=" + std::to_string(c.megabytes));
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(c.check), std::string::npos) << run.out;
    }
}

// In-process: the editor's pieces on a level in memory.
class Editor : public testing::Test {
protected:
    void SetUp() override
    {
        edit = editor_state{};
        edit.brush = KIND_WALL;
    }
    void TearDown() override { drop_grid(); }

    void open(const std::vector<std::string> &rows, int bits = 8)
    {
        use_grid(rows, bits);
        adopt_level_image();
    }
    std::vector<std::string> tiles()
    {
        std::vector<std::string> rows(data.map_h, std::string(data.map_w, '?'));
        for (int r = 0; r < data.map_h; r++)
            for (int c = 0; c < data.map_w; c++)
                if (tile_at(c, r) < KIND_COUNT)
                    rows[r][c] = kinds[tile_at(c, r)].symbol;
        return rows;
    }
    static SDL_Event mouse_button(int x, int y, Uint8 button)
    {
        SDL_Event event{};
        event.type = SDL_MOUSEBUTTONDOWN;
        event.button = {SDL_MOUSEBUTTONDOWN, 0, button, SDL_PRESSED, (Uint16)x, (Uint16)y};
        return event;
    }
    static SDL_Event mouse_motion(int x, int y, Uint8 state)
    {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion = {SDL_MOUSEMOTION, 0, state, (Uint16)x, (Uint16)y, 0, 0};
        return event;
    }
};

TEST_F(Editor, TakesEveryPixelFormatAsTheKindsTheGameSees)
{
    for (int bits : {8, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        open({".#x", "o~S", "B?."}, bits);
        EXPECT_EQ(tiles(), (std::vector<std::string>{".#x", "o~S", "B?."}));
        EXPECT_EQ(tile_at(1, 2), NO_KIND);
        EXPECT_EQ(data.map->format->BitsPerPixel, 8);
        EXPECT_EQ(data.tile_w, 320 / 3);
        EXPECT_FALSE(level_changed());
    }
}

TEST_F(Editor, PaletteThatLacksAColourKeepsTheKindTheGameShows)
{
    // A palette of black, white and blue only: yellow and orange fall on white, which reads as a
    // wall, the first kind in the matching order. The editor keeps the kind draw_map shows, and
    // then paints a real boost.
    SDL_Surface *image = SDL_CreateRGBSurface(0, 2, 1, 8, 0, 0, 0, 0);
    SDL_Color colours[3] = {{0, 0, 0, 0}, {255, 255, 255, 0}, {0, 0, 255, 0}};
    SDL_SetPalette(image, SDL_LOGPAL, colours, 0, 3);
    image->format->palette->ncolors = 3;
    set_pixel(image, 0, 0, 1);
    set_pixel(image, 1, 0, 2);
    drop_grid();
    set_level_image(image);
    int shown = tile_kind_of(get_pixel(image, 0, 0));
    adopt_level_image();
    EXPECT_EQ(tile_at(0, 0), shown);
    EXPECT_EQ(tile_at(1, 0), KIND_PICKUP);
    paint_tile(0, 0, KIND_BOOST);
    EXPECT_EQ(tile_kind_of(get_pixel(data.map, 0, 0)), KIND_BOOST);
}

TEST_F(Editor, MouseLeftPaintsRightErasesAndDragsPaint)
{
    open({"....", "....", "####"}); // tiles of 80 x 80
    handle_editor_event(mouse_button(85, 5, SDL_BUTTON_LEFT));
    EXPECT_EQ(edit.col, 1);
    handle_editor_event(mouse_motion(170, 90, SDL_BUTTON(SDL_BUTTON_LEFT)));
    EXPECT_EQ(edit.col, 2);
    handle_editor_event(mouse_motion(250, 90, 0)); // a pointer passing over without a button moves nothing
    EXPECT_EQ(edit.col, 2);
    handle_editor_event(mouse_button(5, 170, SDL_BUTTON_RIGHT));
    handle_editor_event(mouse_motion(90, 170, SDL_BUTTON(SDL_BUTTON_RIGHT)));
    EXPECT_EQ(tiles(), (std::vector<std::string>{".#..", "..#.", "..##"}));
    EXPECT_EQ(edit.col, 1);
    EXPECT_EQ(edit.row, 2);
    EXPECT_TRUE(level_changed());
}

TEST_F(Editor, MouseBeyondTheGridIsNoTile)
{
    open({"...", "...", "..."}); // 106 pixels a tile: x 318 and 319 lie in the strip
    handle_editor_event(mouse_button(319, 10, SDL_BUTTON_LEFT));
    EXPECT_EQ(tiles(), (std::vector<std::string>{"...", "...", "..."}));
    EXPECT_EQ(edit.col, 0);
}

TEST_F(Editor, DrawsTheLevelAsTheGameDoesWithTheCursorAndStatusLine)
{
    fs::path game = scratch_game();
    fs::path home = fs::current_path();
    ASSERT_EQ(chdir(game.c_str()), 0);
    LoadFont(12);
    open({"#x..", "....", "####"}); // 80 x 80 tiles
    strcpy(data.levelname, "a");
    edit.col = 1;
    auto is = [](int x, int y, int r, int g, int b) {
        return get_pixel(screen, x, y) == SDL_MapRGB(screen->format, (Uint8)r, (Uint8)g, (Uint8)b);
    };
    draw_editor();
    EXPECT_TRUE(is(40, 40, 255, 255, 255)); // the wall tile, as draw_map fills it
    EXPECT_TRUE(is(120, 120, 0, 0, 0));     // an empty tile
    EXPECT_TRUE(is(79, 40, 255, 0, 255));   // magenta ring just left of the cursor's hazard tile
    EXPECT_TRUE(is(78, 40, 0, 0, 0));       // black ring outside it, over the wall
    EXPECT_TRUE(is(80, 40, 255, 0, 0));     // the hazard tile itself unhidden to its edge
    EXPECT_TRUE(is(200, 235, 40, 40, 40));  // the cursor at the top puts the status band at the bottom
    edit.row = 1;                           // elsewhere it runs along the top
    draw_editor();
    EXPECT_TRUE(is(200, 2, 40, 40, 40));
    EXPECT_TRUE(is(200, 235, 255, 255, 255));
    edit.hide_status = true;
    draw_editor();
    EXPECT_TRUE(is(200, 2, 0, 0, 0));
    CloseFont();
    ASSERT_EQ(chdir(home.c_str()), 0);
}

TEST_F(Editor, FreeNameSkipsListedNamesAndImages)
{
    fs::path game = scratch_game();
    fs::path home = fs::current_path();
    ASSERT_EQ(chdir(game.c_str()), 0);
    EXPECT_EQ(free_level_name({"a"}), "custom-1");
    EXPECT_EQ(free_level_name({"custom-1", "custom-3"}), "custom-2");
    write_text("data/levels/custom-2.bmp", "x");
    EXPECT_EQ(free_level_name({"custom-1", "custom-3"}), "custom-4");
    ASSERT_EQ(chdir(home.c_str()), 0);
}

TEST_F(Editor, RefusesToSaveUnderANameOutsideTheLevels)
{
    fs::path game = scratch_game();
    fs::path home = fs::current_path();
    ASSERT_EQ(chdir(game.c_str()), 0);
    open({"..", "##"});
    paint_tile(0, 0, KIND_WALL);
    strcpy(data.levelname, "../escaped");
    EXPECT_FALSE(save_level());
    EXPECT_NE(std::string(edit.message).find("not a level name"), std::string::npos) << edit.message;
    EXPECT_FALSE(fs::exists(game / "data/escaped.png"));
    EXPECT_TRUE(fs::is_empty(game / "data/levels"));
    strcpy(data.levelname, "fine");
    EXPECT_TRUE(save_level());
    EXPECT_EQ(saved_tiles(game / "data/levels/fine.png"), (std::vector<std::string>{"#.", "##"}));
    EXPECT_FALSE(level_changed());
    ASSERT_EQ(chdir(home.c_str()), 0);
}

TEST_F(Editor, LinkToNothingIsRefused)
{
    fs::path game = scratch_game();
    fs::path home = fs::current_path();
    ASSERT_EQ(chdir(game.c_str()), 0);
    open({"..", "##"});
    paint_tile(0, 0, KIND_WALL);
    strcpy(data.levelname, "a");
    fs::create_symlink("gone.png", "data/levels/a.png");
    EXPECT_FALSE(save_level());
    EXPECT_STREQ(edit.message, "Not saved: data/levels/a.png is a link to no level file");
    EXPECT_TRUE(fs::is_symlink("data/levels/a.png"));
    EXPECT_FALSE(fs::exists("data/levels/gone.png"));
    ASSERT_EQ(chdir(home.c_str()), 0);
}

TEST_F(Editor, MessagesShowWithTheStatusLineHiddenAndLongNamesFit)
{
    fs::path game = scratch_game();
    fs::path home = fs::current_path();
    ASSERT_EQ(chdir(game.c_str()), 0);
    LoadFont(12);
    open({"....", "....", "####"});
    edit.row = 1; // the band runs along the top
    auto band_at = [](int x, int y) { return get_pixel(screen, x, y) == SDL_MapRGB(screen->format, 40, 40, 40); };
    edit.hide_status = true;
    show_message("Not saved! SELECT again to leave");
    draw_editor();
    EXPECT_TRUE(band_at(318, 2));
    edit.message_frames = 0;
    draw_editor();
    EXPECT_FALSE(band_at(318, 2));
    // A name of the longest kind: the line is cut before the brush's square, which stays whole.
    edit.hide_status = false;
    strcpy(data.levelname, std::string(LEVEL_NAME_MAX, 'W').c_str());
    draw_editor();
    int swatch_left = 320 - 10 - 3 - 1;
    for (int x = swatch_left - 4; x < swatch_left; x++)
        for (int y = 0; y < TTF_FontLineSkip(font); y++)
            EXPECT_TRUE(band_at(x, y)) << x << "," << y << ": the text runs into the brush";
    CloseFont();
    ASSERT_EQ(chdir(home.c_str()), 0);
}

TEST_F(Editor, MouseStrokesPaintTheWholeLineAndStopAtTheEdge)
{
    open({"...", "...", "..."}); // 106 x 80 pixel tiles: x 318 and 319 lie in the strip beyond
    handle_editor_event(mouse_button(5, 5, SDL_BUTTON_LEFT));
    handle_editor_event(mouse_motion(300, 170, SDL_BUTTON(SDL_BUTTON_LEFT))); // one quick move
    EXPECT_EQ(tiles(), (std::vector<std::string>{"#..", ".#.", "..#"}));
    // Out beyond the grid and back: the stroke ended at the edge.
    handle_editor_event(mouse_motion(319, 90, SDL_BUTTON(SDL_BUTTON_LEFT)));
    handle_editor_event(mouse_motion(5, 90, SDL_BUTTON(SDL_BUTTON_LEFT)));
    // The mouse leaving the window ends a stroke too, though SDL reports it at the window's edge.
    handle_editor_event(mouse_button(5, 170, SDL_BUTTON_LEFT));
    SDL_Event left{};
    left.type = SDL_ACTIVEEVENT;
    left.active = {SDL_ACTIVEEVENT, 0, SDL_APPMOUSEFOCUS};
    handle_editor_event(left);
    handle_editor_event(mouse_motion(200, 170, SDL_BUTTON(SDL_BUTTON_LEFT)));
    EXPECT_EQ(tiles(), (std::vector<std::string>{"#..", ".#.", "#.#"}));
    // The two strokes are two undo steps.
    undo_change();
    undo_change();
    EXPECT_EQ(tiles(), (std::vector<std::string>{"...", "...", "..."}));
}

// SDL reports where the pointer rests when the editor starts, and reports it at the window's edge as
// it leaves: neither may move the cursor, or the next B paints a tile nobody chose.
TEST_F(Editor, APointerWithoutAButtonMovesNoCursor)
{
    open({"....", "....", "####"}); // tiles of 80 x 80
    edit.col = 3;
    edit.row = 0;
    handle_editor_event(mouse_motion(5, 90, 0));   // resting over (0,1)
    handle_editor_event(mouse_motion(0, 239, 0));  // leaving at the window's corner
    SDL_Event left{};
    left.type = SDL_ACTIVEEVENT;
    left.active = {SDL_ACTIVEEVENT, 0, SDL_APPMOUSEFOCUS};
    handle_editor_event(left);
    SDL_Event b{};
    b.type = SDL_JOYBUTTONDOWN;
    b.jbutton = {SDL_JOYBUTTONDOWN, 0, BTN_B, SDL_PRESSED};
    handle_editor_event(b);
    b.type = b.jbutton.type = SDL_JOYBUTTONUP;
    handle_editor_event(b);
    EXPECT_EQ(tiles(), (std::vector<std::string>{"...#", "....", "####"}));
    handle_editor_event(mouse_button(85, 90, SDL_BUTTON_LEFT)); // a click still takes the cursor along
    EXPECT_EQ(edit.col, 1);
    EXPECT_EQ(edit.row, 1);
}

// Ctrl+M is the mirror every editor's Ctrl keys promise; M alone stays the tile marks' key.
TEST_F(Editor, CtrlMMirrorsTheMarkAndLeavesTheTileMarksAlone)
{
    fs::path game = scratch_game();
    fs::path home = fs::current_path();
    ASSERT_EQ(chdir(game.c_str()), 0);
    load_marks_choice();
    keep_ctrl_keys();
    open({"#o.", "...", "..."});
    edit.mark = {0, 0, 3, 1};
    SDL_Event key{};
    key.type = key.key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_m;
    key.key.keysym.mod = KMOD_LCTRL;
    ASSERT_EQ(SDL_PushEvent(&key), 0);
    SDL_Event got{};
    while (poll_event(&got) && got.type != SDL_KEYDOWN)
        ;
    EXPECT_EQ(got.type, SDL_KEYDOWN) << "the window took Ctrl+M";
    handle_editor_event(got);
    EXPECT_EQ(tiles(), (std::vector<std::string>{".o#", "...", "..."}));
    EXPECT_FALSE(marks_shown());
    EXPECT_FALSE(fs::exists(game / "data/user/marks"));
    ASSERT_EQ(chdir(home.c_str()), 0);
}

// The controls in the names of each device: keys and the mouse on the keyboard, chords as the
// console's labels, and on a pad only what its buttons can do (it has no volume buttons to hold).
TEST_F(Editor, ItsControlsAreNamedForTheDeviceInHand)
{
    const struct {
        input_device device;
        std::vector<std::string> has, lacks;
    } cases[] = {
        {DEVICE_KEYBOARD, {"Arrows: move", "Esc: leave", "Ctrl+M: mirror", "F1, H: this help", "I: last answer", "M: tile marks"},
         {"SELECT", "Vol-"}},
        {DEVICE_CONSOLE, {"Stick: move", "SELECT: leave", "Vol+ A: mirror", "Vol- Stick press: this help",
                          "Vol+ Stick press: last answer", "Vol- L: rename level"},
         {"Esc", "Ctrl", "Mouse", "M: tile marks"}},
        {DEVICE_PAD, {"D-pad: move"}, {"Vol", "Ctrl", "Mouse"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.device);
        std::vector<std::string> help = editor_help(c.device);
        for (const std::string &item : c.has)
            EXPECT_NE(std::find(help.begin(), help.end(), item), help.end()) << item;
        for (const std::string &item : help)
            for (const std::string &word : c.lacks)
                EXPECT_EQ(item.find(word), std::string::npos) << item;
    }
}

TEST_F(Editor, CtrlZUndoesAndNeverPaints)
{
    keep_ctrl_keys();
    open({"...", "...", "..."});
    SDL_Event event{};
    event.type = SDL_JOYBUTTONDOWN;
    event.jbutton = {SDL_JOYBUTTONDOWN, 0, BTN_B, SDL_PRESSED};
    handle_editor_event(event); // Z alone is the paint button
    event.type = event.jbutton.type = SDL_JOYBUTTONUP;
    handle_editor_event(event);
    edit.col = 2;
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_z;
    key.key.keysym.mod = KMOD_LCTRL;
    ASSERT_EQ(SDL_PushEvent(&key), 0);
    SDL_Event got{};
    while (poll_event(&got) && got.type != SDL_KEYDOWN && got.type != SDL_JOYBUTTONDOWN)
        ;
    EXPECT_EQ(got.type, SDL_KEYDOWN) << "Ctrl+Z became a button";
    handle_editor_event(got);
    EXPECT_EQ(tiles(), (std::vector<std::string>{"...", "...", "..."}));
    EXPECT_STREQ(edit.message, "Undo: paint");
}

// Saved over, a level with a best time says on the status line, the window's own text, where the
// time and the run went; Ctrl+S saves as START does, asking first for a built-in level.
TEST_F(Editor, CtrlSSavesAndSavingOverABestTimeSaysWhereItsRunWent)
{
    fs::path game = scratch_game();
    fs::path home = fs::current_path();
    ASSERT_EQ(chdir(game.c_str()), 0);
    write_text("data/levels/level-list", "a\n");
    write_text("data/user/hiscore", "1825              \n");
    fs::create_directories("data/user/runs");
    write_text("data/user/runs/a.run", "the run\n");
    open({"..", "##"});
    strcpy(data.levelname, "a");
    data.level = 0;
    paint_tile(0, 0, KIND_WALL);
    keep_ctrl_keys();
    SDL_Event key{};
    key.type = key.key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_s;
    key.key.keysym.mod = KMOD_LCTRL;
    handle_editor_event(key);
    EXPECT_STREQ(edit.message, "A built-in level: B saves it as a new level in My own levels; START again saves "
                               "over it and takes its best time off");
    EXPECT_TRUE(level_changed());
    handle_editor_event(key);
    EXPECT_FALSE(level_changed());
    EXPECT_STREQ(edit.message, "Saved data/levels/a.png: its old best time 00:01.825 is taken off and its old run "
                               "is kept as data/user/runs/a.before-edit-1.run");
    EXPECT_EQ(saved_tiles("data/levels/a.png"), (std::vector<std::string>{"#.", "##"}));
    EXPECT_EQ(read_text("data/user/hiscore"), "-1                \n");
    EXPECT_EQ(read_text("data/user/runs/a.before-edit-1.run"), "the run\n");
    ASSERT_EQ(chdir(home.c_str()), 0);
}

namespace {

// Leaving the editor opens the level select screen on the level edited, here a new one, in the
// player's own pack; played from there, finishing it keeps its best time but unlocks nothing,
// though it lies past every other level of its set.
TEST(EditorRun, PlayStartedFromTheEditorLeavesProgressAlone)
{
    fs::path game = editor_game();
    fs::remove(game / "tilerun");
    place_program(game / "tilerun", "tilerun");
    write_text(game / "data/user/udata", "0\n");
    // The new level's pickup lies on the floor to the right: its name taken, B plays it, walk there,
    // then play on a while.
    run_result run = run_editor(game, "1 press 13\n2 press 8\n3 press 9\n5 press 13\n6 release 13\n8 press 6\n150 quit\n",
                                {"1", "n"});
    EXPECT_EQ(run.status, 0) << run.out;
    bool finished = false;
    for (const trace_row &row : run.trace)
        finished = finished || (row.level == 0 && row.result == 1);
    EXPECT_TRUE(finished) << run.out;
    EXPECT_EQ(read_text(game / "data/user/udata"), "0\n");
    fs::path own = game / "data/user/packs" / OWN_PACK;
    EXPECT_EQ(read_text(own / "udata"), "0\n");
    std::string hiscore = read_text(own / "hiscore");
    ASSERT_EQ(hiscore.size(), 19u) << hiscore;
    EXPECT_NE(hiscore.substr(0, 3), "-1 ");
    EXPECT_FALSE(fs::exists(game / "data/user/hiscore") && !read_text(game / "data/user/hiscore").empty());
}


// P plays the level as it stands from a copy: the level file stays byte for byte as it was, a
// finish of the copy is no best time, and A comes back to the editor with the changes unsaved.
TEST(EditorRun, PlayLeavesTheLevelFileAsItWasAndComesBackWithTheChanges)
{
    fs::path game = editor_game({"........", "........", "....o...", "########"});
    fs::remove(game / "tilerun");
    place_program(game / "tilerun", "tilerun");
    place_program(game / "leveleditor", "leveleditor");
    std::string before = read_text(game / "data/levels/a.png");
    // Brush pickup; to (2,2), paint a second pickup on the way; volume down + START plays. In play
    // walk right over both pickups; A at pass 80 comes back; two closes end the editor unsaved.
    std::vector<std::string> editing = {"press 15", "release 15", "press 15", "release 15", "press 5", "release 5",
                                        "press 5", "release 5", "press 13", "release 13", "press 17; press 8",
                                        "release 8; release 17"};
    run_result run = run_editor(game, frames_script(editing) + "20 press 6\n80 press 12\n82 quit\n83 quit\n", {"1"});
    EXPECT_EQ(run.status, 0) << run.out;
    int most_pickups = 0;
    bool finished = false;
    for (const trace_row &row : run.trace) {
        most_pickups = std::max(most_pickups, row.level == 0 ? row.pickups_left : 0);
        finished = finished || (row.level == 0 && row.result == 1);
    }
    EXPECT_EQ(most_pickups, 2) << "play did not play the level as it stands in the editor";
    EXPECT_TRUE(finished) << run.out;
    EXPECT_NE(run.out.find("Back from play: the changes are not saved yet"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("changes not saved"), std::string::npos) << run.out;
    EXPECT_EQ(read_text(game / "data/levels/a.png"), before);
    std::string hiscore = read_text(game / "data/user/hiscore");
    EXPECT_TRUE(hiscore.empty() || hiscore.substr(0, 3) == "-1 ") << hiscore; // the copy's finish is no record
    EXPECT_FALSE(fs::exists(game / "data/user/editor-session"));
    EXPECT_FALSE(fs::exists(game / "data/user/editor-play.png"));
}

// START on a changed built-in level asks: B then saves a new level in the player's own pack and
// edits that, START again saves over the level; the question lasts three seconds, after which B
// paints again. A pack's level without records is saved at the first START.
TEST(EditorRun, SavingABuiltInLevelAsksFirst)
{
    const std::vector<std::string> painted = {"#...", "....", "####"}, level = {"....", "....", "####"};
    const struct {
        const char *what;
        std::string set, script;       // the script paints a wall at (0,0) first
        bool saved_over;               // a holds the painting; else it is as it was, byte for byte
        bool copied;                   // a new level custom-1 in the player's own pack holds the painting
        std::string command;           // how the game was started on leaving
    } cases[] = {
        {"B: a new level in the own pack", "", "3 press 8\n4 press 13\n5 release 13\n6 press 9\n", false, true,
         game_command(1, OWN_PACK)},
        {"START again: saved over", "", "3 press 8\n4 release 8\n5 press 8\n6 press 9\n", true, false,
         game_command(1)},
        {"the question expires: B paints", "", "3 press 8\n4 release 8\n4 press 6\n5 release 6\n85 press 13\n"
                                               "86 release 13\n87 quit\n88 quit\n", false, false, ""},
        {"a pack's level", "p", "3 press 8\n4 press 9\n", true, false, game_command(1, "p")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::path game = editor_game(level), levels = game / "data/levels";
        std::string env;
        if (!c.set.empty()) {
            levels = game / "data/packs" / c.set;
            fs::create_directories(levels);
            fs::copy_file(game / "data/levels/a.png", levels / "a.png");
            write_text(levels / "level-list", "a\n");
            env = "TILERUN_PACK=" + c.set;
        }
        std::string before = read_text(levels / "a.png");
        run_result run = run_editor(game, "1 press 13\n2 release 13\n" + c.script, {"1"}, env);
        EXPECT_EQ(run.status, 0) << run.out;
        if (c.saved_over)
            EXPECT_EQ(saved_tiles(levels / "a.png"), painted) << run.out;
        else
            EXPECT_EQ(read_text(levels / "a.png"), before) << run.out;
        fs::path own = game / "data/packs" / OWN_PACK;
        EXPECT_EQ(fs::exists(own), c.copied) << run.out;
        if (c.copied) {
            EXPECT_EQ(saved_tiles(own / "custom-1.png"), painted);
            EXPECT_EQ(read_text(own / "level-list"), "custom-1\n");
            EXPECT_EQ(read_text(own / "pack.txt"), "title My own levels\n");
            EXPECT_NE(run.out.find("Saved a as level 1 of My own levels: data/packs/own-levels/custom-1.png"),
                      std::string::npos) << run.out;
        }
        EXPECT_EQ(read_text(game / "data/levels/level-list"), "a\n");
        EXPECT_EQ(what_played(game).command, c.command);
    }
}

// The player's square where every attempt starts is drawn; a wall or a hazard there is warned of
// by the save, which still saves, and by the check.
TEST(EditorRun, TheStartIsShownAndAWallOrHazardThereIsWarnedOf)
{
    const struct {
        const char *what;
        std::string brush; // presses of Y from the wall brush
        std::string warning;
    } cases[] = {
        {"a wall", "", "the start at 0,1 lies in a wall: play starts inside it"},
        {"a hazard", "3 press 15\n4 release 15\n", "the start at 0,1 lies in a hazard: play starts inside it"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::path game = editor_game({"....", "...o", "####"});
        // The start lies in tile (0,1) of 80 x 80 pixels: down, paint there, save twice, check.
        run_result run = run_editor(game, "1 shot start.bmp\n1 press 4\n2 release 4\n" + c.brush +
                                              "5 press 13\n6 release 13\n7 press 8\n7 press 8\n8 press 14\n9 wait\n9 quit\n",
                                    {"1"});
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("Saved data/levels/a.png; " + c.warning), std::string::npos) << run.out;
        EXPECT_EQ(saved_tiles(game / "data/levels/a.png")[1][0], c.brush.empty() ? '#' : 'x');
        size_t saved = run.out.find("Saved data/levels/a.png; " + c.warning);
        EXPECT_NE(run.out.find("; " + c.warning, saved + 1), std::string::npos) << "the check warns too: " << run.out;
        // The start's yellow ring along the top of the player's square, at (1,120).
        SDL_Surface *shot = SDL_LoadBMP((game / "start.bmp").c_str());
        ASSERT_NE(shot, nullptr);
        Uint8 r, g, b;
        SDL_GetRGB(get_pixel(shot, 20, 120), shot->format, &r, &g, &b);
        SDL_FreeSurface(shot);
        EXPECT_TRUE(r > 240 && g > 240 && b < 20) << (int)r << "," << (int)g << "," << (int)b;
    }
    // A start in the open is warned of by neither.
    fs::path game = editor_game({"....", "...o", "####"});
    run_result run = run_editor(game, "1 press 13\n2 release 13\n3 press 8\n3 press 8\n4 press 14\n5 quit\n", {"1"});
    EXPECT_EQ(run.out.find("the start at"), std::string::npos) << run.out;
}

// The copy stands in for the level edited, in its set only: a pack chosen in test play has a level
// of that number too, which plays from its own file.
TEST(EditorRun, TheCopyIsPlayedInTheSetEditedOnly)
{
    fs::path game = editor_game({"....", "...o", "####"});
    fs::remove(game / "tilerun");
    fs::create_directories(game / "data/packs/p");
    fs::copy_file(game / "data/levels/a.png", game / "data/packs/p/p1.png");
    write_text(game / "data/packs/p/level-list", "p1\n");
    write_level(game, "two", {"....", "..oo", "####"});
    fs::rename(game / "data/levels/two.png", game / "data/user/editor-play.png");
    // L opens the select screen, START the chooser, down and B choose the pack, B plays its level 1.
    run_result run = run_game(game, "5 press 10\n6 release 10\n7 press 8\n8 release 8\n9 press 4\n10 release 4\n"
                                    "11 press 13\n12 release 13\n14 press 13\n15 release 13\n30 quit\n",
                              {"--pack", "", "1"}, "TILERUN_FROM_EDITOR=1 TILERUN_PLAY_COPY=1");
    EXPECT_EQ(run.status, 0) << run.out;
    ASSERT_FALSE(run.trace.empty()) << run.out;
    EXPECT_EQ(run.trace.front().pickups_left, 2) << "the built-in level 1 is played from the copy";
    EXPECT_NE(run.out.find("Map name: p1"), std::string::npos) << run.out;
    EXPECT_EQ(run.trace.back().pickups_left, 1) << "the pack's level 1 is played from its file";
}

// Test play from the editor says how to go back along the bottom edge; other play does not.
TEST(EditorRun, TestPlaySaysHowToGoBack)
{
    fs::path game = editor_game({"....", "....", "####"});
    fs::remove(game / "tilerun");
    auto hud_grey = [](Uint8 r, Uint8 g, Uint8 b) { return abs(r - 190) <= 8 && abs(g - 190) <= 8 && abs(b - 190) <= 8; };
    ASSERT_EQ(run_game(game, "3 shot play.bmp\n4 quit\n", {"1"}, "TILERUN_FROM_EDITOR=1").status, 0);
    EXPECT_GT(count_in_shot(game / "play.bmp", 215, 240, hud_grey), 50);
    ASSERT_EQ(run_game(game, "3 shot play.bmp\n4 quit\n", {"1"}).status, 0);
    EXPECT_EQ(count_in_shot(game / "play.bmp", 215, 240, hud_grey), 0);
}

// The editor's play and its way back use the set edited, whether TILERUN_PACK named it or the game
// chose it last, and leave the choice remembered as it was: here level 3 of the built-in levels
// while a pack of two levels is remembered, and a pack's level while another set is.
TEST(EditorRun, PlayAndReturnUseTheSetEdited)
{
    const struct {
        const char *what;
        std::string env, remembered;
        int level;
        std::string played; // the level's name, as the game's output names it
    } cases[] = {
        {"built-in levels, a pack remembered", "", "p\n", 3, "c"},
        {"a pack, the built-in levels remembered", "TILERUN_PACK=p", "", 2, "p2"},
        {"a pack, another pack remembered", "TILERUN_PACK=p", "q\n", 2, "p2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::path game = editor_game({"....", "...o", "####"});
        fs::remove(game / "tilerun");
        place_program(game / "tilerun", "tilerun");
        place_program(game / "leveleditor", "leveleditor");
        for (std::string name : {"b", "c"})
            fs::copy_file(game / "data/levels/a.png", game / "data/levels" / (name + ".png"));
        write_list(game, {"a", "b", "c"});
        for (std::string set : {"p", "q"}) {
            fs::create_directories(game / "data/packs" / set);
            for (const std::string &name : {set + "1", set + "2"})
                fs::copy_file(game / "data/levels/a.png", game / "data/packs" / set / (name + ".png"));
            write_text(game / "data/packs" / set / "level-list", set + "1\n" + set + "2\n");
        }
        write_text(game / "data/user/pack", c.remembered);
        // Volume down + START plays; A in play comes back; the editor then ends.
        run_result run = run_editor(game, "1 press 17\n1 press 8\n2 release 8\n2 release 17\n10 press 12\n"
                                          "11 release 12\n13 quit\n",
                                    {std::to_string(c.level)}, c.env);
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("Map name: " + c.played + "\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("leveleditor: Back from play\n"), std::string::npos) << run.out;
        EXPECT_EQ(read_text(game / "data/user/pack"), c.remembered);
        EXPECT_FALSE(fs::exists(game / "data/user/editor-session"));
    }
}

// X on the built-in levels' select screen makes the new level in the player's own pack: finishing
// it, from the editor or in play, raises that pack's progress only, never the built-in levels'.
TEST(EditorRun, ALevelMadeFromTheBuiltInSelectScreenNeverRaisesTheBuiltInProgress)
{
    fs::path game = editor_game({"....", "...o", "####"});
    fs::remove(game / "tilerun");
    place_program(game / "tilerun", "tilerun");
    place_program(game / "leveleditor", "leveleditor");
    fs::copy_file(game / "data/levels/a.png", game / "data/levels/b.png");
    write_list(game, {"a", "b"});
    write_text(game / "data/user/udata", "1\n");
    // In play L opens the select screen, X the editor's size chooser, B makes the level, START takes
    // the name offered, SELECT leaves to the own pack's select screen, B plays the new level: walk
    // right to its pickup.
    run_result run = run_game(game, "2 press 10\n3 release 10\n4 press 14\n5 release 14\n6 press 13\n"
                                    "7 release 13\n8 press 8\n9 release 8\n10 press 9\n11 release 9\n"
                                    "13 press 13\n14 release 13\n16 press 6\n150 quit\n",
                              {"1"});
    EXPECT_EQ(run.status, 0) << run.out;
    bool finished = false;
    for (const trace_row &row : run.trace)
        finished = finished || (row.level == 0 && row.result == 1);
    EXPECT_TRUE(finished) << run.out;
    EXPECT_EQ(read_text(game / "data/levels/level-list"), "a\nb\n");
    EXPECT_EQ(read_text(game / "data/packs" / OWN_PACK / "level-list"), "custom-1\n");
    // Played in its pack, as the player would after choosing it.
    run = run_game(game, "5 press 6\n150 quit\n", {"--pack", OWN_PACK, "1"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(read_text(game / "data/user/packs" / OWN_PACK / "udata"), "1\n");
    EXPECT_EQ(read_text(game / "data/user/udata"), "1\n");
}
} // namespace

struct change_case {
    const char *what;                 // the name the status line gives the step
    std::vector<std::string> frames;  // the change, from the cursor at 0,0
    std::vector<std::string> after;
};

// Volume up held: the stick marks from the cursor, B fills, L copies, R cuts, Y pastes, A mirrors.
const std::vector<std::string> mark_two_by_two = {"press 16", "press 5", "release 5"};

TEST(EditorRun, UndoAndRedoEveryKindOfChangeToTheExactBytes)
{
    const std::vector<std::string> level = {"#o..", "x...", "####"};
    const change_case cases[] = {
        {"paint", {"press 6", "release 6", "press 13", "release 13"}, {"##..", "x...", "####"}},
        {"paint", {"press 13", "press 6", "release 6", "release 13"}, {"##..", "x...", "####"}}, // a stroke is one step
        {"fill row 1", {"press 4", "release 4", "press 10", "release 10"}, {"#o..", "####", "####"}},
        {"fill column 2", {"press 6", "release 6", "press 6", "release 6", "press 11", "release 11"}, {"#o#.", "x.#.", "####"}},
        {"fill mark", mark_two_by_two + steps{"press 13", "release 13; release 16"}, {"##..", "##..", "####"}},
        {"cut", mark_two_by_two + steps{"press 11", "release 11; release 16"}, {"....", "....", "####"}},
        {"paste", mark_two_by_two + steps{"press 10", "release 10; release 16", "press 7", "release 7",
                                                             "press 16; press 15", "release 15; release 16"},
         {"#o#o", "x.x.", "####"}},
        {"mirror", mark_two_by_two + steps{"press 12", "release 12; release 16"}, {"o#..", ".x..", "####"}},
        {"resize to 5x3", {"press 17; press 6", "release 6; release 17"}, {"#o...", "x....", "####."}},
        {"resize to 4x4", {"press 17; press 4", "release 4; release 17"}, {"#o..", "x...", "####", "...."}},
        {"resize to 2x3", {"press 17; press 2", "release 2; release 17"}, {"#o", "x.", "##"}},
    };
    for (const change_case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::path game = editor_game();
        fs::path path = game / "data/levels/a.png";
        std::string before = editor_bytes(game, level), after = editor_bytes(game, c.after);
        write_text(path, before);
        // Saved, undone and saved again: the file as it was, byte for byte; saving kept the history.
        run_result run = run_editor(game, frames_script(c.frames + save_frames + undo_frames + save_frames +
                                                        steps{"quit"}), {"1"});
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find(std::string("Undo: ") + c.what + "\n"), std::string::npos) << run.out;
        EXPECT_TRUE(read_text(path) == before) << "undo left " << testing::PrintToString(saved_tiles(path));
        // Undone, then redone: the change again, byte for byte.
        run = run_editor(game, frames_script(c.frames + undo_frames + redo_frames + save_frames +
                                             steps{"quit"}), {"1"});
        EXPECT_NE(run.out.find(std::string("Redo: ") + c.what + "\n"), std::string::npos) << run.out;
        EXPECT_EQ(saved_tiles(path), c.after);
        EXPECT_TRUE(read_text(path) == after);
    }
}

TEST(EditorRun, UndoGoesBackStepByStepAndANewChangeEndsTheRedos)
{
    fs::path game = editor_game({"....", "....", "####"});
    // Paint (0,0), fill row 1, fill column 1; undo twice leaves the paint; redo brings the row
    // back; a new paint at (1,0) in hazard then ends the redo of the column: nothing to redo.
    run_result run = run_editor(game, frames_script(steps{"press 13", "release 13", "press 5", "release 5", "press 10",
                                                     "release 10", "press 11", "release 11"} +
                                                    undo_frames + undo_frames + redo_frames +
                                                    steps{"press 15", "release 15", "press 0", "release 0",
                                                                             "press 13", "release 13"} +
                                                    redo_frames + save_frames + steps{"quit"}),
                                {"1"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Undo: fill column 1\nleveleditor: Undo: fill row 1\nleveleditor: Redo: fill row 1\n"),
              std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Nothing to redo"), std::string::npos) << run.out;
    EXPECT_EQ(saved_tiles(game / "data/levels/a.png"), (steps{"#x..", "####", "####"}));
}

TEST(EditorRun, ResizeIsKeptBySaveAndReload)
{
    fs::path game = editor_game({"....", "...o", "####"});
    // Width 4 -> 5 -> 8 (the sizes dividing 320), height 3 -> 4 (dividing 240); saved.
    run_result run = run_editor(game, frames_script(steps{"press 17; press 6", "release 6", "press 6", "release 6",
                                                     "press 4", "release 4; release 17"} +
                                                    save_frames + steps{"quit"}),
                                {"1"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(saved_tiles(game / "data/levels/a.png"),
              (steps{"........", "...o....", "####....", "........"}));
    // Opened again at its new size: the cursor reaches column 7 and row 3, and paints there.
    run = run_editor(game, "1 press 5\n13 release 5\n14 press 6\n15 release 6\n15 press 6\n16 release 6\n"
                           "16 press 6\n17 release 6\n18 press 13\n19 release 13\n20 press 8\n20 press 8\n21 quit\n", {"1"});
    EXPECT_EQ(saved_tiles(game / "data/levels/a.png"),
              (steps{"........", "...o....", "####....", ".......#"}));
}

TEST(EditorRun, MarkCopiedMirroredAndPasted)
{
    fs::path game = editor_game({"#o......", "xS......", "########"});
    // Mark (0,0)-(1,1) and copy it; to (4,0) and paste; mark the pasted part from there to (5,1)
    // and mirror it; the first part stays as it was.
    run_result run = run_editor(game, frames_script(mark_two_by_two +
                                                    steps{"press 10", "release 10; release 16",
                                                                             "press 7", "release 7", "press 6",
                                                                             "release 6", "press 6", "release 6",
                                                                             "press 16; press 15", "release 15",
                                                                             "press 5", "release 5", "press 12",
                                                                             "release 12; release 16"} +
                                                    save_frames + steps{"quit"}),
                                {"1"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Copied 2x2"), std::string::npos) << run.out;
    EXPECT_EQ(saved_tiles(game / "data/levels/a.png"), (steps{"#o..o#..", "xS..Sx..", "########"}));
}

// Volume down + the stick press shows the controls over the whole screen; the next press closes them and does
// nothing else.
TEST(EditorRun, TheControlsShowUntilTheNextPress)
{
    fs::path game = editor_game();
    run_result run = run_editor(game,
                                frames_script({"press 17; press 18", "release 18; release 17", "shot help.bmp",
                                               "press 13", "release 13", "shot closed.bmp", "press 9", "", "quit"}),
                                {"1"});
    EXPECT_EQ(run.status, 0) << run.out;
    auto band = [](Uint8 r, Uint8 g, Uint8 b) { return r >= 16 && r <= 32 && g >= 16 && g <= 32 && b >= 16 && b <= 32; };
    EXPECT_GT(count_in_shot(game / "help.bmp", 0, 240, band), 320 * 240 / 2);
    EXPECT_EQ(count_in_shot(game / "closed.bmp", 0, 240, band), 0);
    EXPECT_EQ(run.out.find("Not saved!"), std::string::npos) << "the press that closed them painted\n" << run.out;
    EXPECT_TRUE(what_played(game).ran) << run.out;
}

// The chord let go and held again before a plain step goes on with the same mark, as Shift does on
// the desktop: a mark is never started over by a hand resting for a moment.
TEST(EditorRun, MarkGrowsWhenItsChordComesBackBeforeAPlainStep)
{
    fs::path game = editor_game();
    run_result run = run_editor(game, frames_script(steps{"press 16", "press 6", "release 6", "release 16",
                                                          "press 16", "press 4", "release 4", "press 13",
                                                          "release 13; release 16"} +
                                                    save_frames + steps{"quit"}),
                                {"1"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(saved_tiles(game / "data/levels/a.png"), (steps{"##..", "##..", "####"}));
}

// The tile marks chosen in play show in the editor too.
TEST(EditorRun, ShowsTheTileMarksPlayChose)
{
    fs::path game = editor_game({"....", "x...", "####"}); // the hazard's cross crosses (40, 115)
    for (bool on : {false, true}) {
        SCOPED_TRACE(on ? "marks on" : "marks off");
        write_text(game / "data/user/marks", on ? "1\n" : "0\n");
        fs::path shot = game / "shot.bmp";
        run_result run = run_editor(game, "1 shot " + shot.string() + "\n2 quit\n", {"1"});
        EXPECT_EQ(run.status, 0) << run.out;
        SDL_Surface *image = SDL_LoadBMP(shot.c_str());
        ASSERT_NE(image, nullptr);
        Uint8 r, g, b;
        SDL_GetRGB(get_pixel(image, 40, 115), image->format, &r, &g, &b);
        SDL_FreeSurface(image);
        EXPECT_EQ(r > 128, !on) << "red " << (int)r; // the 16-bit screen's red
        EXPECT_EQ(read_text(game / "data/user/marks"), on ? "1\n" : "0\n") << "the editor rewrote the choice";
    }
}

TEST(EditorRun, NewLevelSizeIsChosenFirst)
{
    struct size_case {
        const char *what;
        std::vector<std::string> frames; // in the size chooser
        int w, h;
    };
    const size_case cases[] = {
        {"the first shipped size", {"press 13"}, 20, 15},
        {"R: the next shipped size", {"press 11", "release 11", "press 8"}, 40, 30},
        {"L: the last shipped size", {"press 10", "release 10", "press 13"}, 10, 10},
        {"the stick from 20x15: 16x15, then 16x16", {"press 2", "release 2", "press 4", "release 4", "press 13"}, 16, 16},
        {"the stick to the smallest", {"press 2", "press 2", "press 2", "press 2", "press 2", "press 2", "press 2",
                                       "press 2", "press 2", "press 2", "press 0", "press 0", "press 0", "press 0",
                                       "press 0", "press 0", "press 0", "press 0", "press 0", "press 0", "press 0",
                                       "press 0", "press 13"}, 1, 1},
        {"L from a size off the list steps from the one shown last", {"press 11", "press 6", "press 10", "press 13"}, 20, 15},
    };
    for (const size_case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::path game = editor_game();
        run_result run = run_editor(game, frames_script(c.frames + steps{"press 8", "press 8", "quit"}), {"1", "n"}); // the name offered, saved
        EXPECT_EQ(run.status, 0) << run.out;
        std::vector<std::string> tiles = saved_tiles(game / "data/packs" / OWN_PACK / "custom-1.png");
        ASSERT_EQ((int)tiles.size(), c.h);
        EXPECT_EQ((int)tiles[0].size(), c.w);
        if (c.h > 1) {
            EXPECT_EQ(tiles.back(), std::string(c.w, '#')); // the floor
        }
        EXPECT_EQ(read_text(game / "data/packs" / OWN_PACK / "level-list"), "custom-1\n");
        EXPECT_EQ(read_text(game / "data/levels/level-list"), "a\n");
    }
    // SELECT in the chooser makes no level and goes back to the select screen of the level it came from.
    fs::path game = editor_game();
    run_result run = run_editor(game, "1 press 6\n2 press 9\n", {"1", "n"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(read_text(game / "data/levels/level-list"), "a\n");
    EXPECT_EQ(files_in(game / "data/levels"), (std::vector<std::string>{"a.png", "level-list"}));
    EXPECT_FALSE(fs::exists(game / "data/packs"));
    EXPECT_EQ(what_played(game).command, game_command(1));
    EXPECT_EQ(what_played(game).how, "select");
}

// The editor's play button saves and plays; A in play comes back with the cursor, brush, mark,
// copy and undo history as they were, however the attempt went.
TEST(EditorRun, PlayFromTheEditorAndBack)
{
    fs::path game = editor_game({"........", "........", "....o...", "########"});
    fs::remove(game / "tilerun");
    place_program(game / "tilerun", "tilerun");
    place_program(game / "leveleditor", "leveleditor");
    write_text(game / "data/user/udata", "0\n");
    // In the editor: paint a wall at (1,0); to (2,1), brush hazard, paint; mark (2,1)-(3,1) and
    // copy it; to (2,2); volume down + START saves and plays. In play: walk right (the pickup
    // finishes the level, then play goes on), A at pass 60 comes back. In the editor again: undo
    // the hazard, paste the copy at the cursor, paint the hazard brush kept one row down, save.
    std::vector<std::string> editing = {"press 6", "release 6", "press 13", "release 13", "press 5", "release 5",
                                        "press 15", "release 15", "press 13", "release 13", "press 16; press 6",
                                        "release 6", "press 10", "release 10; release 16", "press 3", "release 3",
                                        "press 17; press 8", "release 8; release 17"};
    std::string script = frames_script(editing) + "20 press 6\n60 press 12\n" +
                         "62 press 17\n62 press 13\n63 release 13\n63 release 17\n"
                         "64 press 16\n64 press 15\n65 release 15\n65 release 16\n"
                         "66 press 4\n67 release 4\n67 press 13\n68 release 13\n69 press 8\n69 press 8\n70 quit\n";
    run_result run = run_editor(game, script, {"1"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Back from play"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Undo: paint"), std::string::npos) << run.out;
    bool played = false;
    for (const trace_row &row : run.trace)
        played = played || (row.level == 0 && row.result == 1);
    EXPECT_TRUE(played) << run.out;
    EXPECT_EQ(saved_tiles(game / "data/levels/a.png"), (std::vector<std::string>{".#......", "........", "..x.o...", "##x#####"}));
    EXPECT_EQ(read_text(game / "data/user/udata"), "0\n"); // play from the editor changes no progress
    EXPECT_FALSE(fs::exists(game / "data/user/editor-session")); // used up on the way back
}

TEST(EditorRun, CloseWithUnsavedChangesAsksAsSelectDoes)
{
    fs::path game = editor_game();
    std::string before = read_text(game / "data/levels/a.png");
    // A close or quit request with a change asks; the second within three seconds ends the editor.
    run_result run = run_editor(game, "1 press 13\n2 quit\n3 release 13\n4 quit\n", {"1"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Not saved! Close again to quit"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("quit, changes not saved"), std::string::npos) << run.out;
    EXPECT_EQ(read_text(game / "data/levels/a.png"), before);
    EXPECT_FALSE(what_played(game).ran);
    // One quit request, and nothing more: the editor goes on, and a SIGTERM or a SIGINT (Ctrl-C) then
    // ends it without saving, saying so.
    for (const char *signal : {"TERM", "INT"}) {
        SCOPED_TRACE(signal);
        run = run_editor(game, "1 press 13\n2 quit\n", {"1"}, "timeout --preserve-status -s " + std::string(signal) + " 2");
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("Ended by SIG" + std::string(signal) + ": changes not saved"), std::string::npos) << run.out;
        EXPECT_EQ(read_text(game / "data/levels/a.png"), before);
        EXPECT_FALSE(what_played(game).ran);
    }
}

TEST(EditorRun, TwoArrowsPressedTogetherWhilePaintingMoveOneDiagonalStep)
{
    fs::path game = editor_game();
    run_result run = run_editor(game, "1 press 13\n2 press 6\n2 press 4\n3 release 6\n3 release 4\n4 release 13\n"
                                      "5 press 8\n5 press 8\n6 quit\n", {"1"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(saved_tiles(game / "data/levels/a.png"), (std::vector<std::string>{"#...", ".#..", "####"}));
}

TEST(EditorRun, LevelWithoutPickupsIsSavedAndCheckedWithAWarning)
{
    fs::path game = editor_game({"....", "..o.", "####"});
    // To the pickup, the empty brush (A from wall), paint over it, save, check.
    run_result run = run_editor(game, "1 press 5\n2 release 5\n2 press 6\n3 release 6\n3 press 12\n4 press 13\n"
                                      "5 release 13\n5 press 8\n5 press 8\n6 press 14\n7 wait\n7 quit\n", {"1"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Saved data/levels/a.png; no pickups: play finishes it at once"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("no pickups: play finishes it in its first frame"), std::string::npos) << run.out;
    EXPECT_EQ(saved_tiles(game / "data/levels/a.png"), (std::vector<std::string>{"....", "....", "####"}));
}

TEST(EditorRun, WriteProtectedAndLinkedLevels)
{
    struct link_case {
        const char *what;
        bool protect, link;
        const char *says;
        bool written;
    };
    const link_case cases[] = {
        {"write-protected", true, false, "Not saved: data/levels/a.png is write-protected", false},
        {"a link: saved through to its target", false, true, "Saved data/levels/a.png", true},
        {"a link to a write-protected file", true, true, "is write-protected", false},
    };
    for (const link_case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::path game = editor_game();
        fs::path level = game / "data/levels/a.png", target = game / "mine/a.png";
        if (c.link) {
            fs::create_directory(game / "mine");
            fs::rename(level, target);
            fs::create_symlink("../../mine/a.png", level);
        }
        fs::path file = c.link ? target : level;
        std::string before = read_text(file);
        if (c.protect)
            fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        run_result run = run_editor(game, "1 press 13\n2 press 8\n2 press 8\n3 quit\n4 quit\n", {"1"});
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
        if (c.link) {
            EXPECT_TRUE(fs::is_symlink(level)); // never replaced by a file of its own
        }
        EXPECT_EQ(read_text(file) != before, c.written);
        if (c.written) {
            EXPECT_EQ(saved_tiles(level), (std::vector<std::string>{"#...", "....", "####"}));
        }
    }
}

TEST(EditorRun, SavingAChangedLevelTakesItsBestTimeOffAndKeepsItsRunAside)
{
    fs::path game = editor_game();
    std::string best = "1825              \n", second = "3000              \n";
    write_text(game / "data/levels/level-list", "a\nb\n");
    write_level(game, "b", {"..", "o#"});
    write_text(game / "data/user/hiscore", best + second);
    fs::create_directories(game / "data/user/runs");
    write_text(game / "data/user/runs/a.run", "the run\n");
    run_result run = run_editor(game, "1 press 13\n2 press 8\n2 press 8\n3 quit\n", {"1"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(read_text(game / "data/user/hiscore"), "-1                \n" + second);
    EXPECT_FALSE(fs::exists(game / "data/user/runs/a.run"));
    EXPECT_EQ(read_text(game / "data/user/runs/a.before-edit-1.run"), "the run\n");
    // A save with nothing changed takes nothing off.
    write_text(game / "data/user/hiscore", best + second);
    run = run_editor(game, "1 press 8\n1 press 8\n2 quit\n", {"1"});
    EXPECT_EQ(read_text(game / "data/user/hiscore"), best + second);
}

TEST(EditorRun, CheckMovesTheCursorToTheDeadEndWhereThePlayerStands)
{
    // A shield waited out on the floor left of the fire strands the player on tiles 0-2 of row 3.
    fs::path game = editor_game({"######", "######", "######", "..Sxo.", "######", "######"});
    run_result run = run_editor(game, "1 press 14\n2 wait\n2 press 13\n3 release 13\n3 press 8\n3 press 8\n4 quit\n", {"1"});
    EXPECT_EQ(run.status, 0) << run.out;
    size_t at = run.out.find("dead end at ");
    ASSERT_NE(at, std::string::npos) << run.out;
    int col = run.out[at + 12] - '0';
    EXPECT_EQ(run.out.substr(at + 13, 3), ",3\n") << run.out; // the level's row, not turned
    ASSERT_TRUE(col >= 0 && col <= 2) << run.out;
    std::vector<std::string> after = {"######", "######", "######", "..Sxo.", "######", "######"};
    after[3][col] = '#'; // B painted where the cursor was moved
    EXPECT_EQ(saved_tiles(game / "data/levels/a.png"), after);
}

TEST(EditorRun, TheFastestRoutePlaysOverTheLevelUntilAButton)
{
    fs::path game = editor_game({"....", "..o.", "####"});
    // X checks; volume down + X plays the route; the shot at pass 4 shows it; B at pass 5 stops it
    // and paints nothing.
    run_result run = run_editor(game, "1 press 14\n2 wait\n2 press 17\n2 press 14\n3 release 14\n3 release 17\n4 shot route.bmp\n"
                                      "5 press 13\n6 release 13\n7 press 8\n8 quit\n", {"1"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("fastest 00:"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("The fastest route: any button stops it"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("No changes to save"), std::string::npos) << run.out;
    // Above the floor nothing of the level is white: the route's outline is.
    EXPECT_GT(count_in_shot(game / "route.bmp", 20, 160, [](Uint8 r, Uint8 g, Uint8 b) {
                  return r >= 248 && g >= 248 && b >= 248; // white, as a 16-bit screen keeps it
              }),
              40);
    // Without a check first there is no route to play.
    run = run_editor(game, "1 press 17\n1 press 14\n2 quit\n", {"1"});
    EXPECT_NE(run.out.find("No route: check the level (X) first"), std::string::npos) << run.out;
}

// While the route plays, its pickups carry their number until the ghost takes them, and are then
// drawn empty, as play empties them; back in the editor the level is as it was. (The frame that takes
// the last pickup is followed at once by the editor's own, so it is the first pickup that is seen go.)
TEST(EditorRun, TheRouteNumbersItsPickupsAndTakesThemAsItGoes)
{
    fs::path game = editor_game({"....", ".o.o", "####"}); // pickups' tiles: x 80-159 and 240-319, y 80-159
    std::string script = "1 shot r1.bmp\n1 press 14\n2 wait\n2 press 17\n2 press 14\n3 release 14\n3 release 17\n";
    const int last = 90;
    for (int step = 3; step <= last; step++)
        script += std::to_string(step) + " shot r" + std::to_string(step) + ".bmp\n";
    run_result run = run_editor(game, script + std::to_string(last + 1) + " quit\n", {"1"});
    EXPECT_EQ(run.status, 0) << run.out;
    auto in_tile = [&](int step, int x0, bool (*is)(Uint8, Uint8, Uint8)) {
        SDL_Surface *shot = SDL_LoadBMP((game / ("r" + std::to_string(step) + ".bmp")).c_str());
        int count = 0;
        for (int y = 80; shot && y < 160; y++)
            for (int x = x0; x < x0 + 80; x++) {
                Uint8 r, g, b;
                SDL_GetRGB(get_pixel(shot, x, y), shot->format, &r, &g, &b);
                count += is(r, g, b);
            }
        if (shot)
            SDL_FreeSurface(shot);
        return count;
    };
    auto blue = [](Uint8 r, Uint8 g, Uint8 b) { return b > 240 && r > 100 && r < 140 && g > 100 && g < 140; };
    auto black = [](Uint8 r, Uint8 g, Uint8 b) { return r < 8 && g < 8 && b < 8; };
    // The first frame of the route: both pickups are there, each with its number's shadow on it.
    for (int x0 : {80, 240}) {
        EXPECT_GT(in_tile(3, x0, blue), 3000) << x0;
        EXPECT_GT(in_tile(3, x0, black), 10) << x0;
    }
    int taken = 0, back = 0;
    for (int step = 4; step <= last && !back; step++) {
        int a = in_tile(step, 80, blue), b = in_tile(step, 240, blue);
        if (!taken && (a == 0) != (b == 0))
            taken = step; // one taken, the other still there
        else if (taken && a > 3000 && b > 3000)
            back = step;
    }
    EXPECT_GT(taken, 0) << "no pickup was seen taken while the other waited";
    EXPECT_GT(back, taken) << "the level was not drawn as it is after the route";
    for (int x0 : {80, 240}) // as before the route, where only the cursor's ring reaches a corner
        EXPECT_EQ(in_tile(back, x0, black), in_tile(1, x0, black)) << "the number stayed after the route";
}

TEST(EditorRun, NewLevelOpensWithTheStatusLineOverItsSky)
{
    fs::path game = editor_game();
    run_result run = run_editor(game, "1 press 13\n2 release 13\n3 press 8\n4 shot new.bmp\n5 quit\n", {"1", "n"});
    EXPECT_EQ(run.status, 0) << run.out;
    SDL_Surface *shot = SDL_LoadBMP((game / "new.bmp").c_str());
    ASSERT_NE(shot, nullptr);
    auto grey = [&](int x, int y) {
        Uint8 r, g, b;
        SDL_GetRGB(get_pixel(shot, x, y), shot->format, &r, &g, &b);
        // The 16-bit screen rounds the band's grey to within a step, differently on each SDL runtime.
        return abs(r - 40) <= 2 && abs(g - 40) <= 2 && abs(b - 40) <= 2;
    };
    EXPECT_TRUE(grey(200, 2));     // the band along the top
    EXPECT_FALSE(grey(200, 235));  // the floor uncovered
    SDL_FreeSurface(shot);
}

TEST(EditorRun, FailedNewLevelGoesBackToTheSelectScreenWithTheReason)
{
    fs::path game = editor_game();
    fs::remove(game / "tilerun");
    place_program(game / "tilerun", "tilerun");
    fs::create_directories(game / "data/packs");
    fs::permissions(game / "data/packs", fs::perms::owner_read | fs::perms::owner_exec);
    // Root writes whatever the folder's mode says: without that power it meets the mode too.
    std::string prefix = geteuid() == 0 ? "setpriv --bounding-set -dac_override,-dac_read_search" : "";
    // B makes the first size and START takes the name offered; the editor cannot make the player's own
    // pack for it and play opens on the select screen, whose reason the shot at pass 5 shows; SELECT there
    // leaves the game.
    run_result run = run_editor(game, "1 press 13\n2 release 13\n3 press 8\n5 shot select.bmp\n7 press 9\n", {"1", "n"}, prefix);
    fs::permissions(game / "data/packs", fs::perms::owner_all);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("leveleditor: no new level: data/packs/own-levels: cannot make the player's own pack"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(read_text(game / "data/levels/level-list"), "a\n");
    SDL_Surface *shot = SDL_LoadBMP((game / "select.bmp").c_str());
    ASSERT_NE(shot, nullptr);
    int lit = 0; // the reason's small type, below the level's number and above its name
    for (int y = 150; y < 180; y++)
        for (int x = 0; x < 320; x++)
            lit += get_pixel(shot, x, y) != get_pixel(shot, 0, 149);
    SDL_FreeSurface(shot);
    EXPECT_GT(lit, 100);
}

TEST(EditorRun, PngThatHoldsABmpIsRefusedOnScreenWithTheReason)
{
    const std::vector<std::string> rows = {"..o.", "####"};
    SDL_Surface *grid = grid_surface(rows, 8);
    const struct {
        std::string name;
        bool bmp_beside; // a.bmp holds the level too
    } cases[] = {{"alone", false}, {"with a.bmp", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::path game = editor_game();
        save_bmp(grid, game / "data/levels/a.png"); // a BMP under the PNG's name
        if (c.bmp_beside)
            save_bmp(grid, game / "data/levels/a.bmp");
        // B paints the cursor's tile, START saves, SELECT leaves.
        run_result run = run_editor(game, "2 press 13\n3 shot refused.bmp\n4 press 8\n4 press 8\n5 press 9\n", {"1"});
        if (c.bmp_beside) {
            // The game falls back on a.bmp, and so does the editor: it opens, and saves as a PNG.
            EXPECT_EQ(run.status, 0) << run.out;
            EXPECT_EQ(saved_tiles(game / "data/levels/a.png"), (std::vector<std::string>{"#.o.", "####"}));
            EXPECT_TRUE(what_played(game).ran);
            continue;
        }
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.out.find("leveleditor: a.png is a BMP image, and the game reads a .png only as PNG: "
                               "rename it a.bmp"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(run.out.find("does not exist"), std::string::npos) << run.out;
        EXPECT_FALSE(what_played(game).ran); // play would stop on the same level
        // The editor stayed (B and START did nothing) until SELECT, with the reason in its band.
        EXPECT_GT(count_in_shot(game / "refused.bmp", 0, 240, [](Uint8 r, Uint8 g, Uint8 b) {
                      return r > 150 && g > 150 && b > 150; // the message's light grey type
                  }),
                  200);
        EXPECT_EQ(read_text(game / "data/levels/level-list"), "a\n");
    }
    SDL_FreeSurface(grid);
}

TEST(EditorRun, HeldDirectionSpeedsUpToCrossAWideLevelInFiveSeconds)
{
    // B and right held from frame 1 paint row 0 as the cursor goes: one tile at the press, then
    // 13 in the first second of repeats (every other frame from frame 8), 25 in the next (every
    // frame), then 2, 4 and 8 tiles a frame, each tile passed painted.
    const std::pair<int, int> cases[] = {{12, 4}, {57, 39}, {82, 89}, {123, 317}, {124, 319}};
    for (const auto &[held_to, col] : cases) {
        SCOPED_TRACE(held_to);
        fs::path game = editor_game({std::string(320, '.'), std::string(320, '.'), std::string(320, '#')});
        std::string released = std::to_string(held_to + 1);
        run_result run = run_editor(game,
                                    "1 press 13\n1 press 6\n" + released + " release 6\n" + released +
                                        " release 13\n" + released + " press 8\n" + released + " press 8\n" +
                                        std::to_string(held_to + 2) + " press 9\n",
                                    {"1"});
        EXPECT_EQ(run.status, 0) << run.out;
        std::vector<std::string> painted = saved_tiles(game / "data/levels/a.png");
        ASSERT_EQ(painted.size(), 3u);
        EXPECT_EQ(painted[0], std::string(col + 1, '#') + std::string(319 - col, '.'));
    }
}

TEST(EditorRun, StatusLineCountsLevelsFromOneAsTheCommandLine)
{
    fs::path game = editor_game({"....", "..o.", "####"});
    write_list(game, std::vector<std::string>(31, "a"));
    // Down from the top row, so that the line runs along the top edge.
    run_result run = run_editor(game, "1 press 4\n2 release 4\n3 shot status.bmp\n4 press 9\n", {"31"});
    EXPECT_EQ(run.status, 0) << run.out;
    SDL_Surface *shot = SDL_LoadBMP((game / "status.bmp").c_str());
    ASSERT_NE(shot, nullptr);
    fs::path home = fs::current_path();
    ASSERT_EQ(chdir(game.c_str()), 0);
    LoadFont(12);
    // The line's start, lit where the number's type is, against the same text drawn here.
    auto lit_start = [&](SDL_Surface *surface, int w) {
        std::string lit;
        for (int y = 0; y < TTF_FontLineSkip(font); y++)
            for (int x = 0; x < w; x++) {
                Uint8 r, g, b;
                SDL_GetRGB(get_pixel(surface, x, y), surface->format, &r, &g, &b);
                lit += r > 150 ? '#' : '.';
            }
        return lit;
    };
    auto drawn = [&](const char *text) {
        FillScreen(NULL, 0, 0, 0);
        BlitText(2, 0, text, 220, 220, 220);
        int w = 0, h = 0;
        TTF_SizeText(font, "31 ", &w, &h);
        return lit_start(screen, 2 + w);
    };
    int w = 0, h = 0;
    TTF_SizeText(font, "31 ", &w, &h);
    std::string shown = lit_start(shot, 2 + w);
    EXPECT_EQ(shown, drawn("31 "));
    EXPECT_NE(shown, drawn("30 ")); // counted from 0
    CloseFont();
    SDL_FreeSurface(shot);
    ASSERT_EQ(chdir(home.c_str()), 0);
}
