// launcher_test.cpp -- the installed game: cmake --install into a scratch prefix, the tilerun command
// preparing the player's folder, an upgrade that keeps edited levels and records, the editor there
#include "support.h"
#include <gtest/gtest.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const fs::path BUILT = BUILT_LEVELS;

struct installed {
    fs::path prefix, home;
};

installed install_game()
{
    fs::path root = scratch_dir();
    installed game{root / "prefix", root / "home"};
    fs::create_directories(game.home);
    std::string command = std::string("'") + CMAKE_COMMAND + "' --install '" + BINARY_DIR + "' --prefix '" +
                          game.prefix.string() + "' > '" + (root / "install.log").string() + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << read_text(root / "install.log");
    return game;
}

// Runs the installed command from an unrelated folder, headless, with an input script.
run_result launch(const installed &game, const std::string &script, const std::vector<std::string> &args,
                  const std::string &env = "")
{
    fs::path work = game.home.parent_path();
    write_text(work / "input.txt", script);
    fs::remove(work / "trace.csv");
    std::string command = "cd / && HOME='" + game.home.string() + "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy" +
                          " TILERUN_FAST=1 TILERUN_INPUT='" + (work / "input.txt").string() + "' TILERUN_TRACE='" +
                          (work / "trace.csv").string() + "' " + env + " timeout -s KILL 60 '" +
                          (game.prefix / "bin/tilerun").string() + "'";
    for (const std::string &arg : args)
        command += " '" + arg + "'";
    command += " > '" + (work / "out.txt").string() + "' 2>&1";
    int status = std::system(command.c_str());
    run_result result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = read_text(work / "out.txt");
    std::ifstream trace(work / "trace.csv");
    std::string line;
    std::getline(trace, line);
    while (std::getline(trace, line)) {
        trace_row t;
        if (sscanf(line.c_str(), "%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", &t.step, &t.level, &t.x, &t.y, &t.vx, &t.vy,
                   &t.jumping, &t.result, &t.pickups_left, &t.power, &t.power_time, &t.time) == 12)
            result.trace.push_back(t);
    }
    return result;
}

std::string first_replay()
{
    return read_text(fs::path(SOURCE_DIR) / "tests/replays/first-steps.txt");
}

TEST(Launcher, PreparesAnEmptyPlayerFolderAndPlays)
{
    installed game = install_game();
    run_result run = launch(game, first_replay(), {"1"});
    ASSERT_EQ(run.status, 0) << run.out;
    fs::path folder = game.home / ".local/share/tilerun";
    EXPECT_EQ(read_text(folder / "data/levels/level-list"), read_text(BUILT / "level-list"));
    EXPECT_EQ(read_text(folder / "data/levels/cascade.png"), read_text(BUILT / "cascade.png"));
    EXPECT_TRUE(fs::exists(folder / "data/font/font.ttf")); // through the link into the installed game
    // The first level was completed: the records are in the player's folder.
    EXPECT_EQ(read_text(folder / "data/user/udata"), "1\n");
    EXPECT_NE(read_text(folder / "data/user/hiscore"), "");
    bool completed = false;
    for (const trace_row &row : run.trace)
        completed |= row.level == 0 && row.result == 1;
    EXPECT_TRUE(completed);
}

TEST(Launcher, FollowsXdgDataHomeOnlyWhenAbsolute)
{
    installed game = install_game();
    fs::path data_home = game.home / "elsewhere";
    ASSERT_EQ(launch(game, "1 quit\n", {"1"}, "XDG_DATA_HOME='" + data_home.string() + "'").status, 0);
    EXPECT_TRUE(fs::exists(data_home / "tilerun/data/levels/level-list"));
    EXPECT_FALSE(fs::exists(game.home / ".local/share/tilerun"));
    ASSERT_EQ(launch(game, "1 quit\n", {"1"}, "XDG_DATA_HOME=relative/path").status, 0);
    EXPECT_TRUE(fs::exists(game.home / ".local/share/tilerun/data/levels/level-list"));
}

// A new version is installed over the old one: its changed and new built-in levels arrive, the
// level the player edited and the one they made stay, and so do the records.
TEST(Launcher, UpgradeKeepsEditedLevelsAndRecords)
{
    installed game = install_game();
    ASSERT_EQ(launch(game, first_replay(), {"1"}).status, 0);
    fs::path folder = game.home / ".local/share/tilerun", levels = folder / "data/levels";
    const std::vector<std::string> edited = {"....", ".o..", "####"}, changed = {"..o.", "####"};
    write_level(folder, "over-the-gap", edited);
    write_level(folder, "custom-1", edited);
    std::ofstream(levels / "level-list", std::ios::app) << "custom-1\n";
    std::string hiscore = read_text(folder / "data/user/hiscore"), udata = read_text(folder / "data/user/udata");
    std::string player_level = read_text(levels / "over-the-gap.png");

    // The upgrade: one built-in level changes, one is new at the end of the built-in list.
    fs::path share = game.prefix / "share/tilerun/levels";
    fs::path staging = game.prefix / "new";
    fs::create_directories(staging / "data/levels");
    write_level(staging, "cascade", changed);
    write_level(staging, "zz-new", changed);
    fs::copy_file(staging / "data/levels/cascade.png", share / "cascade.png", fs::copy_options::overwrite_existing);
    fs::copy_file(staging / "data/levels/zz-new.png", share / "zz-new.png");
    std::ofstream(share / "level-list", std::ios::app) << "zz-new\n";

    run_result run = launch(game, "1 quit\n", {"1"});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("over-the-gap.png was changed in the game folder, kept"), std::string::npos) << run.out;
    EXPECT_EQ(read_text(levels / "over-the-gap.png"), player_level);
    EXPECT_EQ(read_text(levels / "cascade.png"), read_text(share / "cascade.png"));
    EXPECT_EQ(read_text(levels / "zz-new.png"), read_text(share / "zz-new.png"));
    EXPECT_TRUE(fs::exists(levels / "custom-1.png"));
    EXPECT_EQ(read_text(levels / "level-list"), read_text(share / "level-list") + "custom-1\n");
    EXPECT_EQ(read_text(folder / "data/user/hiscore"), hiscore);
    EXPECT_EQ(read_text(folder / "data/user/udata"), udata);
}

std::string list_of(const std::vector<std::string> &names)
{
    std::string text;
    for (const std::string &name : names)
        text += name + "\n";
    return text;
}

// Versions that add a built-in level before the others, remove the first (which has a best time and
// a run) and swap two, then name the removed one again: every best time and run stays with its
// level, and the verifier agrees at every step.
TEST(Launcher, UpgradesMoveRecordsWithTheirLevels)
{
    installed game = install_game();
    fs::path folder = game.home / ".local/share/tilerun", levels = folder / "data/levels";
    fs::path share = game.prefix / "share/tilerun/levels";
    ASSERT_EQ(launch(game, first_replay(), {"1"}).status, 0);
    std::vector<std::string> built = lines_of(read_text(share / "level-list"));
    ASSERT_GE(built.size(), 4u);
    ASSERT_EQ(built[0], "first-steps");
    std::string first_record = read_text(folder / "data/user/hiscore").substr(0, 19);
    const std::string quick_record = "25" + std::string(16, ' ') + "\n";

    // The player makes a level, finished in its first frame, and plays it.
    write_level(folder, "custom-1", {"....", "....", "####"});
    std::ofstream(levels / "level-list", std::ios::app) << "custom-1\n";
    std::string number = std::to_string(built.size() + 1);
    ASSERT_EQ(launch(game, "3 quit\n", {number}).status, 0);
    ASSERT_EQ(lines_of(read_text(folder / "data/user/hiscore")).size(), built.size() + 1);

    // The new version.
    std::vector<std::string> next = {"aa-new"};
    next.insert(next.end(), built.begin() + 1, built.end());
    std::swap(next[1], next[2]);
    fs::copy_file(share / (built[1] + ".png"), share / "aa-new.png");
    fs::remove(share / "first-steps.png");
    write_text(share / "level-list", list_of(next));
    run_result verify = launch(game, "", {"--verify"});
    EXPECT_EQ(verify.status, 0) << verify.out;
    EXPECT_EQ(read_text(levels / "level-list"), list_of(next) + "custom-1\n");
    std::vector<std::string> records = lines_of(read_text(folder / "data/user/hiscore"));
    ASSERT_EQ(records.size(), next.size() + 1);
    EXPECT_EQ(records.back() + "\n", quick_record) << "the player's level keeps its best time";
    for (size_t i = 0; i < next.size(); i++)
        EXPECT_EQ(records[i], "-1" + std::string(16, ' ')) << next[i];
    EXPECT_EQ(read_text(folder / "data/user/hiscore-removed"), std::to_string(atoi(first_record.c_str())) + " first-steps\n");
    EXPECT_NE(verify.out.find(std::to_string(next.size() + 1) + " custom-1: verified 00:00.025"), std::string::npos)
        << verify.out;

    // A later version names the removed level again, first: its best time and run come back.
    std::vector<std::string> again = next;
    again.insert(again.begin(), "first-steps");
    fs::copy_file(BUILT / "first-steps.png", share / "first-steps.png");
    write_text(share / "level-list", list_of(again));
    verify = launch(game, "", {"--verify"});
    EXPECT_EQ(verify.status, 0) << verify.out;
    EXPECT_NE(verify.out.find("1 first-steps: verified"), std::string::npos) << verify.out;
    EXPECT_EQ(read_text(folder / "data/user/hiscore").substr(0, 19), first_record);
    EXPECT_EQ(read_text(folder / "data/user/hiscore-removed"), "");
}

// A copied game folder: the programs in it are stale copies and there is no record of what was
// staged. The command replaces the copies with links to the installed programs and keeps a level
// that differs from the built one.
TEST(Launcher, CopiedGameFolderKeepsItsLevelsAndRunsTheInstalledPrograms)
{
    installed game = install_game();
    fs::path folder = game.home / ".local/share/tilerun", levels = folder / "data/levels";
    fs::create_directories(levels);
    fs::create_directories(folder / "data/user");
    for (const std::string &name : lines_of(read_text(BUILT / "level-list")))
        fs::copy_file(BUILT / (name + ".png"), levels / (name + ".png"));
    fs::copy_file(BUILT / "level-list", levels / "level-list");
    write_level(folder, "cascade", {"....", ".o..", "####"}); // edited in the copied folder
    std::string edited = read_text(levels / "cascade.png");
    write_text(folder / "tilerun", "#!/bin/sh\necho stale copy\nexit 7\n");
    fs::permissions(folder / "tilerun", fs::perms::owner_all, fs::perm_options::add);

    run_result run = launch(game, "1 quit\n", {"1"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("stale copy"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::is_symlink(folder / "tilerun"));
    EXPECT_EQ(read_text(levels / "cascade.png"), edited);
    EXPECT_NE(run.out.find("cascade.png differs from the built level and was not staged here, kept"),
              std::string::npos) << run.out;
}

// A player folder on a read-only file system (here: without write permission, as another user):
// the command changes nothing there, the game plays and says that records cannot be saved.
TEST(Launcher, ReadOnlyPlayerFolderPlays)
{
    installed game = install_game();
    ASSERT_EQ(launch(game, "1 quit\n", {"1"}).status, 0);
    fs::path folder = game.home / ".local/share/tilerun", work = game.home.parent_path();
    std::string before = read_text(folder / "data/levels/level-list");
    std::string chmod = "chmod -R a+rX '" + work.string() + "' && chmod a+w '" + work.string() + "' && chmod -R a-w '" +
                        folder.string() + "'";
    ASSERT_EQ(std::system(chmod.c_str()), 0);
    for (fs::path p = work; p != p.root_path(); p = p.parent_path())
        fs::permissions(p, fs::perms::others_exec, fs::perm_options::add);
    // Root writes through any permission: the command runs as nobody then.
    std::string as_user = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    write_text(work / "input.txt", "1 press 6\n60 quit\n");
    fs::permissions(work / "input.txt", fs::perms::others_read, fs::perm_options::add);
    std::string command = "cd / && " + as_user + "env HOME='" + game.home.string() +
                          "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy TILERUN_FAST=1 TILERUN_INPUT='" +
                          (work / "input.txt").string() + "' timeout -s KILL 60 '" + (game.prefix / "bin/tilerun").string() +
                          "' 1 > '" + (work / "ro.txt").string() + "' 2>&1";
    int status = std::system(command.c_str());
    std::string out = read_text(work / "ro.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_NE(out.find("Records cannot be saved in data/user/"), std::string::npos) << out;
    EXPECT_NE(out.find("Map name: first-steps"), std::string::npos) << out;
    EXPECT_EQ(out.find("Read-only"), std::string::npos) << out;
    EXPECT_EQ(out.find("cannot link"), std::string::npos) << "a link that is right is left alone: " << out;
    EXPECT_EQ(read_text(folder / "data/levels/level-list"), before);
    std::system(("chmod -R u+w '" + folder.string() + "'").c_str());
}

// The editor runs in the player's folder: a new level made there joins the player's own pack.
TEST(Launcher, EditorWorksInThePlayerFolder)
{
    installed game = install_game();
    run_result run = launch(game, "2 press 8\n3 release 8\n4 press 8\n5 quit\n", {"--editor", "1", "n"});
    ASSERT_EQ(run.status, 0) << run.out;
    fs::path data = game.home / ".local/share/tilerun/data";
    EXPECT_TRUE(fs::exists(data / "packs/own-levels/custom-1.png")) << run.out;
    EXPECT_EQ(read_text(data / "packs/own-levels/level-list"), "custom-1\n");
    EXPECT_EQ(read_text(data / "levels/level-list"), read_text(BUILT / "level-list"));
}

} // namespace
