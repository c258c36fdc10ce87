// kill_test.cpp -- killing the game at any moment while it saves never leaves a broken record file,
// a broken run, or a run that is not its level's; the quit signals end it through its own way out
#include "support.h"
#include "imagefile.h"
#include "run.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <fstream>
#include <chrono>
#include <cstring>
#include <map>
#include <fcntl.h>
#include <random>
#include <regex>
#include <sstream>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

enum { RUNS = 100, MAX_LIFE_MS = 60, LIST_LINES = 20000, START_WAIT_MS = 30000, KILLS_IN_RUNS = 40, RUN_LEVELS = 600,
       TWO_COPY_RUNS = 30, TWO_COPY_LEVELS = 5000, TWO_COPY_ADVANCE = 10, SCRIPT_STEPS = 20000 };

// The progress stored in path, or -1 while there is none.
int read_number(const fs::path &path)
{
    std::string text = read_text(path);
    return text.empty() ? -1 : atoi(text.c_str());
}

// The staged game, headless and fast, in `game`, starting from the stored progress; it writes its
// play trace to `trace` there when one is named, and plays the input script `script` when one is.
pid_t start_game_in(const fs::path &game, const std::string &trace = "", const std::string &script = "",
                    const std::vector<std::string> &args = {})
{
    fs::path binary = staged_game() / "tilerun";
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (chdir(game.c_str()) != 0 || null < 0)
            _exit(127);
        dup2(null, 1);
        dup2(null, 2);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("TILERUN_FAST", "1", 1);
        for (const char *name : {"TILERUN_INPUT", "TILERUN_TRACE", "TILERUN_RECORD", "TILERUN_STEP"})
            unsetenv(name);
        if (!trace.empty())
            setenv("TILERUN_TRACE", trace.c_str(), 1);
        if (!script.empty())
            setenv("TILERUN_INPUT", script.c_str(), 1);
        exec_program(binary, args);
        _exit(127);
    }
    return pid;
}

// Waits until the stored progress in `game` has passed `last`, then `life_ms` more, and kills every
// copy in pids, in their order; returns their wait statuses.
std::vector<int> kill_all_while_saving(const fs::path &game, const std::vector<pid_t> &pids, int last, int life_ms)
{
    // Kill only once the game is saving, however long its start-up takes on this machine:
    // then a few random milliseconds more land anywhere in the saves of the next frames.
    for (int waited = 0; waited < START_WAIT_MS && read_number(game / "data/user/udata") <= last; waited++)
        usleep(1000);
    usleep(life_ms * 1000);
    std::vector<int> statuses;
    for (pid_t pid : pids) {
        EXPECT_GT(pid, 0);
        kill(pid, SIGKILL);
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        statuses.push_back(status);
    }
    return statuses;
}

// Starts the game in `game` and kills it `life_ms` after its stored progress has passed `last`;
// returns its wait status.
int kill_while_saving(const fs::path &game, int last, int life_ms)
{
    return kill_all_while_saving(game, {start_game_in(game)}, last, life_ms)[0];
}

// Every record of a best-time file that holds only whole 19-byte records; fails the test otherwise.
std::vector<int> whole_records(const fs::path &hiscore)
{
    static const std::regex record_line("(-1|[0-9]+) *\n");
    std::string times = read_text(hiscore);
    EXPECT_EQ(times.size() % 19, 0u) << "a record cut short";
    std::vector<int> records;
    for (size_t line = 0; 19 * (line + 1) <= times.size(); line++) {
        std::string record = times.substr(19 * line, 19);
        EXPECT_TRUE(std::regex_match(record, record_line)) << "line " << line << ": '" << record << "'";
        records.push_back(atoi(record.c_str()));
    }
    return records;
}

// Levels without pickups are finished in their first frame, so every frame of the game
// saves a best time and the progress: a kill at a random moment often lands inside a save.
TEST(Kill, ProgressSurvivesSigkillWhileSaving)
{
    fs::path game = scratch_game();
    write_level(game, "e", {"....", "....", "####"});
    write_list(game, std::vector<std::string>(LIST_LINES, "e"));
    const fs::path progress = game / "data/user/udata", hiscore = game / "data/user/hiscore";

    unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> life_ms(0, MAX_LIFE_MS);
    const std::regex number_line("[0-9]+\n");
    const std::regex record_line("(-1|[0-9]+) *\n");
    size_t last_records = 0;

    auto started = std::chrono::steady_clock::now();
    int last = 0, advanced = 0;
    for (int run = 0; run < RUNS; run++) {
        SCOPED_TRACE("run " + std::to_string(run));
        int status = kill_while_saving(game, last, life_ms(random));
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the game ended by itself";

        if (!fs::exists(progress)) {
            ASSERT_EQ(last, 0) << "the progress file vanished";
            continue; // killed before play started
        }
        std::string text = read_text(progress);
        ASSERT_TRUE(std::regex_match(text, number_line)) << "progress file holds '" << text << "'";
        int level = std::stoi(text);
        ASSERT_GE(level, last) << "progress went back";
        advanced += level > last;
        last = level;
        // The best-time file is replaced whole: it holds whole records only, one per level at
        // most, and no record once saved is lost.
        if (fs::exists(hiscore)) {
            std::string times = read_text(hiscore);
            ASSERT_EQ(times.size() % 19, 0u);
            size_t lines = times.size() / 19;
            for (size_t line = 0; line < lines; line++)
                ASSERT_TRUE(std::regex_match(times.substr(19 * line, 19), record_line)) << "line " << line;
            ASSERT_LE(lines, (size_t)LIST_LINES);
            ASSERT_GE(lines, last_records) << "records were lost";
            last_records = lines;
        }
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    printf("%d runs in %.1f s; progress %d, advanced in %d runs\n", RUNS, seconds, last, advanced);
    // The kills must have hit a saving game, not start-ups.
    EXPECT_GE(advanced, RUNS / 2);
}

// The finishes in a play trace, in order: level and completion time.
std::vector<std::pair<int, int>> finishes_in(const fs::path &trace)
{
    std::vector<std::pair<int, int>> finishes;
    std::string text = read_text(trace);
    text.erase(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1); // a kill cuts the last line
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line); // the header
    while (std::getline(lines, line)) {
        std::vector<int> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');)
            fields.push_back(atoi(cell.c_str()));
        if (fields.size() == 12 && fields[7] == 1)
            finishes.push_back({fields[1], fields[11]});
    }
    return finishes;
}

// Two copies of the game play the same folder at once, both from the stored progress: the quick one
// walks every frame, the slow one every other pair of frames, so the slow one finishes its first
// level after the quick one saved a better time for it, and saves progress that the quick one has
// passed. Every save merges with the files as they are: after every kill both files are whole, the
// progress never went down, and every level the quick copy finished and saved holds its time.
TEST(Kill, TwoCopiesSavingAtOnceNeverUndoEachOther)
{
    fs::path game = scratch_game();
    write_level(game, "w", {"......", "......", "......", "....o.", "######"});
    write_list(game, std::vector<std::string>(TWO_COPY_LEVELS, "w"));
    std::string quick, slow;
    for (int step = 1; step <= SCRIPT_STEPS; step++) {
        quick += std::to_string(step) + " press 6\n";
        if (step % 4 == 0)
            slow += std::to_string(step) + " press 6\n";
        else if (step % 4 == 2)
            slow += std::to_string(step) + " release 6\n";
    }
    write_text(game / "quick.txt", quick);
    write_text(game / "slow.txt", slow);
    const fs::path progress = game / "data/user/udata", hiscore = game / "data/user/hiscore";

    unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> life_ms(0, MAX_LIFE_MS);
    int last = 0, checked = 0;
    std::vector<int> before;
    for (int run = 0; run < TWO_COPY_RUNS && last < TWO_COPY_LEVELS - 1; run++) {
        SCOPED_TRACE("run " + std::to_string(run));
        fs::remove(game / "quick.csv");
        // The slow copy is killed first, so the quick one always saves at least as long. The kill
        // waits for some levels of progress: the trace reaches its file in blocks.
        std::vector<pid_t> copies = {start_game_in(game, "slow.csv", "slow.txt"),
                                     start_game_in(game, "quick.csv", "quick.txt")};
        kill_all_while_saving(game, copies, last + TWO_COPY_ADVANCE, life_ms(random));

        std::string text = read_text(progress);
        ASSERT_TRUE(std::regex_match(text, std::regex("[0-9]+\n"))) << "progress file holds '" << text << "'";
        int level = std::stoi(text);
        ASSERT_GE(level, last) << "progress went back";
        last = level;
        std::vector<int> records = whole_records(hiscore);
        ASSERT_FALSE(HasFailure());
        ASSERT_GE(records.size(), before.size()) << "records were lost";
        for (size_t line = 0; line < before.size(); line++) {
            bool worse = before[line] != -1 && (records[line] == -1 || records[line] > before[line]);
            ASSERT_FALSE(worse) << "line " << line << " got worse";
        }
        before = records;

        // The quick copy's last finish may have been killed before its save; every one before it was saved.
        std::vector<std::pair<int, int>> finishes = finishes_in(game / "quick.csv");
        for (size_t i = 0; i + 1 < finishes.size(); i++) {
            auto [finished, time] = finishes[i];
            ASSERT_LT((size_t)finished, records.size()) << "level " << finished << " has no record";
            ASSERT_EQ(records[(size_t)finished], time) << "level " << finished << " lost the quick copy's time";
            ASSERT_GT(last, finished) << "progress below a finished level";
            checked++;
        }
    }
    printf("progress %d, %d finishes of the quick copy checked\n", last, checked);
    EXPECT_GT(checked, 0);
}

// SDL turns SIGTERM and SIGINT into its quit request: play ends through the quit path, with
// status 0, and every file as it was (a frame of play saves nothing unless a level is finished),
// in play and in the pause alike.
TEST(Kill, QuitSignalsEndPlayCleanly)
{
    for (bool paused : {false, true}) {
        for (int signal : {SIGTERM, SIGINT}) {
            SCOPED_TRACE(std::string(strsignal(signal)) + (paused ? ", paused" : ", in play"));
            fs::path game = scratch_game();
            std::vector<std::string> rows(15, std::string(20, '.'));
            rows[0][19] = 'o'; // out of reach: play goes on until the signal
            rows[14] = std::string(20, '#');
            write_level(game, "a", rows);
            write_list(game, {"a", "a"});
            const std::map<std::string, std::string> files = {
                {"data/user/udata", "1\n"}, {"data/user/hiscore", "25                \n"}, {"data/user/volume", "70"}};
            for (const auto &[name, text] : files)
                write_text(game / name, text);
            // START in the first frame, and a shot from inside the pause once it has run a while.
            write_text(game / "pause.txt", "1 press 8\n50 shot paused.bmp\n");

            pid_t pid = start_game_in(game, "trace.csv", paused ? "pause.txt" : "");
            ASSERT_GT(pid, 0);
            // Once a few frames of play are in the trace, the game is in its play loop; once the
            // shot is saved, in the pause.
            for (int waited = 0; waited < START_WAIT_MS; waited++) {
                std::string trace = read_text(game / "trace.csv");
                if (paused ? fs::exists(game / "paused.bmp") : std::count(trace.begin(), trace.end(), '\n') > 5)
                    break;
                usleep(1000);
            }
            kill(pid, signal);
            int status;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
            EXPECT_EQ(WEXITSTATUS(status), 0);
            for (const auto &[name, text] : files)
                EXPECT_EQ(read_text(game / name), text) << name;
            int entries = 0;
            for ([[maybe_unused]] const auto &entry : fs::directory_iterator(game / "data/user"))
                entries++;
            EXPECT_EQ(entries, 3) << "no temporary file left behind";
        }
    }
}

// SIGTERM during `--play` ends the game within a second, every time, with status 0 and the player's
// files whole. SDL's own handler would push a quit event, and wait forever for the event queue's
// lock when the signal came while SDL_PollEvent held it. The watched run is over after its first
// frame, so the game waits for a button in a loop that polls at full speed, and most signals land
// inside SDL_PollEvent. Copies run a few at a time, each in its own game folder.
TEST(Kill, SigtermDuringPlayNeverHangs)
{
    enum { COPIES = 50, AT_ONCE = 5, END_LIMIT_MS = 1000, SPREAD_MS = 20 };
    const std::map<std::string, std::string> files = {
        {"data/user/udata", "1\n"}, {"data/user/hiscore", "25                \n"}, {"data/user/volume", "70"}};
    std::vector<fs::path> games;
    for (int i = 0; i < AT_ONCE; i++) {
        fs::path game = scratch_game();
        std::vector<std::string> rows(15, std::string(20, '.'));
        rows[0][19] = 'o';
        rows[14] = std::string(20, '#');
        write_level(game, "a", rows);
        write_list(game, {"a"});
        for (const auto &[name, text] : files)
            write_text(game / name, text);
        SDL_Surface *image = load_level_image((game / "data/levels/a.png").c_str());
        ASSERT_NE(image, nullptr);
        SDL_FreeSurface(image);
        char sum[17];
        snprintf(sum, sizeof sum, "%016llx", loaded_image_checksum());
        write_text(game / "ready.txt", "10 shot ready.bmp\n");
        write_text(game / "watched.run", "# tilerun run 1\n# level a\n# image " + std::string(sum) + "\n# time 25\n# end\n");
        games.push_back(game);
    }
    std::mt19937 random(29);
    std::vector<std::string> hung;
    for (int first = 0; first < COPIES; first += AT_ONCE) {
        std::vector<pid_t> pids;
        for (const fs::path &game : games) {
            fs::remove(game / "ready.bmp");
            pids.push_back(start_game_in(game, "", "ready.txt", {"--play", "watched.run", "a"}));
        }
        for (size_t i = 0; i < pids.size(); i++) {
            ASSERT_GT(pids[i], 0);
            // Once the shot is saved, the run is over and the game waits for a button.
            for (int waited = 0; waited < START_WAIT_MS && !fs::exists(games[i] / "ready.bmp"); waited++)
                usleep(1000);
            usleep((useconds_t)(random() % (SPREAD_MS * 1000)));
            kill(pids[i], SIGTERM);
        }
        for (size_t i = 0; i < pids.size(); i++) {
            std::string copy = "copy " + std::to_string(first + (int)i + 1);
            int status = 0, waited = 0;
            for (; waitpid(pids[i], &status, WNOHANG) == 0 && waited < END_LIMIT_MS; waited++)
                usleep(1000);
            if (waited >= END_LIMIT_MS) {
                hung.push_back(copy);
                kill(pids[i], SIGKILL);
                waitpid(pids[i], &status, 0);
                continue;
            }
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << copy << ": wait status " << status;
            for (const auto &[name, text] : files)
                EXPECT_EQ(read_text(games[i] / name), text) << copy << ": " << name;
            EXPECT_EQ(std::distance(fs::directory_iterator(games[i] / "data/user"), fs::directory_iterator()), 3)
                << copy << ": no temporary file left behind";
        }
    }
    std::string names;
    for (const std::string &copy : hung)
        names += " " + copy;
    EXPECT_TRUE(hung.empty()) << "still running " << END_LIMIT_MS << " ms after SIGTERM (killed):" << names;
}

// Every level is its own image (its number in walls along the top row) and is finished in its
// first frame, so every frame saves a best time, a run and the progress. After each kill, every run
// file must be whole, be the run of the level it is named after, played on that level's image, and
// belong to a level whose best time was saved first.
TEST(Kill, RunsSurviveSigkillWhileSaving)
{
    fs::path game = scratch_game();
    std::vector<std::string> names;
    for (int i = 0; i < RUN_LEVELS; i++) {
        std::string top(10, '.');
        for (int bit = 0; bit < 10; bit++)
            if (i >> bit & 1)
                top[bit] = '#';
        names.push_back("l" + std::to_string(i));
        write_level(game, names.back(), {top, "..........", "##########"});
    }
    write_list(game, names);
    std::vector<unsigned long long> images;
    for (const std::string &name : names) {
        SDL_Surface *image = load_level_image((game / "data/levels" / (name + ".png")).c_str());
        ASSERT_NE(image, nullptr);
        SDL_FreeSurface(image);
        images.push_back(loaded_image_checksum());
    }
    const fs::path progress = game / "data/user/udata", runs = game / "data/user/runs";

    unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> life_ms(0, MAX_LIFE_MS);
    int last = 0, checked = 0;
    for (int run = 0; run < KILLS_IN_RUNS && last < RUN_LEVELS - 1; run++) {
        SCOPED_TRACE("run " + std::to_string(run));
        kill_while_saving(game, last, life_ms(random));
        last = std::max(last, read_number(progress));

        std::vector<std::string> records;
        std::ifstream hiscore(game / "data/user/hiscore");
        for (std::string line; std::getline(hiscore, line);)
            records.push_back(line);
        if (!fs::exists(runs))
            continue;
        for (const fs::directory_entry &entry : fs::directory_iterator(runs)) {
            if (entry.path().extension() != ".run")
                continue; // a temporary file the kill left behind is never read
            std::string name = entry.path().stem().string();
            run_record saved;
            std::string why;
            ASSERT_EQ(read_run(entry.path().c_str(), &saved, &why), RUN_READ) << name << ": " << why;
            ASSERT_EQ(saved.level, name);
            size_t level = (size_t)std::stoi(name.substr(1));
            ASSERT_EQ(saved.image, images[level]) << name << " holds a run of another level's image";
            ASSERT_EQ(saved.time, 25);
            ASSERT_LT(level, records.size()) << name << " has a run but no best time";
            ASSERT_EQ(atoi(records[level].c_str()), 25) << name << " has a run but no best time";
            checked++;
        }
    }
    printf("progress %d, %d run files checked\n", last, checked);
    EXPECT_GT(last, 0);
    // What the kills left, as the verifier sees it: runs verified, or absent where a kill fell
    // between the best time's save and its run's; never a broken or foreign one.
    run_result verify = run_game(game, "", {"--verify"});
    std::istringstream lines(verify.out);
    int verified = 0;
    for (std::string line; std::getline(lines, line);) {
        bool fine = line.find(": verified 00:00.025") != std::string::npos ||
                    line.find(": no run") != std::string::npos || line.find(": no best time, no run") != std::string::npos;
        EXPECT_TRUE(fine) << line;
        verified += line.find(": verified") != std::string::npos;
    }
    EXPECT_GT(verified, 0) << verify.out;
}

} // namespace
