// solver_test.cpp -- the solver finds ways through small levels that the game then completes, and
// owns up when there is none
#include "support.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <sys/wait.h>

namespace {

struct solve_result {
    int status;
    std::string out, script, expect;
};

solve_result solve(const fs::path &game, int seconds = 20)
{
    std::string command = "'" + std::string(SOLVER_PATH) + "' '" + game.string() + "' 1 '" +
                          (game / "solution.txt").string() + "' --expect '" + (game / "solution.expect").string() +
                          "' --seconds " + std::to_string(seconds) + " > '" + (game / "solver.out").string() +
                          "' 2>&1";
    int status = std::system(command.c_str());
    solve_result result{WIFEXITED(status) ? WEXITSTATUS(status) : 128, read_text(game / "solver.out"), "", ""};
    if (fs::exists(game / "solution.txt"))
        result.script = read_text(game / "solution.txt");
    if (fs::exists(game / "solution.expect"))
        result.expect = read_text(game / "solution.expect");
    return result;
}

// Solves a game folder whose list holds one level, `name`, of the given rows.
solve_result solve_level(const fs::path &game, const std::string &name, const std::vector<std::string> &rows)
{
    write_level(game, name, rows);
    write_list(game, {name});
    return solve(game);
}

struct solvable_case {
    const char *name;
    std::vector<std::string> rows;
    bool needs_jump;
};

void PrintTo(const solvable_case &level, std::ostream *out)
{
    *out << level.name;
}

class Solvable : public testing::TestWithParam<solvable_case> {};

TEST_P(Solvable, SolutionCompletesTheLevelInTheGame)
{
    const solvable_case &level = GetParam();
    fs::path game = scratch_game();
    solve_result solved = solve_level(game, "tiny", level.rows);
    ASSERT_EQ(solved.status, 0) << solved.out;
    int frames = 0, time = 0;
    ASSERT_EQ(sscanf(solved.expect.c_str(), "frames %d time %d", &frames, &time), 2) << solved.expect;
    EXPECT_EQ(time, 25 * frames);
    if (level.needs_jump) {
        EXPECT_NE(solved.script.find("press 13"), std::string::npos) << solved.script;
    }

    run_result run = run_game(game, solved.script, {"1"});
    ASSERT_EQ(run.status, 0) << run.out;
    ASSERT_FALSE(run.trace.empty());
    for (const trace_row &row : run.trace)
        if (row.step < frames) {
            ASSERT_EQ(row.result, 0) << "ended at step " << row.step;
        }
    const trace_row &last = run.trace.back();
    EXPECT_EQ(last.step, frames);
    EXPECT_EQ(last.result, 1);
    EXPECT_EQ(last.pickups_left, 0);
    EXPECT_EQ(last.time, time);
}

// Start: screen (1, 120), falling. Tiles: 3x3 106x80 (row 1), 6x6 53x40 (row 3), 10x10 32x24 (row 5),
// 20x15 16x16 (rows 7-8).
INSTANTIATE_TEST_SUITE_P(Levels, Solvable,
                         testing::Values(
                             solvable_case{"walk", {"...", "..o", "###"}, false},
                             solvable_case{"jump_to_ledge",
                                           {"##########", "#........#", "#......o.#", "#.....####", "#........#",
                                            "........##", "##########", "##########", "##########", "##########"},
                                           true},
                             solvable_case{"jump_the_fire",
                                           {"####################", "....................", "....................",
                                            "....................", "....................", "....................",
                                            "....................", "....................", "..............o.....",
                                            "#####xxxxxx#########", "####################", "####################",
                                            "####################", "####################", "####################"},
                                           true},
                             solvable_case{"shield_then_fire",
                                           {"######", "######", "######", "..Sxo.", "######", "######"}, false},
                             // The pickup lies on the roof: the only way up is the climb through the
                             // wall of column 0 that pressing left at the screen's edge allows.
                             solvable_case{"climb_the_left_edge",
                                           {"....................", "....................", "..........o.........",
                                            "####################", "####################", "####################",
                                            "####################", "....................", "....................",
                                            "####################", "####################", "####################",
                                            "####################", "####################", "####################"},
                                           true},
                             // The flip at the start turns the world: the pickup is then on the floor
                             // ahead, in a row the level file holds near the top.
                             solvable_case{"pickup_after_the_flip",
                                           {"######", "....o.", "......", "~.....", "......", "######"}, false}),
                         [](const testing::TestParamInfo<solvable_case> &info) { return info.param.name; });

// A flat floor to a pickup, no hazard, nowhere to fall: every state can still win, so nothing is a
// dead end, and any press may come at any time. The fastest route walks right from the landing.
TEST(Solver, AFlatWalkIsProvenAndForgiving)
{
    fs::path game = scratch_game();
    solve_result solved = solve_level(game, "walk", {"...", "..o", "###"});
    ASSERT_EQ(solved.status, 0) << solved.out;
    EXPECT_NE(solved.out.find("(all reachable)"), std::string::npos) << solved.out;
    EXPECT_NE(solved.out.find("optimal: frames "), std::string::npos) << solved.out;
    EXPECT_NE(solved.out.find("dead ends: none"), std::string::npos) << solved.out;
    EXPECT_NE(solved.out.find("leeway: 30+ frames"), std::string::npos) << solved.out;
    EXPECT_NE(solved.out.find("recovery: 30+ frames"), std::string::npos) << solved.out;
}

// A level and the tiles on which the solver must find a player stuck for good; none for a level
// without dead ends. Each trap comes with the smallest change that removes it.
struct dead_end_case {
    const char *name;
    std::vector<std::string> rows;
    std::vector<std::string> stuck_on;
};

void PrintTo(const dead_end_case &level, std::ostream *out)
{
    *out << level.name;
}

class DeadEnds : public testing::TestWithParam<dead_end_case> {};

TEST_P(DeadEnds, AreReportedWhereThePlayerIsStuck)
{
    const dead_end_case &level = GetParam();
    fs::path game = scratch_game();
    solve_result solved = solve_level(game, "trap", level.rows);
    ASSERT_EQ(solved.status, 0) << solved.out;
    ASSERT_NE(solved.out.find("(all reachable)"), std::string::npos) << solved.out;
    size_t at = solved.out.find("dead ends: ");
    ASSERT_NE(at, std::string::npos) << solved.out;
    std::string line = solved.out.substr(at, solved.out.find('\n', at) - at);
    if (level.stuck_on.empty()) {
        EXPECT_EQ(line, "dead ends: none");
        return;
    }
    EXPECT_NE(line.find(" states; standing on tiles"), std::string::npos) << line;
    for (const std::string &tile : level.stuck_on)
        EXPECT_NE(line.find(tile), std::string::npos) << tile << " missing from: " << line;
}

// Start: screen (1, 120), falling. 10x10: tiles of 32x24, a jump rises far above the screen;
// 6x6: tiles of 53x40.
INSTANTIATE_TEST_SUITE_P(
    Levels, DeadEnds,
    testing::Values(
        // Above the screen no tile is examined, so the player can come down right of the screen;
        // pressing left against column 9 stops them and the right edge then puts them into the
        // wall, here a tile boxed in above, below and on the left.
        dead_end_case{"pocket_in_the_right_wall",
                      {"..........", "..........", "..........", "..........", ".........#", "........##",
                       ".........#", "..........", "..o.......", "##########"},
                      {"(9, 5)"}},
        dead_end_case{"pocket_open_on_the_left",
                      {"..........", "..........", "..........", "..........", ".........#", ".........#",
                       ".........#", "..........", "..o.......", "##########"},
                      {}},
        // A shield runs out by time alone: taken and waited out on the walls left of the fire, it
        // leaves the player safe and unable to cross.
        dead_end_case{"spent_shield_on_a_safe_floor",
                      {"######", "######", "######", "..Sxo.", "######", "######"},
                      {"(0, 3)", "(1, 3)", "(2, 3)"}},
        // Taken in the opening fall over a burning floor, it leaves nowhere safe to wait.
        dead_end_case{"shield_taken_in_the_fall",
                      {"######", "######", "######", "Sxxxo.", "x#####", "######"},
                      {}}),
    [](const testing::TestParamInfo<dead_end_case> &info) { return info.param.name; });

TEST(Solver, SaysSoWhenThePickupIsSealedIn)
{
    fs::path game = scratch_game();
    // Walls two tiles thick on every side of the pickup, the roof included: falling from above the
    // screen does not get through them either.
    solve_result solved = solve_level(game, "sealed", {"...#####", "...#####", "...##o##", "...#####", "...#####",
                                                       "########", "########", "########"});
    EXPECT_EQ(solved.status, 1);
    EXPECT_NE(solved.out.find("no solution: the level cannot be finished"), std::string::npos) << solved.out;
    EXPECT_FALSE(fs::exists(game / "solution.txt"));
}

// Flip Flop is about its turns. Up a wall column at a screen edge and over the top of the screen a
// player reaches rooms the level means to be reached upside down, so its rooms are walled off from
// both edge columns and roofed two tiles thick: with every flip tile made an empty one, no route
// finishes it, while the level as shipped is finished.
TEST(Solver, FlipFlopCannotBeFinishedWithoutATurn)
{
    std::vector<std::string> rows;
    for (const std::string &line : lines_of(read_text(fs::path(SOURCE_DIR) / "data/levels/flip-flop.txt")))
        if (!line.empty() && line[0] != ';')
            rows.push_back(line);
    ASSERT_EQ(rows.size(), 15u);
    std::vector<std::string> unturned = rows;
    for (std::string &row : unturned)
        std::replace(row.begin(), row.end(), '~', '.');
    ASSERT_NE(unturned, rows) << "the level has no flip tile";
    const struct {
        const std::vector<std::string> &rows;
        int status;
        const char *says;
    } cases[] = {{rows, 0, "optimal: frames "}, {unturned, 1, "no solution: the level cannot be finished"}};
    for (const auto &level : cases) {
        SCOPED_TRACE(level.says);
        solve_result solved = solve_level(scratch_game(), "flip-flop", level.rows);
        EXPECT_EQ(solved.status, level.status) << solved.out;
        EXPECT_NE(solved.out.find(level.says), std::string::npos) << solved.out;
    }
}

} // namespace
