// packs_test.cpp -- level packs: their folders and records, --pack, the chooser, runs that name their pack
#include "support.h"
#include "level.h"
#include "pack.h"
#include "records.h"
#include "run.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <sstream>
#include <unistd.h>

namespace {

const std::string WALK_RIGHT = "1 press 6\n150 quit\n";

// data/packs/NAME with its list, one PNG per level and, when given, pack.txt.
void write_pack(const fs::path &game, const std::string &name, const std::vector<std::string> &levels,
                const std::string &info = "")
{
    fs::path folder = game / "data/packs" / name;
    fs::create_directories(folder);
    std::string list;
    for (size_t i = 0; i < levels.size(); i++) {
        SDL_Surface *image = grid_surface(walk_to_grid(4 + 2 * (int)i), 8);
        save_png(image, folder / (levels[i] + ".png"));
        SDL_FreeSurface(image);
        list += levels[i] + "\n";
    }
    write_text(folder / "level-list", list);
    if (!info.empty())
        write_text(folder / "pack.txt", info);
}

// A game folder with two built-in levels, records of them, and a pack p of two levels of its own.
fs::path game_with_pack()
{
    fs::path game = scratch_game();
    write_level(game, "home-1", walk_to_grid(8));
    write_level(game, "home-2", walk_to_grid(9));
    write_list(game, {"home-1", "home-2"});
    write_text(game / "data/user/hiscore", "5000              \n");
    write_text(game / "data/user/udata", "1\n");
    write_pack(game, "p", {"far-1", "far-2"}, "title Far Away\nauthor Tester\nabout two walks\n");
    return game;
}

// Every file of the built-in set and its records, with its bytes.
std::map<std::string, std::string> built_in_files(const fs::path &game)
{
    std::map<std::string, std::string> files;
    for (const char *folder : {"data/levels", "data/user"})
        for (const auto &entry : fs::recursive_directory_iterator(game / folder)) {
            std::string path = fs::relative(entry.path(), game).string();
            if (entry.is_regular_file() && path.rfind("data/user/packs", 0) && path != "data/user/pack")
                files[path] = read_text(entry.path());
        }
    return files;
}

bool mentions(const std::string &out, const std::string &text)
{
    return out.find(text) != std::string::npos;
}

TEST(Packs, PlayedWithItsOwnRecordsAndRunsWhileTheBuiltInFilesStayByteForByte)
{
    fs::path game = game_with_pack();
    auto before = built_in_files(game);
    // Right from the first frame, leaving in the frame that finishes far-1 (its 14th): far-2, which
    // right still held would run through, is not played.
    run_result run = run_game(game, "1 press 6\n14 quit\n", {"--pack", "p", "1"});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(mentions(run.out, "Map name: far-1")) << run.out;
    EXPECT_EQ(built_in_files(game), before);
    fs::path records = game / "data/user/packs/p";
    std::string best = read_text(records / "hiscore");
    ASSERT_EQ(best.size(), 19u) << best;
    std::string run_file = read_text(records / "runs/far-1.run");
    EXPECT_EQ(run_file.rfind("# tilerun run 1\n# pack p\n# level far-1\n", 0), 0u) << run_file;
    EXPECT_EQ(read_text(records / "udata"), "1\n"); // level 0 finished: level 1 unlocked
    EXPECT_EQ(read_text(game / "data/user/pack"), "p\n");

    run_result verify = run_game(game, "", {"--verify", "--pack", "p"});
    EXPECT_EQ(verify.status, 0) << verify.out;
    EXPECT_TRUE(mentions(verify.out, "1 far-1: verified")) << verify.out;
    EXPECT_TRUE(mentions(verify.out, "2 far-2: no best time, no run")) << verify.out;
    // The pack's run is checked against a built-in level of the same number: it says whose it is.
    run_result single = run_game(game, "", {"--verify", (records / "runs/far-1.run").string(), "1"});
    EXPECT_EQ(single.status, 1);
    EXPECT_TRUE(mentions(single.out, "the run is of a level of pack p, not of the built-in levels")) << single.out;
    run_result in_pack = run_game(game, "", {"--verify", (records / "runs/far-1.run").string(), "far-1", "--pack", "p"});
    EXPECT_EQ(in_pack.status, 0) << in_pack.out;

    // The next start, without --pack, is on the pack chosen last, where its progress stands.
    run_result again = run_game(game, "2 quit\n");
    EXPECT_TRUE(mentions(again.out, "Map name: far-2")) << again.out;
    EXPECT_EQ(built_in_files(game), before);
}

// A pack copied in by hand may name a level with control characters, which the list rule lets
// through: --verify names it without them, so it cannot recolour or retitle the player's terminal.
// A pack folder copied in by hand skips the installer's checks: the list reader holds its names to the
// printable rule itself, and says so without printing the name.
TEST(Packs, APackFolderNamingALevelWithControlCharactersIsRefused)
{
    fs::path game = game_with_pack();
    write_pack(game, "e", {"\x1b[31mred\x1b]0;owned\x07"});
    for (const std::vector<std::string> &args : {std::vector<std::string>{"--verify", "--pack", "e"},
                                                  std::vector<std::string>{"--pack", "e", "1"}}) {
        run_result run = run_game(game, "1 quit\n", args);
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_TRUE(mentions(run.out, "data/packs/e/level-list:1: a level name is 1 to 33 characters, without '/' "
                                      "or control characters and not starting with '.'"))
            << run.out;
        EXPECT_EQ(run.out.find_first_of("\x1b\x07"), std::string::npos) << run.out;
    }
}

TEST(Packs, CommandLineAndRememberedChoicesThatNameNoPack)
{
    fs::path game = game_with_pack();
    struct { std::vector<std::string> args; int status; const char *says; } cases[] = {
        {{"--pack"}, 2, "usage: tilerun --pack NAME [N]"},
        {{"--pack", "none"}, 2, "none: no such pack in data/packs/"},
        {{"--pack", "../levels"}, 2, "../levels: no such pack"},
        {{"--pack", ".add-x"}, 2, ".add-x: no such pack"},
    };
    fs::create_directories(game / "data/packs/.add-x");
    fs::copy_file(game / "data/packs/p/level-list", game / "data/packs/.add-x/level-list");
    for (const auto &c : cases) {
        run_result run = run_game(game, "2 quit\n", c.args);
        EXPECT_EQ(run.status, c.status) << c.args.back();
        EXPECT_TRUE(mentions(run.out, c.says)) << run.out;
    }
    EXPECT_FALSE(fs::exists(game / "data/user/pack"));
    // A pack removed since it was chosen: the built-in levels, said once.
    write_text(game / "data/user/pack", "gone\n");
    run_result run = run_game(game, "2 quit\n");
    EXPECT_TRUE(mentions(run.out, "The pack gone chosen last is not installed: playing the built-in levels")) << run.out;
    EXPECT_TRUE(mentions(run.out, "Map name: home-2")) << run.out;
    // One whose list has gone bad since: the same, rather than a game that ends at every start.
    write_text(game / "data/user/pack", "p\n");
    write_text(game / "data/packs/p/level-list", "far-1\n.far-2\n");
    run = run_game(game, "2 quit\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(mentions(run.out, "The pack p chosen last has no level list the game reads")) << run.out;
    EXPECT_TRUE(mentions(run.out, "Map name: home-2")) << run.out;
}

TEST(Packs, NamesAndPackInfo)
{
    struct { const char *name; bool valid; } names[] = {
        {"my-levels", true}, {"A_1", true}, {"x", true}, {"", false}, {"-x", false}, {"_x", false},
        {".hidden", false}, {"a/b", false}, {"..", false}, {"a b", false}, {"a.b", false},
        {"abcdefghijabcdefghijabcdefghij12", true}, {"abcdefghijabcdefghijabcdefghij123", false},
    };
    for (const auto &c : names)
        EXPECT_EQ(valid_pack_name(c.name), c.valid) << c.name;

    fs::path game = scratch_game();
    char home[4096];
    ASSERT_TRUE(getcwd(home, sizeof home));
    ASSERT_EQ(chdir(game.c_str()), 0);
    fs::create_directories("data/packs/q");
    struct { std::string text; bool ok; std::string title, author, about, why; } infos[] = {
        {"title T\nauthor A\nabout B\n", true, "T", "A", "B", ""},
        {"author A\r\n", true, "q", "A", "", ""}, // no title: the pack's name
        {"", true, "q", "", "", ""},
        {"\n\ntitle T", true, "T", "", "", ""},
        {"name T\n", false, "", "", "", "pack.txt:1: a line is"},
        {"title " + std::string(41, 'x') + "\n", false, "", "", "", "at most 40 characters"},
        {"title " + std::string(40, 'x') + "\n", true, std::string(40, 'x'), "", "", ""},
        {"title a\tb\n", false, "", "", "", "printable ASCII"},
        {"about " + std::string(20, 'x') + "\n" + std::string(600, '\n'), false, "", "", "", "longer than 512"},
        {std::string("title a\0b\n", 10), false, "", "", "", "NUL"},
    };
    for (const auto &c : infos) {
        write_text("data/packs/q/pack.txt", c.text);
        pack_info info;
        std::string why;
        EXPECT_EQ(read_pack_info("q", &info, &why), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(info.title, c.title);
            EXPECT_EQ(info.author, c.author);
            EXPECT_EQ(info.about, c.about);
        } else {
            EXPECT_TRUE(mentions(why, c.why)) << why;
        }
    }
    fs::remove("data/packs/q/pack.txt");
    pack_info info;
    std::string why;
    EXPECT_TRUE(read_pack_info("q", &info, &why));
    EXPECT_EQ(info.title, "q");
    ASSERT_EQ(chdir(home), 0);
}

TEST(Packs, RunFilesNameTheirPackOnlyInAPack)
{
    fs::path dir = scratch_dir();
    std::vector<input_event> events = {{3, INPUT_PRESS, 6, ""}};
    std::string built_in = run_text({"a", 42, 1900, events});
    EXPECT_EQ(built_in, "# tilerun run 1\n# level a\n# image 000000000000002a\n# time 1900\n3 press 6\n# end\n");
    std::string in_pack = run_text({"a", 42, 1900, events, "my-pack"});
    EXPECT_EQ(in_pack, "# tilerun run 1\n# pack my-pack\n# level a\n# image 000000000000002a\n# time 1900\n"
                       "3 press 6\n# end\n");
    for (const std::string &text : {built_in, in_pack}) {
        write_text(dir / "r.run", text);
        run_record run;
        std::string why;
        ASSERT_EQ(read_run((dir / "r.run").c_str(), &run, &why), RUN_READ) << why;
        EXPECT_EQ(run_text(run), text);
    }
    struct { std::string text; run_status status; const char *why; } bad[] = {
        {"# tilerun run 1\n# pack ../x\n# level a\n", RUN_BROKEN, "line 2: not a pack's name"},
        {"# tilerun run 1\n# pack p\n# image 000000000000002a\n", RUN_BROKEN, "line 3: expected # level"},
        {"# tilerun run 1\n# pack p\n# level a\n# image 000000000000002a\n", RUN_TRUNCATED, "header"},
        {"# tilerun run 1\n# pack p\n# level a\n# image 000000000000002a\n# time 26\n# end\n", RUN_BROKEN,
         "line 5: the time"},
    };
    for (const auto &c : bad) {
        write_text(dir / "r.run", c.text);
        run_record run;
        std::string why;
        EXPECT_EQ(read_run((dir / "r.run").c_str(), &run, &why), c.status) << c.text;
        EXPECT_TRUE(mentions(why, c.why)) << why;
    }
}

// The chooser's lines and a new pack's name come from reading data/packs/ and data/user/packs/: the
// folders with pack names, sorted whatever order the directory gives them in, and not a folder of
// records left by a removed pack. A 32-bit build without the 64-bit file interface read no folder here
// when its kernel is 64-bit.
TEST(Packs, TheInstalledPacksAreTheFoldersWithPackNamesAndANewPackAvoidsKeptRecords)
{
    fs::path game = scratch_game(), home = fs::current_path();
    std::vector<std::string> packs;
    for (int i = 0; i < 24; i++)
        packs.push_back("set-" + std::to_string(i));
    packs.insert(packs.end(), {"Zed", "a_b", "my-levels", "my-levels-3"});
    for (const std::string &name : packs)
        fs::create_directories(game / "data/packs" / name);
    for (const char *other : {".new-Ab12Cd", "-dash", "sp ace"})
        fs::create_directories(game / "data/packs" / other);
    fs::create_directories(game / "data/user/packs/my-levels-2"); // records of a pack since removed
    packs.push_back("my-levels-4"); // a link to nothing holds its name too
    fs::create_symlink(game / "nowhere", game / "data/packs/my-levels-4");
    std::sort(packs.begin(), packs.end());
    ASSERT_EQ(chdir(game.c_str()), 0);
    std::vector<std::string> listed = installed_packs();
    std::string name = free_pack_name();
    ASSERT_EQ(chdir(home.c_str()), 0);
    EXPECT_EQ(listed, packs);
    EXPECT_EQ(name, "my-levels-5");
}

TEST(Packs, TheChooserListsTheSetsChoosesOneAndMakesANewPack)
{
    fs::path game = game_with_pack();
    write_text(game / "data/user/packs/p/hiscore", "700               \n");
    // L opens the level select screen, START the chooser; down to pack p and B: the screen goes on
    // with the pack's levels, and a second B plays its level 0.
    std::string script = "2 press 10\n3 release 10\n5 press 8\n6 release 8\n8 press 4\n9 release 4\n"
                         "10 shot chooser.bmp\n12 press 13\n13 release 13\n15 press 13\n16 release 13\n40 quit\n";
    run_result run = run_game(game, script);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(read_text(game / "data/user/pack"), "p\n");
    size_t chosen = run.out.rfind("Map name: ");
    ASSERT_NE(chosen, std::string::npos);
    EXPECT_EQ(run.out.substr(chosen, 16), "Map name: far-1\n") << run.out;
    ASSERT_TRUE(fs::exists(game / "chooser.bmp"));
    SDL_Surface *shot = SDL_LoadBMP((game / "chooser.bmp").c_str());
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->w, 320);
    SDL_FreeSurface(shot);

    // Up from the first line stays there; "New pack" is reached from the last pack down. B on it
    // asks the name, START takes the one offered: my-levels-2, the new pack lit; from it down twice
    // and once more: my-levels-3.
    std::string make = "2 press 10\n3 release 10\n5 press 8\n6 release 8\n8 press 0\n9 release 0\n"
                       "10 press 4\n11 release 4\n12 press 4\n13 release 4\n14 press 13\n15 release 13\n"
                       "16 press 8\n17 release 8\n18 press 4\n19 release 4\n20 press 4\n21 release 4\n"
                       "22 press 13\n23 release 13\n24 press 8\n25 release 8\n30 quit\n";
    fs::remove(game / "data/user/pack"); // the chooser opens on the built-in levels, the first line
    fs::create_directories(game / "data/user/packs/my-levels"); // records of a pack since removed
    run = run_game(game, make);
    ASSERT_EQ(run.status, 0) << run.out;
    for (const char *name : {"my-levels-2", "my-levels-3"}) {
        fs::path folder = game / "data/packs" / name;
        EXPECT_EQ(read_text(folder / "level-list"), "level-1\n") << name;
        EXPECT_EQ(read_text(folder / "pack.txt"), "title " + std::string(name) + "\nauthor \nabout \n");
    }
    EXPECT_FALSE(fs::exists(game / "data/packs/my-levels"));
    // The new pack's starter level is one the game plays.
    run = run_game(game, WALK_RIGHT, {"--pack", "my-levels-2"});
    EXPECT_TRUE(mentions(run.out, "Map name: level-1")) << run.out;
    EXPECT_EQ(read_text(game / "data/user/packs/my-levels-2/hiscore").size(), 19u) << run.out;
}

// The game hands the set shown to the editor in TILERUN_PACK: X's new level joins that pack's list,
// and leaving the editor opens the pack's level select screen on it, where B plays it with the
// pack's records.
TEST(Packs, TheEditorAddsANewLevelToThePackItWasGiven)
{
    fs::path game = game_with_pack();
    auto before = built_in_files(game);
    place_program(game / "tilerun", "tilerun");
    run_result run = run_program("leveleditor", game, "1 press 13\n2 press 8\n3 press 9\n5 press 13\n6 release 13\n8 press 6\n150 quit\n",
                                  {"1", "n"}, "TILERUN_PACK=p"); // the first size, its name, leave, then play
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(read_text(game / "data/packs/p/level-list"), "far-1\nfar-2\ncustom-1\n");
    EXPECT_TRUE(fs::exists(game / "data/packs/p/custom-1.png"));
    bool finished = false;
    for (const trace_row &row : run.trace)
        finished = finished || (row.level == 2 && row.result == 1);
    EXPECT_TRUE(finished) << run.out;
    EXPECT_EQ(read_text(game / "data/user/packs/p/hiscore").size(), 57u);
    EXPECT_EQ(built_in_files(game), before);

    run = run_program("leveleditor", game, "5 quit\n", {"1"}, "TILERUN_PACK=gone");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(mentions(run.out, "leveleditor: gone: no such pack in data/packs/")) << run.out;
}

// The shipped pack's levels, each finished by the route the solver found for it (the solver proves a
// level solvable; the route, played by the game, shows the pack's level is that level).
TEST(Packs, EveryLevelOfTheShippedPackIsFinishedByItsSolvedRoute)
{
    fs::path game = scratch_game();
    fs::copy(staged_game() / "data/packs", game / "data/packs", fs::copy_options::recursive);
    std::string list = read_text(game / "data/packs/harbour/level-list");
    std::istringstream in(list);
    std::string name;
    int number = 0;
    while (std::getline(in, name)) {
        number++;
        std::string route = read_text(fs::path(SOURCE_DIR) / "tests/pack-replays/harbour" / (name + ".txt"));
        ASSERT_FALSE(route.empty()) << name;
        run_result run = run_game(game, route, {"--pack", "harbour", std::to_string(number)});
        ASSERT_FALSE(run.trace.empty()) << run.out;
        EXPECT_EQ(run.trace.back().result, 1) << name << "\n" << run.out;
        EXPECT_EQ(run.trace.back().level, number - 1) << name;
    }
    EXPECT_GE(number, 5);
    pack_info info;
    std::string why;
    char home[4096];
    ASSERT_TRUE(getcwd(home, sizeof home));
    ASSERT_EQ(chdir(game.c_str()), 0);
    EXPECT_TRUE(read_pack_info("harbour", &info, &why)) << why;
    ASSERT_EQ(chdir(home), 0);
    EXPECT_EQ(info.title, "Harbour Nights");
}

} // namespace
