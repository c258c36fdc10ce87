// replay_test.cpp -- every shipped level is played from its committed replay, must finish on time, and
// leaves a run that the verifier accepts and plays frame for frame as the drawn game did
#include "support.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <algorithm>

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
    // Played with what is only drawn over the frames on as well: tile marks (on the power's swatch
    // too), the volume bar and the ghost's choice for the first second.
    write_text(game / "data/user/marks", "1\n");
    const std::string feedback = "1 press 16\n1 release 16\n1 press 17\n1 release 17\n1 press 15\n1 release 15\n";
    run_result run = run_game(game, feedback + read_text(script), {std::to_string(number)});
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
    // And the verifier, which draws nothing, plays the same frames as the drawn play did.
    expect_same_frames(verify.trace, level_frames(run.trace, number - 1));
    char line[96];
    snprintf(line, sizeof line, "%d %s: verified %02d:%02d.%03d\n", number, name.c_str(), time / 60000,
             time / 1000 % 60, time % 1000);
    EXPECT_NE(verify.out.find(line), std::string::npos) << verify.out;
}


// The most forgiving route of a level says how far its tightest event may move: "# leeway L: STEP
// press|release BUTTON" on its first line. The event is moved that far early and late, every other
// event kept on its frame, and the level is still finished in its first attempt; one frame further,
// early or late, it is not (unless the figure is the cap, which claims no more). Moved before the
// first frame, a press is made in the first frame, as a player's earliest press is.
class Forgiving : public testing::TestWithParam<int> {};

struct script_line {
    int step;
    std::string text;
};

// Whether the level is finished in its first attempt when played from these script lines.
bool finishes(const fs::path &game, int number, const std::vector<script_line> &lines, int quit_step)
{
    std::string script;
    for (const script_line &line : lines)
        script += std::to_string(line.step) + " " + line.text + "\n";
    script += std::to_string(quit_step) + " quit\n";
    run_result run = run_game(game, script, {std::to_string(number)});
    EXPECT_EQ(run.status, 0) << run.out;
    for (const trace_row &row : run.trace)
        if (row.level == number - 1 && row.result != 0)
            return row.result == 1 && row.pickups_left == 0;
    return false;
}

TEST_P(Forgiving, ItsTightestEventMovesAsFarAsItsLeeway)
{
    enum { CAP = 30, LATE = 2 * CAP + 80 }; // the solver's cap, and how much later a moved route may finish
    int number = GetParam() + 1;
    std::string name = staged_levels().at((size_t)GetParam());
    SCOPED_TRACE(name);
    fs::path path = REPLAYS / (name + ".forgiving.txt");
    ASSERT_TRUE(fs::exists(path)) << "no forgiving route for level " << name;
    std::istringstream in(read_text(path));
    std::string header, tight;
    std::getline(in, header);
    int leeway = -1, consumed = 0;
    ASSERT_EQ(sscanf(header.c_str(), "# leeway %d: %n", &leeway, &consumed), 1) << header;
    tight = header.substr((size_t)consumed);
    std::vector<script_line> lines;
    int frames = 0, tight_at = -1;
    for (std::string text; std::getline(in, text);) {
        std::istringstream words(text);
        int step = 0;
        std::string rest;
        words >> step;
        std::getline(words >> std::ws, rest);
        if (rest == "quit") {
            frames = step;
            continue;
        }
        if (tight_at < 0 && std::to_string(step) + " " + rest == tight)
            tight_at = (int)lines.size();
        lines.push_back({step, rest});
    }
    ASSERT_GT(frames, 0) << "the route ends with STEP quit";
    ASSERT_GE(leeway, 0);
    ASSERT_LE(leeway, CAP);
    ASSERT_GE(tight_at, 0) << "the tightest event \"" << tight << "\" is not in the route";

    fs::path game = scratch_game();
    for (const fs::directory_entry &entry : fs::directory_iterator(BUILT))
        fs::copy_file(entry.path(), game / "data/levels" / entry.path().filename());
    auto moved = [&](int shift) {
        std::vector<script_line> out = lines;
        script_line event = out[(size_t)tight_at];
        out.erase(out.begin() + tight_at);
        event.step = std::max(1, event.step + shift);
        auto after = std::find_if(out.begin(), out.end(), [&](const script_line &l) { return l.step > event.step; });
        out.insert(after, event);
        return out;
    };
    EXPECT_TRUE(finishes(game, number, lines, frames)) << "the route itself";
    EXPECT_TRUE(finishes(game, number, moved(-leeway), frames + LATE)) << leeway << " frames early";
    EXPECT_TRUE(finishes(game, number, moved(leeway), frames + LATE)) << leeway << " frames late";
    if (leeway < CAP) {
        bool early = finishes(game, number, moved(-leeway - 1), frames + LATE);
        bool late = finishes(game, number, moved(leeway + 1), frames + LATE);
        EXPECT_FALSE(early && late) << "the event still holds " << leeway + 1 << " frames either way";
    }
}

std::string level_test_name(const testing::TestParamInfo<int> &info)
{
    std::string name = staged_levels().at((size_t)info.param);
    for (char &ch : name)
        if (!isalnum((unsigned char)ch))
            ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Levels, Replay, testing::Range(0, (int)staged_levels().size()), level_test_name);
INSTANTIATE_TEST_SUITE_P(Levels, Forgiving, testing::Range(0, (int)staged_levels().size()), level_test_name);

// A replay left behind by a removed or renamed level would never be played: it is an error too.
TEST(Replays, EachNamesAStagedLevel)
{
    std::vector<std::string> names = staged_levels();
    std::set<std::string> listed(names.begin(), names.end());
    ASSERT_FALSE(listed.empty());
    for (const fs::directory_entry &entry : fs::directory_iterator(REPLAYS)) {
        std::string file = entry.path().filename().string();
        EXPECT_TRUE(listed.count(file.substr(0, file.find('.')))) << file << " has no level";
    }
}

} // namespace
