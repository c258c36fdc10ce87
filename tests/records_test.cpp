// records_test.cpp -- best-time and progress files: in-process, and across runs of the whole game
#include "support.h"
#include "level.h"
#include "records.h"
#include "savefile.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const fs::path HISCORE = "data/user/hiscore";
const fs::path PROGRESS = "data/user/udata";
const uid_t NOBODY = 65534;

// One best-time record: the digits, spaces up to 18 characters, LF.
std::string record(int time)
{
    std::string digits = std::to_string(time);
    return digits + std::string(18 - digits.size(), ' ') + "\n";
}

std::string records(const std::vector<int> &times)
{
    std::string text;
    for (int time : times)
        text += record(time);
    return text;
}

int besttime_of(int level)
{
    data.level = level;
    load_hiscore();
    return data.besttime;
}

// What play does around a finished level: the lookup at the start of the attempt, the save at its end.
bool finish(int level, int time)
{
    data.level = level;
    load_hiscore();
    data.finaltime = time;
    return save_hiscore();
}

// The names in data/user other than the given ones: temporary files left behind.
std::vector<std::string> others_in_user(const std::vector<std::string> &known)
{
    std::vector<std::string> others;
    for (const auto &entry : fs::directory_iterator("data/user")) {
        std::string name = entry.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end())
            others.push_back(name);
    }
    return others;
}

// Each test runs inside its own game folder, as the game runs inside its directory, with a level
// list of LEVELS lines: records are kept for the levels of the list only.
enum { LEVELS = 8 };
struct Records : testing::Test {
    fs::path home = fs::current_path();
    void SetUp() override
    {
        drop_grid();
        data = game_data{};
        fs::path game = scratch_game();
        write_list(game, std::vector<std::string>(LEVELS, "x"));
        fs::current_path(game);
    }
    void TearDown() override { fs::current_path(home); }
};

TEST_F(Records, FirstLookupCreatesAnEmptyFile)
{
    data.besttime = 500;
    EXPECT_EQ(besttime_of(2), -1);
    ASSERT_TRUE(fs::exists(HISCORE));
    EXPECT_EQ(fs::file_size(HISCORE), 0u);
}

TEST_F(Records, LevelsFinishedInOrderLieAt19TimesTheirIndex)
{
    const int times[] = {25, 60000, 975, 1000, 123456};
    for (int level = 0; level < 5; level++) {
        finish(level, times[level]);
        std::string text = read_text(HISCORE);
        ASSERT_EQ(text.size(), 19u * (level + 1));
        EXPECT_EQ(text.substr(19 * level), record(times[level]));
    }
    for (int level = 0; level < 5; level++)
        EXPECT_EQ(besttime_of(level), times[level]) << "level " << level;
    EXPECT_EQ(besttime_of(5), -1);
}

TEST_F(Records, BetterTimeOverwritesOnlyItsOwnBytes)
{
    const std::string before = records({1000, 2000, 3000, 4000, 5000});
    write_text(HISCORE, before);
    EXPECT_EQ(besttime_of(1), 2000);
    data.finaltime = 1500;
    data.level = 2; // play has stepped on before it saves; the place found by the lookup still counts
    save_hiscore();
    std::string after = read_text(HISCORE);
    ASSERT_EQ(after.size(), 95u);
    EXPECT_EQ(after.substr(0, 19), before.substr(0, 19));
    EXPECT_EQ(after.substr(19, 19), record(1500));
    EXPECT_EQ(after.substr(38), before.substr(38));
}

TEST_F(Records, FewerDigitsLeaveNoDigitBehind)
{
    write_text(HISCORE, record(1000) + record(2000));
    EXPECT_EQ(besttime_of(0), 1000);
    data.finaltime = 975;
    save_hiscore();
    EXPECT_EQ(read_text(HISCORE), "975               \n" + record(2000));
    EXPECT_EQ(besttime_of(0), 975);
}

TEST_F(Records, ReadsTheRecordOfOneGameMinute)
{
    write_text(HISCORE, "60000             \n" + record(25));
    EXPECT_EQ(besttime_of(0), 60000);
    EXPECT_EQ(besttime_of(1), 25);
    EXPECT_EQ(besttime_of(2), -1);
}

// Level 3 finished first (a start from the command line, or a best-time file removed while the
// progress stayed): its time must land on line 3, and the lines before it must read as no record.
TEST_F(Records, MissingLinesArePaddedAsNoRecord)
{
    const std::optional<std::string> starts[] = {std::nullopt, "", record(700)};
    for (const std::optional<std::string> &start : starts) {
        SCOPED_TRACE(start ? "file of " + std::to_string(start->size()) + " bytes" : "no file");
        fs::remove(HISCORE);
        if (start)
            write_text(HISCORE, *start);
        finish(3, 900);
        std::string text = read_text(HISCORE);
        ASSERT_EQ(text.size(), 76u);
        EXPECT_EQ(text.substr(57), record(900));
        EXPECT_EQ(besttime_of(0), start && !start->empty() ? 700 : -1);
        EXPECT_EQ(besttime_of(1), -1);
        EXPECT_EQ(besttime_of(2), -1);
        EXPECT_EQ(besttime_of(3), 900);
        EXPECT_EQ(besttime_of(4), -1);

        // The first finish of level 1 later takes its padding line, in place.
        finish(1, 400);
        std::string later = read_text(HISCORE);
        ASSERT_EQ(later.size(), 76u);
        EXPECT_EQ(later.substr(0, 19), text.substr(0, 19));
        EXPECT_EQ(later.substr(19, 19), record(400));
        EXPECT_EQ(later.substr(38), text.substr(38));
        EXPECT_EQ(besttime_of(2), -1);
    }
}

TEST_F(Records, RecordWithoutNumberCountsAsNone)
{
    for (std::string junk : {"abc", "", "-", " x12", "+"}) {
        SCOPED_TRACE("record '" + junk + "'");
        write_text(HISCORE, junk + std::string(18 - junk.size(), ' ') + "\n" + record(500));
        EXPECT_EQ(besttime_of(0), -1);
        EXPECT_EQ(besttime_of(1), 500);
        finish(0, 99999); // no best time: any time beats it
        EXPECT_EQ(read_text(HISCORE), records({99999, 500}));
    }
}

// Lines the game would not have written: hand-edited, cut short by an old in-place write, or too
// large for the game's numbers. Each reads as no record, leaves its neighbours alone, and is written
// back as a proper "-1" line by the next save.
TEST_F(Records, LinesThatAreNoRecordReadAsNoneAndAreWrittenBackAsMinusOne)
{
    const struct {
        const char *name;
        std::string line;
    } cases[] = {
        {"too large for an int", "2147483648        \n"},
        {"twenty digits", "12345678901234567890\n"},
        {"negative other than -1", "-5                \n"},
        {"short line", "12\n"},
        {"leading zeros", "0012              \n"},
        {"plus sign", "+12               \n"},
        {"leading space", " 12               \n"},
        {"carriage return", "12               \r\n"},
        {"NUL inside", std::string("12\0               \n", 19)},
        {"letters", "abc               \n"},
        {"empty line", "\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_text(HISCORE, record(700) + c.line + record(900));
        EXPECT_EQ(besttime_of(0), 700);
        EXPECT_EQ(besttime_of(1), -1);
        EXPECT_EQ(besttime_of(2), 900) << "a bad line must not shift the records after it";
        EXPECT_TRUE(finish(3, 1200));
        EXPECT_EQ(read_text(HISCORE), records({700, -1, 900, 1200}));
    }
}

// A cut-short last record once gave a level a best time of 1 ms; its line is no record now, and
// the next save writes it whole.
TEST_F(Records, LastLineWithoutItsLineBreakIsNoRecord)
{
    for (const std::string &cut : {std::string("1"), std::string("60000             ")}) {
        SCOPED_TRACE("last line '" + cut + "'");
        write_text(HISCORE, record(1000) + cut);
        EXPECT_EQ(besttime_of(1), -1);
        EXPECT_EQ(besttime_of(2), -1);
        EXPECT_TRUE(finish(2, 500));
        EXPECT_EQ(read_text(HISCORE), records({1000, -1, 500}));
    }
}

TEST_F(Records, TheLargestTimeThatFitsIsARecord)
{
    write_text(HISCORE, record(2147483647));
    EXPECT_EQ(besttime_of(0), 2147483647);
}

// The list has LEVELS lines: no level beyond it gets a line, and the lines of a file longer than
// the list (records of levels a shorter list no longer names) stay as they are at every save.
TEST_F(Records, NoLineIsAddedPastTheListAndNoneIsLost)
{
    for (int level : {(int)LEVELS, LEVELS + 1, 200000, INT_MAX}) {
        SCOPED_TRACE("level " + std::to_string(level));
        write_text(HISCORE, record(300));
        EXPECT_FALSE(finish(level, 100));
        EXPECT_EQ(read_text(HISCORE), record(300));
    }
    fs::remove(HISCORE);
    EXPECT_FALSE(finish(LEVELS, 100));
    EXPECT_TRUE(read_text(HISCORE).empty()) << "the lookup creates it empty, and nothing more";

    std::vector<int> longer(LEVELS + 3, 400);
    const std::string past = "12\n" + record(500) + std::string("a NUL \0 inside\n", 16) + "not a record";
    write_text(HISCORE, records(longer) + past);
    EXPECT_TRUE(finish(LEVELS - 1, 100));
    longer[LEVELS - 1] = 100;
    EXPECT_EQ(read_text(HISCORE), records(longer) + past);
}

TEST_F(Records, SaveReportsWhetherTheRecordIsInTheFile)
{
    EXPECT_TRUE(finish(0, 100));
    fs::remove(HISCORE);
    fs::create_directories("data/user/hiscore/x"); // the file cannot be replaced
    EXPECT_FALSE(finish(0, 50));
    EXPECT_TRUE(fs::is_directory("data/user/hiscore/x"));
    EXPECT_EQ(others_in_user({"hiscore", "udata"}), std::vector<std::string>{});
}

TEST_F(Records, ProgressFileContents)
{
    const struct {
        const char *text;
        int level;
    } cases[] = {
        {"7\n", 7}, {"0\n", 0}, {"12", 12}, {"123456789\n", 123456789}, {"3 levels\n", 3},
        {"-3\n", 0}, {"-1\n", 0}, {"abc\n", 0}, {"\n", 0}, {"", 0},
        {"999999999\n", 999999999}, {"9999999999\n", 999999999}, // only the first nine characters count
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("progress '") + c.text + "'");
        write_text(PROGRESS, c.text);
        data.level = data.maxlevel = 99;
        load_progress();
        EXPECT_EQ(data.level, c.level);
        EXPECT_EQ(data.maxlevel, c.level);
        EXPECT_EQ(read_text(PROGRESS), c.text); // reading never rewrites it
    }
}

TEST_F(Records, MissingProgressIsCreatedAsZero)
{
    data.level = 4;
    data.maxlevel = 3;
    load_progress();
    EXPECT_EQ(data.level, 0);
    EXPECT_EQ(data.maxlevel, 3); // left alone: at the start of play it is still 0 anyway
    EXPECT_EQ(read_text(PROGRESS), "0\n");
}

TEST_F(Records, SaveProgressWritesTheLevel)
{
    write_text(PROGRESS, "7\n");
    data.level = 8;
    data.maxlevel = 7;
    save_progress();
    EXPECT_EQ(read_text(PROGRESS), "8\n");
    EXPECT_EQ(data.maxlevel, 8);
    EXPECT_EQ(others_in_user({"udata"}), std::vector<std::string>{});
}

// A crash after the temporary file was written (whole or in part) but before the rename leaves a
// temporary file that no later save reads, reuses or writes through.
TEST_F(Records, CrashBeforeTheRenameLeavesTheOldProgress)
{
    for (const char *temp : {"9\n", ""}) {
        write_text(PROGRESS, "5\n");
        write_text("data/user/udata.tmp", temp);
        write_text("data/user/udata.Ab12Cd", temp);
        load_progress();
        EXPECT_EQ(data.level, 5);
        data.level = 6;
        save_progress();
        EXPECT_EQ(read_text(PROGRESS), "6\n");
        EXPECT_EQ(read_text("data/user/udata.tmp"), temp);
        EXPECT_EQ(read_text("data/user/udata.Ab12Cd"), temp);
        EXPECT_EQ(others_in_user({"udata", "udata.tmp", "udata.Ab12Cd"}), std::vector<std::string>{});
    }
}

TEST_F(Records, ReplaceThatCannotFinishLeavesTheTarget)
{
    // The rename fails: the target is a directory that is not empty.
    fs::create_directories("data/user/target");
    write_text("data/user/target/inside", "kept\n");
    EXPECT_FALSE(replace_file("data/user/target", "new\n"));
    EXPECT_TRUE(fs::is_directory("data/user/target"));
    EXPECT_EQ(read_text("data/user/target/inside"), "kept\n");
    EXPECT_EQ(others_in_user({"target"}), std::vector<std::string>{});

    // The temporary file cannot be made: its folder is missing.
    EXPECT_FALSE(replace_file("data/none/udata", "4\n"));
    EXPECT_FALSE(fs::exists("data/none"));

    write_text(PROGRESS, "3\n");
    EXPECT_TRUE(replace_file(PROGRESS.c_str(), "4\n"));
    EXPECT_EQ(read_text(PROGRESS), "4\n");
    EXPECT_EQ(others_in_user({"udata", "target"}), std::vector<std::string>{});
    EXPECT_EQ(fs::status(PROGRESS).permissions() & fs::perms::owner_read, fs::perms::owner_read);
    EXPECT_EQ(fs::status(PROGRESS).permissions() & fs::perms::others_read, fs::perms::others_read);
}

// A link planted where the old fixed temporary names were (a game folder unpacked from an archive
// keeps links) is never written through, and the saved file is a file of its own.
TEST_F(Records, LinksAtTemporaryNamesAreNotFollowed)
{
    const struct {
        const char *file;
        std::function<void()> save;
    } cases[] = {
        {"udata", [] { data.level = 3; save_progress(); }},
        {"hiscore", [] { finish(1, 700); }},
        {"volume", [] { EXPECT_TRUE(replace_file("data/user/volume", "70")); }},
    };
    const std::string victim = "do not touch\n";
    write_text("victim.txt", victim);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        fs::path user = "data/user", temp = user / (std::string(c.file) + ".tmp");
        fs::remove(temp);
        fs::create_symlink("../../victim.txt", temp);
        for (const char *suffix : {".XXXXXX", ".000000"})
            fs::create_symlink("../../victim.txt", user / (std::string(c.file) + suffix));
        c.save();
        EXPECT_EQ(read_text("victim.txt"), victim);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(user / c.file))) << "the saved file is a link";
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(temp)));
    }
}

// Another copy of the game saved since this one looked its records up: the file as it is now
// decides. A best time replaces only a worse one, and its run is saved only with it.
TEST_F(Records, BestTimeMergesWithTheFileAsItIsNow)
{
    const struct {
        const char *name;
        std::string saved_meanwhile; // the file when the finish is saved
        int time;
        bool saved;
        std::string after;
        int besttime;
    } cases[] = {
        {"a better time saved meanwhile", records({900, 2400}), 2425, false, records({900, 2400}), 2400},
        {"the same time saved meanwhile", records({900, 2425}), 2425, false, records({900, 2425}), 2425},
        {"a worse time saved meanwhile", records({900, 2500}), 2425, true, records({900, 2425}), 2425},
        {"a first time saved meanwhile, on a line past the old end", records({900, 2300}), 2425, false,
         records({900, 2300}), 2300},
        {"a record written meanwhile on another line", records({800}), 2425, true, records({800, 2425}), 2425},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_text(HISCORE, "");
        data.level = 1;
        load_hiscore(); // no record yet when the attempt starts
        ASSERT_EQ(data.besttime, -1);
        write_text(HISCORE, c.saved_meanwhile);
        data.finaltime = c.time;
        int runs = 0;
        EXPECT_EQ(save_hiscore([&runs] { runs++; }), c.saved);
        EXPECT_EQ(read_text(HISCORE), c.after);
        EXPECT_EQ(data.besttime, c.besttime);
        EXPECT_EQ(runs, c.saved ? 1 : 0) << "a run is saved exactly when its time is";
    }
}

TEST_F(Records, ProgressNeverGoesDown)
{
    const struct {
        std::string stored; // by another copy, after this one loaded its progress
        int level;
        std::string after;
        int maxlevel;
    } cases[] = {
        {"4\n", 3, "4\n", 4}, {"4\n", 4, "4\n", 4}, {"4\n", 5, "5\n", 5},
        {"abc\n", 2, "2\n", 2}, {"-7\n", 1, "1\n", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("file '" + c.stored + "', level " + std::to_string(c.level));
        write_text(PROGRESS, "0\n");
        load_progress();
        write_text(PROGRESS, c.stored);
        data.level = c.level;
        save_progress();
        EXPECT_EQ(read_text(PROGRESS), c.after);
        EXPECT_EQ(data.maxlevel, c.maxlevel);
        EXPECT_EQ(data.level, c.level) << "the level played next stays this copy's own";
    }
    // The file created at the first start never writes over one another copy made meanwhile.
    fs::remove(PROGRESS);
    bool saved;
    EXPECT_EQ(save_progress_file(PROGRESS.c_str(), 0, &saved), 0);
    EXPECT_EQ(save_progress_file(PROGRESS.c_str(), 0, &saved), 0);
    EXPECT_TRUE(saved);
    write_text(PROGRESS, "6\n");
    EXPECT_EQ(save_progress_file(PROGRESS.c_str(), 0, &saved), 6);
    EXPECT_EQ(read_text(PROGRESS), "6\n");
}

// Root writes through any permission, so the read-only directory is tried as an ordinary user.
struct unprivileged {
    bool switched = false;
    unprivileged()
    {
        if (geteuid() == 0)
            switched = seteuid(NOBODY) == 0;
    }
    ~unprivileged()
    {
        if (switched && seteuid(0) != 0)
            abort();
    }
};

TEST_F(Records, ReadOnlyUserDirectoryKeepsItsRecords)
{
    const std::string hiscore = records({1000, 2000}), progress = "1\n";
    write_text(HISCORE, hiscore);
    write_text(PROGRESS, progress);
    ASSERT_EQ(chmod("data/user", 0555), 0);
    {
        unprivileged user;
        ASSERT_TRUE(geteuid() != 0) << "cannot drop root to make data/user read-only";
        ASSERT_EQ(eaccess("data/user", W_OK), -1);
        ASSERT_EQ(eaccess(HISCORE.c_str(), R_OK), 0);
        load_progress();
        EXPECT_EQ(data.level, 1);
        finish(1, 1500); // a better time that cannot be stored
        finish(2, 800);  // a first time past the end of the file
        data.level = 3;
        save_progress();
        EXPECT_EQ(data.maxlevel, 3); // play goes on with the level unlocked
    }
    ASSERT_EQ(chmod("data/user", 0755), 0);
    EXPECT_EQ(read_text(HISCORE), hiscore);
    EXPECT_EQ(read_text(PROGRESS), progress);
    int entries = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator("data/user"))
        entries++;
    EXPECT_EQ(entries, 2); // no temporary file left behind
}

TEST_F(Records, MissingUserDirectoryCostsOnlyTheRecords)
{
    fs::remove_all("data/user");
    write_text("data/user", "a file where the directory should be\n");
    data.level = 2;
    load_progress();
    EXPECT_EQ(data.level, 0);
    finish(0, 25);
    EXPECT_EQ(data.besttime, -1);
    data.level = 1;
    save_progress();
    EXPECT_EQ(data.maxlevel, 1);
    EXPECT_EQ(read_text("data/user"), "a file where the directory should be\n");
}

// The whole game with nowhere to save: it plays on through three finished levels and says so once.
TEST(RecordsRun, NowhereToSavePlaysOnAndSaysSoOnce)
{
    const std::string message = "Records cannot be saved";
    for (bool user_is_file : {true, false}) {
        SCOPED_TRACE(user_is_file ? "data/user is a file" : "data/user holds directories in the way");
        fs::path game = scratch_game();
        for (const char *name : {"a", "b", "c"})
            write_level(game, name, {"....", "....", "####"});
        write_level(game, "d", {"o...", "....", "####"});
        write_list(game, {"a", "b", "c", "d"});
        const fs::path user = game / "data/user";
        if (user_is_file) {
            fs::remove_all(user);
            write_text(user, "0\n");
        } else {
            fs::create_directories(user / "udata/x"); // the progress cannot be replaced
            fs::create_directories(user / "hiscore/x");   // nor a best time written
        }
        run_result run = run_game(game, "8 quit\n");
        EXPECT_EQ(run.status, 0);
        size_t first = run.out.find(message);
        EXPECT_NE(first, std::string::npos);
        EXPECT_EQ(run.out.find(message, first + 1), std::string::npos) << run.out;
        ASSERT_EQ(run.trace.size(), 8u);
        EXPECT_EQ(run.trace.back().level, 3);
        if (user_is_file) {
            EXPECT_EQ(read_text(user), "0\n");
        } else {
            EXPECT_TRUE(fs::is_directory(user / "udata/x"));
            EXPECT_TRUE(fs::is_directory(user / "hiscore/x"));
        }
    }
}

// The completion time of each level finished in a run, by level.
std::map<int, int> finish_times(const run_result &run)
{
    std::map<int, int> times;
    for (const trace_row &row : run.trace)
        if (row.result == 1)
            times[row.level] = row.time;
    return times;
}

// Pixels of the select screen's grey text (150, 150, 150, give or take the 16-bit screen's rounding)
// in the place of the best time.
int grey_in_time_area(const fs::path &shot)
{
    SDL_Surface *image = SDL_LoadBMP(shot.c_str());
    EXPECT_NE(image, nullptr) << shot;
    if (!image)
        return 0;
    int count = 0;
    // The time's digits begin at row 12; the set's name above them ends before.
    for (int y = 12; y < 45; y++) {
        for (int x = 5; x < 180; x++) {
            Uint8 r, g, b;
            SDL_GetRGB(get_pixel(image, x, y), image->format, &r, &g, &b);
            count += abs(r - 150) <= 8 && abs(g - 150) <= 8 && abs(b - 150) <= 8;
        }
    }
    SDL_FreeSurface(image);
    return count;
}

TEST(RecordsRun, ThreeLevelsThenResumeOnTheFourth)
{
    fs::path game = scratch_game();
    write_level(game, "first", {"....", "....", "####"}); // no pickup: finished in its first frame
    write_level(game, "walk", {"....", "...o", "####"});  // walk right to the pickup
    write_level(game, "third", {"....", "....", "####"});
    write_level(game, "fourth", {"o...", "....", "####"}); // pickup out of reach
    write_list(game, {"first", "walk", "third", "fourth"});
    const fs::path hiscore = game / "data/user/hiscore", progress = game / "data/user/udata";

    // First run: the walk starts late, at step 12, and the run is left on the fourth level.
    run_result first = run_game(game, "12 press 6\n100 quit\n");
    ASSERT_EQ(first.status, 0);
    ASSERT_FALSE(first.trace.empty());
    EXPECT_EQ(first.trace.back().level, 3);
    std::map<int, int> times = finish_times(first);
    ASSERT_EQ(times.size(), 3u);
    EXPECT_EQ(times[0], 25);
    EXPECT_EQ(times[2], 25);
    const std::string records = record(times[0]) + record(times[1]) + record(times[2]);
    EXPECT_EQ(read_text(hiscore), records);
    EXPECT_EQ(read_text(progress), "3\n");

    // Second run starts on the fourth level; the select screen browses down through the three.
    run_result second = run_game(game, "1 press 10\n2 release 10\n2 shot s3.bmp\n"
                                       "3 press 2\n4 release 2\n4 shot s2.bmp\n"
                                       "5 press 2\n6 release 2\n6 shot s1.bmp\n"
                                       "7 press 2\n8 release 2\n8 shot s0.bmp\n9 press 9\n");
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out.find("Map name: fourth"), second.out.find("Map name: "));
    EXPECT_EQ(grey_in_time_area(game / "s3.bmp"), 0) << "the fourth level has no best time";
    int grey[3];
    for (int level = 0; level < 3; level++) {
        grey[level] = grey_in_time_area(game / ("s" + std::to_string(level) + ".bmp"));
        EXPECT_GT(grey[level], 50) << "no best time shown for level " << level;
    }
    EXPECT_NE(grey[1], grey[0]); // 00:01.400 and 00:00.025 are different texts
    EXPECT_EQ(read_text(hiscore), records);

    // Third run: level 2 (one-based) again, walking at once: a better time, in its own 19 bytes only.
    run_result third = run_game(game, "1 press 6\n100 quit\n", {"2"});
    EXPECT_EQ(third.status, 0);
    std::map<int, int> again = finish_times(third);
    ASSERT_EQ(again.count(1), 1u);
    EXPECT_LT(again[1], times[1]);
    std::string after = read_text(hiscore);
    ASSERT_EQ(after.size(), 57u);
    EXPECT_EQ(after.substr(0, 19), records.substr(0, 19));
    EXPECT_EQ(after.substr(19, 19), record(again[1]));
    EXPECT_EQ(after.substr(38), records.substr(38)); // the equal time of level 2 wrote nothing
    EXPECT_EQ(read_text(progress), "3\n");
}

} // namespace

namespace {

// A changed level list moves every record to its level's new line; removed levels' records wait in
// the side file, and a later list that names them again takes them back.
TEST(FollowNames, RecordsStayWithTheirLevels)
{
    const struct {
        const char *name;
        std::vector<std::string> before, after;
        std::string hiscore, kept, progress;                        // before
        std::string hiscore_after, kept_after, progress_after;      // after
    } cases[] = {
        {"a level added before the others", {"a", "b"}, {"n", "a", "b"}, records({100, 200}), "", "1\n",
         records({-1, 100, 200}), "", "2\n"},
        {"two levels swapped", {"a", "b", "c"}, {"a", "c", "b"}, records({100, -1, 300}), "", "2\n",
         records({100, 300}), "", "2\n"},
        {"a level removed", {"a", "b", "c"}, {"a", "c"}, records({100, 200, 300}), "", "3\n",
         records({100, 300}), "200 b\n", "2\n"},
        {"a removed level named again", {"a", "c"}, {"b", "a", "c"}, records({100, 300}), "200 b\n", "2\n",
         records({200, 100, 300}), "", "3\n"},
        {"a level named twice", {"a", "x", "a"}, {"x", "a", "a"}, records({100, 200, 300}), "", "1\n",
         records({200, 100, 300}), "", "1\n"},
        {"lines past the old list", {"a", "b"}, {"b", "a"}, records({100, 200}) + "7\n", "", "0\n",
         records({200, 100}) + "7\n", "", "1\n"},
        {"no records at all", {"a"}, {"n", "a"}, "", "", "0\n", "", "", "1\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::path user = scratch_dir();
        write_text(user / "hiscore", c.hiscore);
        write_text(user / "udata", c.progress);
        if (!c.kept.empty())
            write_text(user / "hiscore-removed", c.kept);
        EXPECT_TRUE(follow_level_names(user.string(), c.before, c.after));
        EXPECT_EQ(read_text(user / "hiscore"), c.hiscore_after);
        EXPECT_EQ(read_text(user / "hiscore-removed"), c.kept_after);
        EXPECT_EQ(read_text(user / "udata"), c.progress_after);
        // Back to the list before: every record returns to its old line.
        if (c.kept.empty() && c.hiscore.find("7\n") == std::string::npos) {
            EXPECT_TRUE(follow_level_names(user.string(), c.after, c.before));
            std::string back = c.hiscore;
            while (back.size() >= 19 && back.substr(back.size() - 19) == record(-1))
                back.resize(back.size() - 19);
            EXPECT_EQ(read_text(user / "hiscore"), back);
        }
    }
}

} // namespace
