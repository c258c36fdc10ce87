// runs_test.cpp -- runs saved with best times, read back, verified, drawn as a ghost, watched and shared
#include "support.h"
#include "level.h"
#include "run.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using grid = std::vector<std::string>;

const grid LEVEL_A = walk_to(6), LEVEL_B = walk_to(10);

// Right in frame 3, a pause in frame 4 (passes 5 and 6), right released in frame 7 (pass 9) and
// pressed again in frame 8; the volume and Y change nothing in play and are not part of a run. Each
// script leaves in the frame that finishes its level (a's 25th, b's 39th), so that the next
// attempt, which right still held would run, plays nothing.
const std::string SCRIPT_A = "3 press 6\n4 press 8\n5 press 13\n6 press 8\n9 release 6\n10 press 6\n"
                             "11 press 16\n12 press 15\n12 release 15\n27 quit\n";
const std::vector<input_event> EVENTS_A = {
    {3, INPUT_PRESS, 6, ""}, {7, INPUT_RELEASE, 6, ""}, {8, INPUT_PRESS, 6, ""}};
const std::string SCRIPT_B = "2 press 6\n39 quit\n";

const fs::path RUNS = "data/user/runs";

std::string record_line(int time)
{
    std::string text = std::to_string(time);
    return text + std::string(18 - text.size(), ' ') + "\n";
}

std::string clock(int ms)
{
    char text[32];
    snprintf(text, sizeof text, "%02d:%02d.%03d", ms / 60000, ms / 1000 % 60, ms % 1000);
    return text;
}

unsigned long long fnv1a(const std::string &bytes)
{
    unsigned long long hash = 0xcbf29ce484222325ull;
    for (unsigned char byte : bytes)
        hash = (hash ^ byte) * 0x100000001b3ull;
    return hash;
}

// A level image's key, as a run's header names it.
std::string image_key(const fs::path &png)
{
    char key[17];
    snprintf(key, sizeof key, "%016llx", fnv1a(read_text(png)));
    return key;
}

// A game folder with levels a and b, each played once from its script: both have a best time and a run.
struct played_game {
    fs::path game;
    std::vector<trace_row> frames_a, frames_b;
};

played_game play_both()
{
    played_game played{scratch_game(), {}, {}};
    write_level(played.game, "a", LEVEL_A);
    write_level(played.game, "b", LEVEL_B);
    write_list(played.game, {"a", "b"});
    run_result a = run_game(played.game, SCRIPT_A, {"1"});
    run_result b = run_game(played.game, SCRIPT_B, {"2"});
    played.frames_a = level_frames(a.trace, 0);
    played.frames_b = level_frames(b.trace, 1);
    return played;
}

fs::path copy_of(const fs::path &game)
{
    fs::path copy = scratch_dir();
    fs::copy(game, copy, fs::copy_options::recursive);
    return copy;
}

TEST(RunFile, ReadsBackWhatWasWritten)
{
    fs::path path = scratch_dir() / "a.run";
    run_record run{"my level", 0x0123456789abcdefull, 1900, EVENTS_A};
    ASSERT_TRUE(write_run(path, run));
    EXPECT_EQ(read_text(path), "# tilerun run 1\n# level my level\n# image 0123456789abcdef\n# time 1900\n"
                               "3 press 6\n7 release 6\n8 press 6\n# end\n");
    run_record back;
    std::string why;
    ASSERT_EQ(read_run(path.c_str(), &back, &why), RUN_READ) << why;
    EXPECT_EQ(back.level, run.level);
    EXPECT_EQ(back.image, run.image);
    EXPECT_EQ(back.time, run.time);
    ASSERT_EQ(back.events.size(), run.events.size());
    for (size_t i = 0; i < run.events.size(); i++) {
        EXPECT_EQ(back.events[i].step, run.events[i].step);
        EXPECT_EQ(back.events[i].what, run.events[i].what);
        EXPECT_EQ(back.events[i].button, run.events[i].button);
    }
    run_record none;
    EXPECT_EQ(read_run((scratch_dir() / "none.run").c_str(), &none, &why), RUN_MISSING);
}

// A file cut short at any byte, mid-line or between lines, is truncated, never a shorter run.
TEST(RunFile, EveryCutReadsAsTruncated)
{
    fs::path dir = scratch_dir();
    std::string whole = run_text({"a", 42, 1900, EVENTS_A});
    for (size_t size = 0; size < whole.size(); size++) {
        write_text(dir / "cut.run", whole.substr(0, size));
        run_record run;
        std::string why;
        EXPECT_EQ(read_run((dir / "cut.run").c_str(), &run, &why), RUN_TRUNCATED) << size << " bytes: " << why;
    }
}

// count releases of button 6 in frame `frame`, as event lines.
std::string many_events(int count, int frame)
{
    std::string text;
    for (int i = 0; i < count; i++)
        text += std::to_string(frame) + " release 6\n";
    return text;
}

TEST(RunFile, BrokenFilesSayWhy)
{
    const std::string head = "# tilerun run 1\n# level a\n# image 000000000000002a\n# time 100\n";
    struct {
        std::string text, why;
    } const cases[] = {
        {"a script\n1 press 6\n", "line 1: not a run file"},
        {"# tilerun run 2\n# level a\n", "line 1: not a run file"},
        {"# tilerun run 1\n# image 000000000000002a\n", "line 2: expected # level"},
        {"# tilerun run 1\n# level a\n# image 2a\n# time 100\n# end\n", "line 3: the checksum"},
        {"# tilerun run 1\n# level a\n# image 000000000000002a\n# time 110\n# end\n", "line 4: the time"},
        {"# tilerun run 1\n# level a\n# image 000000000000002a\n# time -25\n# end\n", "line 4: the time"},
        {"# tilerun run 1\n# level a\n# image 000000000000002a\n# time 99999999999\n# end\n", "line 4: the time"},
        {head + "1 press 8\n# end\n", "line 5: button 8 does not play"},
        {head + "1 press 10\n# end\n", "line 5: button 10 does not play"},
        {head + "1 quit\n# end\n", "line 5: a run holds only presses and releases"},
        {head + "5 press 6\n# end\n", "line 5: an event after the run's last frame"},
        {head + "3 press 6\n2 release 6\n# end\n", "line 6: events out of order"},
        {head + "0 press 6\n# end\n", "line 5: expected STEP ACTION"},
        {head + "1 press 6\n# comment\n# end\n", "line 6: expected an event or the end line"},
        {head + "# end\n1 press 6\n", "line 5: text after the end line"},
        {head + std::string(300, '1') + "\n# end\n", "line 5: line too long"},
        // A claim beyond an hour is refused before a frame is played.
        {"# tilerun run 1\n# level a\n# image 000000000000002a\n# time 3600025\n# end\n", "line 4: the time"},
        {"# tilerun run 1\n# level a\n# image 000000000000002a\n# time 2147483625\n# end\n", "line 4: the time"},
        // The name is printed by the verifier: nothing a terminal acts on gets through.
        {"# tilerun run 1\n# level 1 a: verified\rx\n", "line 2: not a level name"},
        {"# tilerun run 1\n# level \x1b[2K1 a: verified\n", "line 2: not a level name"},
        {"# tilerun run 1\n# level ../a\n", "line 2: not a level name"},
        {"# tilerun run 1\n# level " + std::string(34, 'a') + "\n", "line 2: not a level name"},
        {head + many_events(RUN_FRAME_EVENTS_MAX + 1, 1) + "# end\n", "line 37: more than 32 events in frame 1"},
        // The first fault is the one reported: the rest of the file is not read.
        {head + "1 press 8\n" + std::string(300, '1') + "\n", "line 5: button 8 does not play"},
    };
    fs::path path = scratch_dir() / "broken.run";
    for (const auto &c : cases) {
        write_text(path, c.text);
        run_record run;
        std::string why;
        EXPECT_EQ(read_run(path.c_str(), &run, &why), RUN_BROKEN) << c.text;
        EXPECT_EQ(why.rfind(c.why, 0), 0u) << c.text << "\nsays: " << why;
    }
}

// Only regular files of a run's size are read, and those whole: a folder, a device or a FIFO is
// refused at once (a FIFO opened to read would wait for a writer), and so is a file over the size.
TEST(RunFile, OnlyRegularFilesOfARunsSize)
{
    fs::path dir = scratch_dir();
    fs::create_directory(dir / "folder.run");
    fs::create_symlink("/dev/zero", dir / "zero.run");
    ASSERT_EQ(mkfifo((dir / "fifo.run").c_str(), 0600), 0);
    const std::string head = "# tilerun run 1\n# level a\n# image 000000000000002a\n# time 100\n";
    write_text(dir / "big.run", head + std::string(RUN_FILE_MAX, '\n'));
    struct {
        const char *name, *why;
    } const cases[] = {
        {"folder.run", "not a run file"},
        {"zero.run", "not a regular file"},
        {"fifo.run", "not a regular file"},
        {"big.run", "larger than 4194304 bytes"},
    };
    for (const auto &c : cases) {
        run_record run;
        std::string why;
        EXPECT_EQ(read_run((dir / c.name).c_str(), &run, &why), RUN_BROKEN) << c.name;
        EXPECT_EQ(why, c.why) << c.name;
    }
}

// The largest run the limits allow reads, and so does a run written with CR LF line ends.
TEST(RunFile, TheLongestClaimAndCrLfLinesRead)
{
    fs::path dir = scratch_dir();
    run_record longest{"a", 42, RUN_TIME_MAX, {}};
    for (int frame = 1; frame <= RUN_TIME_MAX / 25; frame++)
        longest.events.push_back({frame, frame % 2 ? INPUT_PRESS : INPUT_RELEASE, 6, ""});
    std::string crlf;
    for (char c : run_text({"a", 42, 1900, EVENTS_A}))
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    struct {
        std::string text;
        size_t events;
    } const cases[] = {{run_text(longest), longest.events.size()}, {crlf, EVENTS_A.size()}};
    for (const auto &c : cases) {
        ASSERT_LE(c.text.size(), (size_t)RUN_FILE_MAX);
        write_text(dir / "a.run", c.text);
        run_record run;
        std::string why;
        EXPECT_EQ(read_run((dir / "a.run").c_str(), &run, &why), RUN_READ) << why;
        EXPECT_EQ(run.events.size(), c.events);
        EXPECT_EQ(run.level, "a");
    }
}

TEST(Runs, ABestTimeSavesItsRunWhichVerifies)
{
    played_game played = play_both();
    const fs::path &game = played.game;
    ASSERT_FALSE(played.frames_a.empty());
    ASSERT_EQ(played.frames_a.back().result, 1);
    int time_a = played.frames_a.back().time;
    char image[17];
    snprintf(image, sizeof image, "%016llx", fnv1a(read_text(game / "data/levels/a.png")));
    // Steps are the attempt's frames: the pause's two passes do not count, and only play buttons are kept.
    EXPECT_EQ(read_text(game / RUNS / "a.run"), "# tilerun run 1\n# level a\n# image " + std::string(image) +
                                                    "\n# time " + std::to_string(time_a) +
                                                    "\n3 press 6\n7 release 6\n8 press 6\n# end\n");
    int time_b = played.frames_b.back().time;
    EXPECT_EQ(read_text(game / "data/user/hiscore"), record_line(time_a) + record_line(time_b));

    run_result verify = run_game(game, "", {"--verify"});
    EXPECT_EQ(verify.status, 0) << verify.out;
    EXPECT_NE(verify.out.find("1 a: verified " + clock(time_a) + "\n"), std::string::npos) << verify.out;
    EXPECT_NE(verify.out.find("2 b: verified " + clock(time_b) + "\n"), std::string::npos) << verify.out;
    EXPECT_EQ(verify.out.find("Map name"), std::string::npos) << "one line a level";
    EXPECT_TRUE(verify.trace.size() == played.frames_a.size() + played.frames_b.size()) << "no frame after the end";

    // A slower and an equal time keep the run of the best time.
    std::string run_a = read_text(game / RUNS / "a.run");
    for (const char *script : {"3 press 6\n7 release 6\n11 press 6\n200 quit\n", "3 press 6\n7 release 6\n8 press 6\n200 quit\n"}) {
        run_game(game, script, {"1"});
        EXPECT_EQ(read_text(game / RUNS / "a.run"), run_a) << script;
    }
    // A run file is an input script: given with its level's number, it plays the attempt again.
    fs::path copy = copy_of(game);
    run_result again = run_game(copy, run_a + "200 quit\n", {"1"});
    expect_same_frames(level_frames(again.trace, 0), played.frames_a);
}

// Each way a record can be wrong is named for what it is, on its level's line, and fails the check.
TEST(Verify, ReportsEachProblemForWhatItIs)
{
    played_game played = play_both();
    int time_a = played.frames_a.back().time, time_b = played.frames_b.back().time;
    auto rewrite = [](const fs::path &path, const std::string &from, const std::string &to) {
        std::string text = read_text(path);
        size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        write_text(path, text.replace(at, from.size(), to));
    };
    struct {
        const char *what;
        std::function<void(const fs::path &)> change;
        std::string line;
    } const cases[] = {
        {"best time edited by hand",
         [&](const fs::path &g) { write_text(g / "data/user/hiscore", record_line(time_a) + record_line(time_b - 25)); },
         "2 b: the run completes in " + clock(time_b) + ", the best time says " + clock(time_b - 25) + "\n"},
        {"best time removed by hand",
         [&](const fs::path &g) { write_text(g / "data/user/hiscore", record_line(time_a)); },
         "2 b: a run of " + clock(time_b) + " but no best time\n"},
        {"level image changed", [](const fs::path &g) { write_level(g, "a", walk_to(7)); },
         "1 a: the level image changed since the run\n"},
        {"run file cut short",
         [](const fs::path &g) {
             std::string text = read_text(g / RUNS / "a.run");
             write_text(g / RUNS / "a.run", text.substr(0, text.size() - 4));
         },
         "1 a: the run file is truncated (cut short before its end line)\n"},
        {"run file missing", [](const fs::path &g) { fs::remove(g / RUNS / "b.run"); }, "2 b: no run\n"},
        {"run that does not complete",
         [&](const fs::path &g) { rewrite(g / RUNS / "a.run", "8 press 6\n", ""); },
         "1 a: the run does not complete\n"},
        {"run claiming another time",
         [&](const fs::path &g) {
             rewrite(g / RUNS / "a.run", "# time " + std::to_string(time_a), "# time " + std::to_string(time_a + 25));
             write_text(g / "data/user/hiscore", record_line(time_a + 25) + record_line(time_b));
         },
         "1 a: the run completes in " + clock(time_a) + ", not in the " + clock(time_a + 25) + " it claims\n"},
        {"best time of no level", [&](const fs::path &g) {
             write_text(g / "data/user/hiscore", record_line(time_a) + record_line(time_b) + record_line(500));
         },
         "line 3 of the best-time file: a best time of no level in the list\n"},
        // Read with atoi, 4294967295 would be -1 (no record) on a 64-bit machine and a time on a 32-bit one.
        {"best time of no level beyond int", [&](const fs::path &g) {
             write_text(g / "data/user/hiscore", record_line(time_a) + record_line(time_b) + "4294967295        \n");
         },
         "line 3 of the best-time file: a best time of no level in the list\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::path game = copy_of(played.game);
        c.change(game);
        run_result verify = run_game(game, "", {"--verify"});
        EXPECT_EQ(verify.status, 1) << verify.out;
        EXPECT_NE(verify.out.find(c.line), std::string::npos) << verify.out;
    }
}

// A run sent to someone else is checked on its own against a level given by number or name.
TEST(Verify, ASingleRunFile)
{
    played_game played = play_both();
    fs::path sent = scratch_dir() / "sent.run";
    fs::copy_file(played.game / RUNS / "a.run", sent);
    fs::remove_all(played.game / "data/user");
    struct {
        std::string level;
        int status;
        std::string line;
    } const cases[] = {
        {"1", 0, "1 a: verified"},
        {"a", 0, "1 a: verified"},
        {"2", 1, "2 b: the run is of another level image (a)"},
        {"3", 1, "3: no such level in the level list"},
    };
    for (const auto &c : cases) {
        run_result verify = run_game(played.game, "", {"--verify", sent.string(), c.level});
        EXPECT_EQ(verify.status, c.status) << c.level << "\n" << verify.out;
        EXPECT_EQ(verify.out.rfind(c.line, 0), 0u) << c.level << "\n" << verify.out;
    }
    EXPECT_FALSE(fs::exists(played.game / "data/user/hiscore")) << "checking writes nothing";
}

// The best-time file read as the game reads it: one that is there but cannot be read is an error,
// not a file of no best times, and a long line is one line, however long.
TEST(Verify, TheBestTimeFileAsTheGameReadsIt)
{
    struct {
        const char *what;
        std::function<void(const fs::path &)> hiscore;
        int status;
        std::string said, not_said;
    } const cases[] = {
        {"a folder", [](const fs::path &p) { fs::create_directories(p / "x"); }, 1,
         "data/user/hiscore: the best-time file cannot be read\n", "1 a:"},
        {"a long line", [](const fs::path &p) { write_text(p, "-1" + std::string(100, ' ') + "5\n"); }, 0,
         "1 a: no best time, no run\n", "best-time file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::path game = scratch_game();
        write_level(game, "a", LEVEL_A);
        write_list(game, {"a"});
        c.hiscore(game / "data/user/hiscore");
        run_result verify = run_game(game, "", {"--verify"});
        EXPECT_EQ(verify.status, c.status) << verify.out;
        EXPECT_NE(verify.out.find(c.said), std::string::npos) << verify.out;
        EXPECT_EQ(verify.out.find(c.not_said), std::string::npos) << verify.out;
    }
}

// SIGINT or SIGTERM stops --verify with a status of its own, and no verdict it did not reach is
// printed. Each of 30 levels' runs stands still for an hour of game time, so the check is still
// going when the signal comes, sent once the replay has written its first frames.
TEST(Verify, InterruptedSaysSoAndGivesNoVerdict)
{
    fs::path game = scratch_game();
    write_level(game, "a", LEVEL_A);
    write_list(game, std::vector<std::string>(30, "a"));
    char image[17];
    snprintf(image, sizeof image, "%016llx", fnv1a(read_text(game / "data/levels/a.png")));
    fs::create_directories(game / RUNS);
    write_text(game / RUNS / "a.run", "# tilerun run 1\n# level a\n# image " + std::string(image) + "\n# time " +
                                          std::to_string(RUN_TIME_MAX) + "\n# end\n");
    for (const char *signal : {"INT", "TERM"}) {
        fs::remove(game / "trace.csv");
        std::string command = "cd '" + game.string() + "' || exit; SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "
                              "TILERUN_TRACE=trace.csv " + program_command(staged_game() / "tilerun") +
                              " --verify & pid=$!; while [ ! -s trace.csv ]; do sleep 0.05; done; kill -" +
                              signal + " $pid; wait $pid; echo status $?";
        FILE *shell = popen(command.c_str(), "r");
        ASSERT_NE(shell, nullptr);
        std::string out;
        char buffer[256];
        while (fgets(buffer, sizeof buffer, shell))
            out += buffer;
        pclose(shell);
        EXPECT_EQ(out, "interrupted: the check did not finish\nstatus " + std::to_string(VERIFY_INTERRUPTED) + "\n")
            << signal;
    }
}

// Magenta outline pixels in a screenshot, and whether the ghost's top-left corner is one of them.
struct ghost_pixels {
    int count;
    bool at_corner;
};

ghost_pixels magenta_in(const fs::path &shot, int x, int y)
{
    SDL_Surface *image = SDL_LoadBMP(shot.c_str());
    EXPECT_NE(image, nullptr) << shot;
    ghost_pixels found{0, false};
    if (!image)
        return found;
    for (int py = 0; py < image->h; py++) {
        for (int px = 0; px < image->w; px++) {
            Uint8 r, g, b;
            SDL_GetRGB(get_pixel(image, px, py), image->format, &r, &g, &b);
            bool magenta = r >= 240 && g <= 8 && b >= 240;
            found.count += magenta;
            if (px == x && py == y)
                found.at_corner = magenta;
        }
    }
    SDL_FreeSurface(image);
    return found;
}

TEST(Ghost, ShownOrHiddenThePlayIsTheSame)
{
    played_game played = play_both();
    const trace_row &frame = played.frames_a.at(19); // frame 20 of the best run
    // The player only jumps where it starts: the ghost walks away from it.
    const std::string script = "2 press 13\n20 shot ghost.bmp\n30 quit\n";
    std::vector<trace_row> traces[2];
    for (int shown = 0; shown < 2; shown++) {
        write_text(played.game / "data/user/ghost", shown ? "1\n" : "0\n");
        run_result run = run_game(played.game, script, {"1"});
        traces[shown] = run.trace;
        ghost_pixels ghost = magenta_in(played.game / "ghost.bmp", frame.x, frame.y);
        EXPECT_EQ(ghost.at_corner, shown == 1) << "the ghost at the best run's place of frame 20";
        if (shown)
            EXPECT_EQ(ghost.count, 16 * 16 - 12 * 12) << "a two-pixel outline of a 16 x 16 square";
        else
            EXPECT_EQ(ghost.count, 0);
    }
    ASSERT_EQ(traces[0].size(), 30u);
    expect_same_frames(traces[1], traces[0]);
    EXPECT_EQ(read_text(played.game / "data/user/ghost"), "1\n");
}

// A run's end is the same through the verifier, watching and the ghost, on every SDL runtime: each
// frame's events, however many, reach the controls as they come, never through SDL's event queue
// (128 events on classic SDL, more on SDL 1.2 over SDL2). Frames of more events than a run may
// hold are refused by all three.
TEST(Runs, VerifierWatchingAndGhostAgreeOnHostileRuns)
{
    fs::path game = scratch_game();
    write_level(game, "a", LEVEL_A);
    write_list(game, {"a"});
    char image[17];
    snprintf(image, sizeof image, "%016llx", fnv1a(read_text(game / "data/levels/a.png")));
    auto run_file = [&](int time, const std::string &events) {
        return "# tilerun run 1\n# level a\n# image " + std::string(image) + "\n# time " + std::to_string(time) +
               "\n" + events + "# end\n";
    };
    fs::path sent = scratch_dir() / "sent.run";
    // The plain route's time, which every run claims.
    write_text(sent, run_file(RUN_TIME_MAX, "1 press 6\n"));
    std::vector<trace_row> route = run_game(game, "", {"--verify", sent.string(), "a"}).trace;
    ASSERT_FALSE(route.empty());
    ASSERT_EQ(route.back().result, 1);
    int time = route.back().time;

    enum end { COMPLETES, RESTARTS, REFUSED };
    struct {
        const char *what;
        std::string events;
        end how;
        std::string line;
    } const cases[] = {
        {"the route", "1 press 6\n", COMPLETES, "1 a: verified " + clock(time)},
        {"31 releases before it", many_events(31, 1) + "1 press 6\n", COMPLETES, "1 a: verified"},
        {"a jump and a restart in one frame", "1 press 6\n15 press 13\n15 press 11\n", RESTARTS,
         "1 a: the run does not complete"},
        {"127 releases before it", many_events(127, 1) + "1 press 6\n", REFUSED,
         "1 a: the run file is broken (line 37: more than 32 events in frame 1)"},
        {"126 releases, a press and a restart", many_events(126, 1) + "1 press 13\n1 press 11\n1 press 6\n",
         REFUSED, "1 a: the run file is broken (line 37"},
        {"200 releases before it", many_events(200, 1) + "1 press 6\n", REFUSED, "1 a: the run file is broken"},
    };
    write_text(game / "data/user/ghost", "1\n");
    fs::create_directories(game / RUNS);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        write_text(sent, run_file(time, c.events));
        run_result verify = run_game(game, "", {"--verify", sent.string(), "a"});
        EXPECT_EQ(verify.status, c.how == COMPLETES ? 0 : 1);
        EXPECT_EQ(verify.out.rfind(c.line, 0), 0u) << verify.out;
        if (c.how == COMPLETES)
            expect_same_frames(verify.trace, route);
        else if (c.how == RESTARTS)
            EXPECT_TRUE(verify.trace.size() == 15 && verify.trace.back().result == -1);
        else
            EXPECT_TRUE(verify.trace.empty());

        run_result watch = run_game(game, std::to_string(route.size() + 5) + " press 13\n", {"--play", sent.string(), "a"});
        EXPECT_EQ(watch.status, c.how == REFUSED ? 1 : 0) << watch.out;
        expect_same_frames(watch.trace, verify.trace);

        // The ghost beside an idle player: where the verifier was after its frame L (and L - 1), and
        // gone in the frame the run restarted.
        fs::copy_file(sent, game / RUNS / "a.run", fs::copy_options::overwrite_existing);
        size_t last = c.how == REFUSED ? 15 : verify.trace.size();
        run_game(game, std::to_string(last - 1) + " shot before.bmp\n" + std::to_string(last) + " shot last.bmp\n" +
                           std::to_string(last + 2) + " quit\n", {"1"});
        if (c.how == REFUSED) {
            EXPECT_EQ(magenta_in(game / "before.bmp", 0, 0).count, 0);
            EXPECT_EQ(magenta_in(game / "last.bmp", 0, 0).count, 0);
            continue;
        }
        const trace_row &before = verify.trace[last - 2], &end = verify.trace[last - 1];
        EXPECT_TRUE(magenta_in(game / "before.bmp", before.x, before.y).at_corner);
        if (c.how == COMPLETES)
            EXPECT_TRUE(magenta_in(game / "last.bmp", end.x, end.y).at_corner);
        else
            EXPECT_EQ(magenta_in(game / "last.bmp", 0, 0).count, 0);
    }
}

TEST(Ghost, YShowsAndHidesItAndTheChoiceIsKept)
{
    played_game played = play_both();
    fs::remove(played.game / "data/user/ghost");
    const trace_row &frame = played.frames_a.at(19);
    // Hidden by default; Y in frame 10 shows it, and a second Y in frame 25 hides it again.
    struct {
        std::string script;
        std::string choice;
        bool at_20;
    } const cases[] = {
        {"20 shot ghost.bmp\n30 quit\n", "", false},
        {"10 press 15\n10 release 15\n20 shot ghost.bmp\n30 quit\n", "1\n", true},
        {"20 shot ghost.bmp\n25 press 15\n30 quit\n", "0\n", true}, // shown since the last run
    };
    for (const auto &c : cases) {
        run_result run = run_game(played.game, c.script, {"1"});
        EXPECT_EQ(run.trace.size(), 30u);
        EXPECT_EQ(magenta_in(played.game / "ghost.bmp", frame.x, frame.y).at_corner, c.at_20) << c.script;
        if (c.choice.empty())
            EXPECT_FALSE(fs::exists(played.game / "data/user/ghost"));
        else
            EXPECT_EQ(read_text(played.game / "data/user/ghost"), c.choice) << c.script;
    }
}

// L opens the select screen in frame 1 (its passes are 2 to 4); Y in pass 4 watches level a's run
// from pass 5 on, frame for frame as it was played.
TEST(Watch, YOnTheSelectScreenPlaysTheRunBack)
{
    played_game played = play_both();
    const fs::path &game = played.game;
    std::string hiscore = read_text(game / "data/user/hiscore"), run_a = read_text(game / RUNS / "a.run");
    int frames = (int)played.frames_a.size();
    struct {
        const char *what;
        int end_press; // pass of the press that ends watching
        int watched;   // frames seen
    } const cases[] = {
        {"watched to the end; its time stays until a button", 5 + frames + 10, frames},
        {"ended by a button in frame 8", 5 + 7, 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int back = c.end_press + 3;
        std::string script = "1 press 10\n2 release 10\n4 press 15\n4 release 15\n" + std::to_string(c.end_press) +
                             " press 9\n" + std::to_string(back) + " press 13\n" + std::to_string(back + 5) +
                             " quit\n";
        run_result run = run_game(game, script, {"1"});
        EXPECT_EQ(run.status, 0) << run.out;
        std::vector<trace_row> watched;
        for (const trace_row &row : run.trace)
            if (row.step >= 5 && row.step < back)
                watched.push_back(row);
        std::vector<trace_row> want(played.frames_a.begin(), played.frames_a.begin() + c.watched);
        expect_same_frames(watched, want);
        // SELECT ended only the watching; B then left the select screen and play went on.
        ASSERT_FALSE(run.trace.empty());
        EXPECT_EQ(run.trace.back().step, back + 5);
        EXPECT_EQ(read_text(game / "data/user/hiscore"), hiscore) << "watching saves nothing";
        EXPECT_EQ(read_text(game / RUNS / "a.run"), run_a);
    }
}

TEST(Watch, NothingToWatchIsSaid)
{
    played_game played = play_both();
    fs::remove(played.game / RUNS / "a.run");
    run_result run = run_game(played.game, "1 press 10\n2 release 10\n4 press 15\n6 quit\n", {"1"});
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.trace.size(), 1u) << "no frame was played";
}

TEST(Watch, PlayARunFileFromTheCommandLine)
{
    played_game played = play_both();
    fs::path sent = scratch_dir() / "sent.run";
    fs::copy_file(played.game / RUNS / "b.run", sent);
    int frames = (int)played.frames_b.size();
    run_result run = run_game(played.game, std::to_string(frames + 5) + " press 13\n",
                              {"--play", sent.string(), "b"});
    EXPECT_EQ(run.status, 0) << run.out;
    expect_same_frames(run.trace, played.frames_b);

    run_result wrong = run_game(played.game, "5 press 13\n", {"--play", sent.string(), "a"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.out.find("played on another image of level a"), std::string::npos) << wrong.out;
    EXPECT_TRUE(wrong.trace.empty());
}

// Running right from the start meets the fire in frame 18; jumping in frame 15 clears it, and the
// pickup beyond is reached in frame 70.
const grid FIRE = [] {
    grid g = walk_to(18);
    g[13][5] = 'x';
    return g;
}();

// A direction held down when an attempt starts is pressed again in its first frame, however the
// attempt before it ended, and the attempt's run holds that press at step 1: the verifier, watching
// and the ghost play the attempt as it was played.
TEST(Runs, ADirectionHeldIntoAnAttemptIsPressedInItsFirstFrame)
{
    const grid &fire = FIRE;
    const grid none = {"...", "...", "###"}; // no pickup: finished in its first frame
    const struct {
        const char *what;
        std::vector<grid> levels; // the attempt is on the last
        std::string script;       // right is pressed in the first pass and never let go
        int first;                // the pass of the attempt's first frame
    } cases[] = {
        {"after a death", {fire}, "1 press 6\n", 19},
        {"after the restart button", {fire}, "1 press 6\n3 press 11\n", 4},
        {"after the level before was finished", {none, fire}, "1 press 6\n", 2},
        {"after the level was chosen on the select screen", {fire},
         "1 press 6\n3 press 10\n4 release 10\n5 press 13\n5 release 13\n", 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::path game = scratch_game();
        std::vector<std::string> names;
        for (const grid &level : c.levels) {
            names.push_back("l" + std::to_string(names.size()));
            write_level(game, names.back(), level);
        }
        write_list(game, names);
        int level = (int)names.size() - 1;
        const std::string &name = names.back(), number = std::to_string(level + 1);
        // The jump in the attempt's frame 15, and a quit in its frame 70, which finishes the level.
        run_result run = run_game(game, c.script + std::to_string(c.first + 14) + " press 13\n" +
                                            std::to_string(c.first + 69) + " quit\n", {"1"});
        EXPECT_EQ(run.status, 0) << run.out;
        std::vector<trace_row> attempt;
        for (const trace_row &row : run.trace)
            if (row.step >= c.first)
                attempt.push_back(row);
        ASSERT_EQ(attempt.size(), 70u) << run.out;
        EXPECT_EQ(attempt[0].step, c.first);
        EXPECT_EQ(attempt[0].level, level);
        EXPECT_EQ(attempt[0].time, 25) << "the attempt's first frame";
        EXPECT_EQ(attempt[0].vx, 4) << "right is still held";
        EXPECT_EQ(attempt[0].x, 5);
        EXPECT_EQ(attempt.back().result, 1);
        EXPECT_EQ(attempt.back().time, 1750);
        std::string run_file = read_text(game / RUNS / (name + ".run"));
        EXPECT_NE(run_file.find("\n# time 1750\n1 press 6\n15 press 13\n# end\n"), std::string::npos) << run_file;

        run_result verify = run_game(game, "", {"--verify"});
        EXPECT_EQ(verify.status, 0) << verify.out;
        EXPECT_NE(verify.out.find(number + " " + name + ": verified 00:01.750\n"), std::string::npos) << verify.out;
        expect_same_frames(level_frames(verify.trace, level), attempt);

        run_result watch = run_game(game, "75 press 13\n", {"--play", (game / RUNS / (name + ".run")).string(), name});
        EXPECT_EQ(watch.status, 0) << watch.out;
        expect_same_frames(watch.trace, attempt);

        // The ghost beside a player who stands still: where the attempt was after its frame 45, coming
        // down from the jump.
        write_text(game / "data/user/ghost", "1\n");
        run_game(game, "45 shot ghost.bmp\n47 quit\n", {number});
        EXPECT_TRUE(magenta_in(game / "ghost.bmp", attempt[44].x, attempt[44].y).at_corner);
    }
}

// A game that did not press a held direction again saved runs in which a direction held from the
// attempt before is only let go (and pressed again later): they verify and play as they always did.
TEST(Runs, ARunOfAHeldDirectionNotPressedAgainStillVerifies)
{
    fs::path game = scratch_game(), old = scratch_dir() / "old.run";
    write_level(game, "fire", FIRE);
    write_list(game, {"fire"});
    // Right held through a death: the player stood until right was let go in frame 7 and pressed in frame 8.
    write_text(old, "# tilerun run 1\n# level fire\n# image " + image_key(game / "data/levels/fire.png") +
                        "\n# time 1925\n7 release 6\n8 press 6\n22 press 13\n# end\n");
    run_result verify = run_game(game, "", {"--verify", old.string(), "fire"});
    EXPECT_EQ(verify.status, 0) << verify.out;
    EXPECT_EQ(verify.out, "1 fire: verified 00:01.925\n");
    ASSERT_EQ(verify.trace.size(), 77u);
    EXPECT_EQ(verify.trace[6].x, 1) << "standing until frame 8";
    EXPECT_EQ(verify.trace[7].x, 5);
    run_result watch = run_game(game, "85 press 13\n", {"--play", old.string(), "fire"});
    EXPECT_EQ(watch.status, 0) << watch.out;
    expect_same_frames(watch.trace, verify.trace);
}

// A faster time that cannot be written to the best-time file keeps the old run: runs follow saved records only.
TEST(Runs, ARecordNotSavedKeepsTheOldRun)
{
    played_game played = play_both();
    std::string run_a = read_text(played.game / RUNS / "a.run");
    fs::remove(played.game / "data/user/hiscore");
    fs::create_directories(played.game / "data/user/hiscore/x"); // the best-time file cannot be written
    run_result run = run_game(played.game, "2 press 6\n200 quit\n", {"1"});
    EXPECT_EQ(level_frames(run.trace, 0).back().result, 1);
    EXPECT_LT(level_frames(run.trace, 0).back().time, played.frames_a.back().time) << "a better time";
    EXPECT_NE(run.out.find("Records cannot be saved"), std::string::npos) << run.out;
    EXPECT_EQ(read_text(played.game / RUNS / "a.run"), run_a);
}

TEST(Runs, AFailedRunSaveIsToldOnceAndPlayGoesOn)
{
    fs::path game = scratch_game();
    write_level(game, "a", {"...", "...", "###"}); // no pickup: finished in every first frame
    write_list(game, {"a", "a"});
    write_text(game / RUNS, "not a folder");
    run_result run = run_game(game, "3 quit\n", {"1"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.trace.size(), 3u);
    std::string message = "Runs cannot be saved in data/user/runs/";
    size_t first = run.out.find(message);
    EXPECT_NE(first, std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(message, first + 1), std::string::npos) << "told once";
    EXPECT_EQ(read_text(game / "data/user/hiscore"), record_line(25) + record_line(25));
}

} // namespace
