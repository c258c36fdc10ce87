// replay_test.cpp -- every shipped level is played from its committed replay, must finish on time, and
// leaves a run that the verifier accepts
#include "support.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <fstream>
#include <set>

namespace {

const fs::path REPLAYS = fs::path(SOURCE_DIR) / "tests/replays";
// The shipped levels as the build compiled them: the game folder may also hold levels a player
// made or changed with the editor, which have no replay.
const fs::path BUILT = BUILT_LEVELS;

std::vector<std::string> staged_levels()
{
    std::vector<std::string> names;
    std::ifstream list(BUILT / "level-list");
    for (std::string name; std::getline(list, name);)
        names.push_back(name);
    return names;
}

// The expected end beside a replay: "frames N" and "time MS".
bool read_expect(const fs::path &path, int *frames, int *time)
{
    std::ifstream in(path);
    std::string frames_word, time_word;
    return (bool)(in >> frames_word >> *frames >> time_word >> *time) && frames_word == "frames" &&
           time_word == "time";
}

class Replay : public testing::TestWithParam<int> {};

TEST_P(Replay, CompletesInItsFrameCount)
{
    int number = GetParam() + 1; // one-based on the command line, which also skips the intro
    std::string name = staged_levels().at((size_t)GetParam());
    SCOPED_TRACE(name);
    fs::path script = REPLAYS / (name + ".txt"), expect = REPLAYS / (name + ".expect");
    ASSERT_TRUE(fs::exists(script)) << "no replay for level " << name;
    int frames = 0, time = 0;
    ASSERT_TRUE(read_expect(expect, &frames, &time)) << expect << " should hold \"frames N\" and \"time MS\"";
    ASSERT_EQ(time, 25 * frames);

    fs::path game = scratch_game(); // fresh data/user: no records, no progress
    for (const fs::directory_entry &entry : fs::directory_iterator(BUILT))
        fs::copy_file(entry.path(), game / "data/levels" / entry.path().filename());
    run_result run = run_game(game, read_text(script), {std::to_string(number)});
    EXPECT_EQ(run.status, 0) << run.out;

    const trace_row *end = nullptr;
    for (const trace_row &row : run.trace) {
        if (row.level != number - 1)
            continue;
        if (row.step < frames) {
            ASSERT_EQ(row.result, 0) << "the attempt ended early, at step " << row.step;
        }
        if (row.step == frames)
            end = &row;
    }
    ASSERT_NE(end, nullptr) << "no frame " << frames << " was played on this level";
    EXPECT_EQ(end->result, 1);
    EXPECT_EQ(end->pickups_left, 0);
    EXPECT_EQ(end->time, time);

    // The best time it set carries its run, and the run proves it.
    run_result verify = run_game(game, "", {"--verify"});
    EXPECT_EQ(verify.status, 0) << verify.out;
    char line[96];
    snprintf(line, sizeof line, "%d %s: verified %02d:%02d.%03d\n", number, name.c_str(), time / 60000,
             time / 1000 % 60, time % 1000);
    EXPECT_NE(verify.out.find(line), std::string::npos) << verify.out;
}

INSTANTIATE_TEST_SUITE_P(Levels, Replay, testing::Range(0, (int)staged_levels().size()),
                         [](const testing::TestParamInfo<int> &info) {
                             std::string name = staged_levels().at((size_t)info.param);
                             for (char &ch : name)
                                 if (!isalnum((unsigned char)ch))
                                     ch = '_';
                             return name;
                         });

// A replay left behind by a removed or renamed level would never be played: it is an error too.
TEST(Replays, EachNamesAStagedLevel)
{
    std::vector<std::string> names = staged_levels();
    std::set<std::string> listed(names.begin(), names.end());
    ASSERT_FALSE(listed.empty());
    for (const fs::directory_entry &entry : fs::directory_iterator(REPLAYS))
        EXPECT_TRUE(listed.count(entry.path().stem().string())) << entry.path().filename() << " has no level";
}

} // namespace
