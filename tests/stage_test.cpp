// stage_test.cpp -- staging built levels into a game folder, as every build does, never losing levels made there
#include "support.h"
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace {

struct stage_run {
    int status;
    std::string out;
};

// Build-side and game-side folders as the build lays them out: built levels, the game's
// data/levels, and the record of what staging wrote.
struct folders {
    fs::path built, levels, record;
};

folders make_folders(const fs::path &game)
{
    folders f{game.parent_path() / "built", game / "data/levels", game.parent_path() / "staged-levels"};
    fs::create_directories(f.built);
    return f;
}

stage_run stage(const folders &f)
{
    fs::path out = f.built.parent_path() / "stage.out";
    std::string command = std::string(LEVELC_PATH) + " --stage '" + f.built.string() + "' '" + f.levels.string() +
                          "' '" + f.record.string() + "' > '" + out.string() + "' 2>&1";
    int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(out)};
}

// What a build compiles: the list and an image per level (any bytes will do for staging).
void build_levels(const folders &f, const std::vector<std::pair<std::string, std::string>> &levels)
{
    std::string list;
    for (const auto &[name, bytes] : levels) {
        write_text(f.built / (name + ".png"), bytes);
        list += name + "\n";
    }
    write_text(f.built / "level-list", list);
}

} // namespace

TEST(Stage, FreshGameFolderGetsTheBuiltLevelsAndList)
{
    folders f = make_folders(scratch_dir() / "game");
    build_levels(f, {{"a", "A1"}, {"b", "B1"}});
    stage_run run = stage(f);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(read_text(f.levels / "a.png"), "A1");
    EXPECT_EQ(read_text(f.levels / "b.png"), "B1");
    EXPECT_EQ(read_text(f.levels / "level-list"), "a\nb\n");
    EXPECT_TRUE(fs::exists(f.record));
    EXPECT_FALSE(fs::exists(f.levels / "staged-levels")); // the record stays on the build's side
}

TEST(Stage, RebuildKeepsLevelsChangedOrAddedInTheGameFolder)
{
    folders f = make_folders(scratch_dir() / "game");
    build_levels(f, {{"a", "A1"}, {"b", "B1"}});
    ASSERT_EQ(stage(f).status, 0);
    // In the game folder: a is edited, custom-1 added at the end of the list.
    write_text(f.levels / "a.png", "A edited");
    write_text(f.levels / "custom-1.png", "C1");
    write_text(f.levels / "level-list", "a\nb\ncustom-1\n");
    // In the sources: b changes and a new built-in level c comes between a and b.
    build_levels(f, {{"a", "A1"}, {"c", "new"}, {"b", "B2"}});
    stage_run run = stage(f);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(read_text(f.levels / "a.png"), "A edited");
    EXPECT_NE(run.out.find("a.png was changed in the game folder, kept"), std::string::npos) << run.out;
    EXPECT_EQ(read_text(f.levels / "b.png"), "B2");
    EXPECT_EQ(read_text(f.levels / "c.png"), "new");
    EXPECT_EQ(read_text(f.levels / "custom-1.png"), "C1");
    EXPECT_EQ(read_text(f.levels / "level-list"), "a\nc\nb\ncustom-1\n");

    // Staged once more, nothing moves; b, staged by the build, still follows the sources.
    build_levels(f, {{"a", "A1"}, {"c", "new"}, {"b", "B3"}});
    ASSERT_EQ(stage(f).status, 0);
    EXPECT_EQ(read_text(f.levels / "a.png"), "A edited");
    EXPECT_EQ(read_text(f.levels / "b.png"), "B3");
    EXPECT_EQ(read_text(f.levels / "level-list"), "a\nc\nb\ncustom-1\n");
}

TEST(Stage, ListMergeKeepsExtraLinesInTheirOrder)
{
    const std::pair<std::string, std::string> cases[] = {
        {"b\na\n", "a\nb\n"},                           // built-in lines follow the sources' order
        {"a\r\nx\r\nb\r\ny", "a\nb\nx\ny\n"},             // CR LF, no final line break
        {"x\na\nx\n\nb\n", "a\nb\nx\nx\n"},               // every extra line, in order; blank lines dropped
    };
    for (const auto &[before, after] : cases) {
        SCOPED_TRACE(testing::PrintToString(before));
        folders f = make_folders(scratch_dir() / "game");
        build_levels(f, {{"a", "A"}, {"b", "B"}});
        fs::create_directories(f.levels);
        write_text(f.levels / "level-list", before);
        ASSERT_EQ(stage(f).status, 0);
        EXPECT_EQ(read_text(f.levels / "level-list"), after);
    }
}

// A game folder without a record of what staging wrote (copied in by hand, or made before the
// record): a level that differs from the built one may be the player's work and is kept, saying so;
// an identical one counts as staged.
TEST(Stage, WithoutARecordADifferingLevelIsKept)
{
    folders f = make_folders(scratch_dir() / "game");
    fs::create_directories(f.levels);
    write_text(f.levels / "a.png", "A0");
    write_text(f.levels / "c.png", "C1");
    build_levels(f, {{"a", "A1"}, {"c", "C1"}});
    stage_run run = stage(f);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(read_text(f.levels / "a.png"), "A0");
    EXPECT_NE(run.out.find("a.png differs from the built level and was not staged here, kept"), std::string::npos)
        << run.out;
    // The identical level is now staged: a later build replaces it.
    build_levels(f, {{"a", "A1"}, {"c", "C2"}});
    ASSERT_EQ(stage(f).status, 0);
    EXPECT_EQ(read_text(f.levels / "c.png"), "C2");
    EXPECT_EQ(read_text(f.levels / "a.png"), "A0");
    // With a record, a level that staging did not write is kept, also one the record never named.
    write_text(f.levels / "b.png", "mine");
    build_levels(f, {{"a", "A1"}, {"b", "B1"}});
    ASSERT_EQ(stage(f).status, 0);
    EXPECT_EQ(read_text(f.levels / "b.png"), "mine");
}

// A new build adds a level before the others, drops one and swaps two: the list follows, a dropped
// level the player changed stays as theirs, and every best time stays with its level's name.
TEST(Stage, RecordsFollowTheirLevelsWhenTheListChanges)
{
    fs::path game = scratch_dir() / "game";
    folders f = make_folders(game);
    build_levels(f, {{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}, {"e", "E"}});
    ASSERT_EQ(stage(f).status, 0);
    write_text(f.levels / "level-list", read_text(f.levels / "level-list") + "mine\n");
    write_text(f.levels / "e.png", "E edited");
    fs::create_directories(game / "data/user");
    auto line = [](int time) { std::string t = std::to_string(time); return t + std::string(18 - t.size(), ' ') + "\n"; };
    write_text(game / "data/user/hiscore", line(100) + line(200) + line(300) + line(400) + line(500) + line(600));
    write_text(game / "data/user/udata", "6\n");

    build_levels(f, {{"n", "N"}, {"a", "A"}, {"d", "D"}, {"c", "C"}});
    stage_run run = stage(f);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(read_text(f.levels / "level-list"), "n\na\nd\nc\ne\nmine\n");
    EXPECT_EQ(read_text(game / "data/user/hiscore"), line(-1) + line(100) + line(400) + line(300) + line(500) + line(600));
    EXPECT_EQ(read_text(game / "data/user/hiscore-removed"), "200 b\n");
    EXPECT_EQ(read_text(game / "data/user/udata"), "6\n");

    // The next build names b again: its best time comes back to its new line.
    build_levels(f, {{"b", "B"}, {"n", "N"}, {"a", "A"}, {"d", "D"}, {"c", "C"}});
    ASSERT_EQ(stage(f).status, 0);
    EXPECT_EQ(read_text(f.levels / "level-list"), "b\nn\na\nd\nc\ne\nmine\n");
    EXPECT_EQ(read_text(game / "data/user/hiscore"),
              line(200) + line(-1) + line(100) + line(400) + line(300) + line(500) + line(600));
    EXPECT_EQ(read_text(game / "data/user/hiscore-removed"), "");
}

// A new version of the game redesigns a level the player has a best time and a run for, and moves
// it in the list: that time and run belong to the old version, so the time comes off its new line
// and the run moves aside whole; an unchanged level and one the player changed keep theirs. Packs
// are staged the same way, with their records in data/user/packs/NAME.
TEST(Stage, NewVersionOfALevelTakesItsBestTimeOff)
{
    const struct {
        const char *levels, *user;
    } sets[] = {{"data/levels", "data/user"}, {"data/packs/p", "data/user/packs/p"}};
    auto line = [](int time) { std::string t = std::to_string(time); return t + std::string(18 - t.size(), ' ') + "\n"; };
    for (const auto &set : sets) {
        SCOPED_TRACE(set.levels);
        fs::path game = scratch_dir() / "game", user = game / set.user;
        folders f = make_folders(game);
        f.levels = game / set.levels;
        build_levels(f, {{"a", "A"}, {"b", "B"}, {"c", "C"}});
        ASSERT_EQ(stage(f).status, 0);
        fs::create_directories(user / "runs");
        write_text(user / "hiscore", line(100) + line(200) + line(300));
        write_text(user / "udata", "2\n");
        for (const char *name : {"a", "b", "c"})
            write_text(user / "runs" / (std::string(name) + ".run"), std::string("the run of ") + name + "\n");
        write_text(user / "runs/b.before-update-1.run", "an older run\n");
        write_text(f.levels / "c.png", "C mine");

        // b and c are redesigned, and the list changes order: b's line was a's.
        build_levels(f, {{"b", "B2"}, {"c", "C2"}, {"a", "A"}});
        stage_run run = stage(f);
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(read_text(f.levels / "b.png"), "B2");
        EXPECT_EQ(read_text(f.levels / "c.png"), "C mine");
        EXPECT_EQ(read_text(user / "hiscore"), line(-1) + line(300) + line(100));
        EXPECT_EQ(read_text(user / "udata"), "2\n");
        EXPECT_FALSE(fs::exists(user / "runs/b.run"));
        EXPECT_EQ(read_text(user / "runs/b.before-update-2.run"), "the run of b\n");
        EXPECT_EQ(read_text(user / "runs/b.before-update-1.run"), "an older run\n");
        EXPECT_EQ(read_text(user / "runs/a.run"), "the run of a\n");
        EXPECT_EQ(read_text(user / "runs/c.run"), "the run of c\n");
        EXPECT_NE(run.out.find("b.png is a new version: its old best time 00:00.200 is taken off and its old run is "
                               "kept as " + (user / "runs/b.before-update-2.run").string() + "\n"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(run.out.find("a.png"), std::string::npos) << run.out;

        // Staged again, nothing more comes off: b's new time is the new version's.
        write_text(user / "hiscore", line(250) + line(300) + line(100));
        ASSERT_EQ(stage(f).status, 0);
        EXPECT_EQ(read_text(user / "hiscore"), line(250) + line(300) + line(100));
    }
}

TEST(Stage, BadBuiltListFailsAndStagesNothing)
{
    folders f = make_folders(scratch_dir() / "game");
    write_text(f.built / "level-list", "a\n../b\n");
    write_text(f.built / "a.png", "A");
    stage_run run = stage(f);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("level-list:2: bad level name"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(f.levels / "a.png"));
}

// The whole round: the game folder staged, the editor changes a level and makes a new one, the
// build stages again after the sources changed: both of the editor's levels stay, in place.
TEST(Stage, RebuildAfterEditingKeepsTheEditorsLevels)
{
    fs::path game = scratch_game();
    folders f = make_folders(game);
    write_text(f.built / "a.txt", "....\n....\n####\n");
    ASSERT_EQ(std::system((std::string(LEVELC_PATH) + " '" + (f.built / "a.png").string() + "' '" +
                           (f.built / "a.txt").string() + "'").c_str()),
              0);
    write_text(f.built / "level-list", "a\n");
    ASSERT_EQ(stage(f).status, 0);

    ASSERT_EQ(run_program("leveleditor", game, "1 press 13\n2 press 8\n3 press 9\n", {"1"}).status, 0);
    ASSERT_EQ(run_program("leveleditor", game, "1 press 13\n2 press 8\n3 press 8\n4 press 9\n", {"1", "n"}).status, 0);
    std::string edited = read_text(f.levels / "a.png"), made = read_text(f.levels / "custom-1.png");
    ASSERT_NE(edited, read_text(f.built / "a.png"));
    ASSERT_FALSE(made.empty());

    write_text(f.built / "a.png", "rebuilt from changed sources");
    stage_run run = stage(f);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(read_text(f.levels / "a.png"), edited);
    EXPECT_EQ(read_text(f.levels / "custom-1.png"), made);
    EXPECT_EQ(read_text(f.levels / "level-list"), "a\ncustom-1\n");
}
