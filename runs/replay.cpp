// replay.cpp -- saved runs played again through the game's own frame: verified, watched, shared
#include "run.h"
#include "records.h"
#include "play.h"
#include "level.h"
#include "pack.h"
#include "shell.h"
#include "input.h"
#include "numbers.h"
#include "names.h"
#include "imagefile.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <sys/stat.h>

namespace {

enum { END_WAIT_MS = 70, GREY = 190, PLAY_FONT = 12 };

// Plays the run on the level that `data` holds, freshly set up: each frame's events reach the
// controls right before it, as the ghost's do. Drawn, the frames are play's own, at play's pace;
// unseen, only their logic. Stops when the attempt ends, when the run's claimed frames are over,
// or when a watcher presses a button. True when it completed.
bool replay(const run_record &run, bool drawn)
{
    if (drawn)
        start_frame_clock();
    bool over = false;
    size_t next = 0;
    for (int frame = 1; !over && frame <= run.time / FRAME_GAME_MS && !watch_interrupted() && !quit_signal();
         frame++) {
        apply_run_events(run, frame, &next);
        if (drawn)
            play_frame(&over);
        else
            play_frame_unseen(&over);
    }
    return over && data.result == 1;
}

// Watches the run on the level `data` holds at normal speed; when it has played to its end, its
// time stays on the screen until a button. 2 when the player asked to quit, else 1.
int watch(const run_record &run)
{
    set_watching(true);
    bool completed = replay(run, true);
    if (!watch_interrupted()) {
        std::string text = completed ? "Run: " + clock_text(timer_ms()) : "Run over";
        BlitTextOutlined(110, 100, text.c_str(), GREY, GREY, GREY);
        FlipScreen();
        while (!watch_interrupted()) {
            handle_inputs();
            wait_ms(END_WAIT_MS);
        }
    }
    int how = watch_interrupted();
    set_watching(false);
    return how;
}

// The names of the level list, read as the game reads them; a bad line ends the program as it
// ends the game.
std::vector<std::string> level_names()
{
    std::vector<std::string> names;
    int count = check_level_list(), level = data.level;
    for (data.level = 0; data.level < count; data.level++) {
        load_level_name();
        names.push_back(data.levelname);
    }
    data.level = level;
    return names;
}

// A level given as its one-based number (as `tilerun N` takes it) or by its name: its index, or -1.
int find_level(const std::vector<std::string> &names, const char *arg)
{
    int number = whole_number(arg);
    if (number >= 0)
        return number >= 1 && number <= (int)names.size() ? number - 1 : -1;
    for (size_t i = 0; i < names.size(); i++)
        if (names[i] == arg)
            return (int)i;
    return -1;
}

// Loads level `level` for a replay, as an attempt starts, without touching the records.
void set_up_level(int level)
{
    data.map = NULL;
    data.level = level;
    reset_attempt();
    load_level();
}

// "the built-in levels" or "pack NAME", for the lines that tell a run's set from the one in play.
std::string set_name(const std::string &name)
{
    return name.empty() ? "the built-in levels" : "pack " + name;
}

// What a run file's problem is, for the verifier's line; NULL when it was read.
const char *read_problem(run_status status)
{
    switch (status) {
    case RUN_MISSING: return "no run";
    case RUN_TRUNCATED: return "the run file is truncated";
    case RUN_BROKEN: return "the run file is broken";
    default: return NULL;
    }
}

// Plays the run unseen on the level `data` holds: empty when it completes in the time it claims,
// else why not.
std::string completion_problem(const run_record &run)
{
    if (!replay(run, false))
        return "the run does not complete";
    if (timer_ms() != run.time)
        return "the run completes in " + clock_text(timer_ms()) + ", not in the " + clock_text(run.time) + " it claims";
    return "";
}

} // namespace

// Checks one run against level `level` and prints its line. best is the best time stored for the
// level, -1 for none, or -2 when no best-time file takes part (a single run file being checked).
// Interrupted by a signal, it prints nothing: the verdict was not reached.
bool verify_run(int level, const std::string &name, const std::string &path, int best)
{
    run_record run;
    std::string why;
    run_status status = read_run(path.c_str(), &run, &why);
    std::string line;
    bool ok = false;
    if (status == RUN_MISSING && best == -1) {
        line = "no best time, no run";
        ok = true;
    } else if (status != RUN_READ) {
        line = read_problem(status);
        if (status != RUN_MISSING)
            line += " (" + why + ")";
    } else {
        set_up_level(level);
        if (run.pack != pack) {
            line = "the run is of a level of " + set_name(run.pack) + ", not of " + set_name(pack);
        } else if (run.image != data.image_sum) {
            line = run.level == name ? "the level image changed since the run"
                                     : "the run is of another level image (" + run.level + ")";
        } else if (!(line = completion_problem(run)).empty()) {
            // the run itself does not hold
        } else if (best == -1) {
            line = "a run of " + clock_text(run.time) + " but no best time";
        } else if (best >= 0 && best != run.time) {
            line = "the run completes in " + clock_text(run.time) + ", the best time says " + clock_text(best);
        } else {
            line = "verified " + clock_text(run.time);
            ok = true;
        }
        SDL_FreeSurface(data.map);
        data.map = NULL;
    }
    if (quit_signal())
        return false;
    printf("%d %s: %s\n", level + 1, printable_text(name).c_str(), printable_text(line).c_str());
    return ok;
}

namespace {

// Lines of the best-time file beyond the level list that hold a time: best times of no level.
// Lines are split where the game splits them, at LF only, however long.
bool no_stray_records(FILE *file, size_t levels)
{
    bool ok = true;
    std::string line;
    size_t number = 0;
    for (int c = fgetc(file); c != EOF; c = fgetc(file)) {
        if (c != '\n') {
            line += (char)c;
            continue;
        }
        number++;
        // -1 is no record; a number beyond int is a time, on every machine (atoi would wrap
        // 4294967295 to -1 where long is 64 bits wide, and clamp it where it is 32).
        int value;
        bool no_record = read_int(line.c_str(), &value) == NUMBER_OK && value == -1;
        if (number > levels && !no_record && line.find_first_not_of(' ') != std::string::npos) {
            printf("line %zu of the best-time file: a best time of no level in the list\n", number);
            ok = false;
        }
        line.clear();
    }
    return ok;
}

// The best-time file open for reading, NULL when there is none; one that is there but cannot be
// read is told and ends the check with status 1, rather than read as holding no best times.
FILE *open_hiscore(bool *unreadable)
{
    *unreadable = false;
    std::string path = user_file("hiscore");
    FILE *file = fopen(path.c_str(), "r");
    struct stat info;
    if (!file && errno == ENOENT)
        return NULL;
    if (file && fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode))
        return file;
    if (file)
        fclose(file);
    printf("%s: the best-time file cannot be read\n", path.c_str());
    *unreadable = true;
    return NULL;
}

// What checking runs needs of the game: no window, font, sound or video mode, only the level
// images, which are read in their own pixel format.
void start_unseen()
{
    input_setup();
    if (SDL_Init(0) == -1) {
        printf("Cannot start SDL: %s\n", SDL_GetError());
        exit(1);
    }
    set_load_diagnostics(false);
}

} // namespace

const char *watch_saved_run(int level)
{
    game_data shown = data;
    set_up_level(level);
    run_record run;
    std::string why;
    run_status status = read_run(board_run_path(data.levelname).c_str(), &run, &why);
    if (status != RUN_READ || run.image != data.image_sum)
        status = read_run(run_path(data.levelname).c_str(), &run, &why);
    const char *problem = status == RUN_MISSING ? "No run saved"
                          : status != RUN_READ  ? "Run file damaged"
                          : run.pack != pack ? "Run of another level set"
                          : run.image != data.image_sum ? "Level changed since its run"
                                                        : NULL;
    int how = 0;
    if (!problem) {
        ghost_drop(); // the attempt it interrupted starts again afterwards, with its ghost
        how = watch(run);
    }
    SDL_FreeSurface(data.map);
    data = shown;
    if (how == 2)
        data.quit = 1;
    return problem;
}

std::string verify_image_run(const char *run_file, const char *image_file, run_record *run)
{
    std::string why;
    run_status status = read_run(run_file, run, &why);
    if (status != RUN_READ)
        return status == RUN_MISSING ? "no run" : std::string(read_problem(status)) + " (" + why + ")";
    if (!valid_level_name(run->level.c_str(), run->level.size()))
        return "the run's level name is not a level name";
    start_unseen();
    std::string line;
    if (SDL_Surface *image = load_level_image(image_file)) {
        data.map = NULL;
        reset_attempt();
        set_level_image(image);
        data.image_sum = loaded_image_checksum();
        snprintf(data.levelname, sizeof data.levelname, "%s", run->level.c_str());
        line = run->image != data.image_sum ? "the run is of another level image" : completion_problem(*run);
        SDL_FreeSurface(image);
        data.map = NULL;
    } else {
        line = "the level image cannot be read as a PNG or BMP level";
    }
    SDL_Quit();
    return line;
}

int verify_main(int argc, char **argv)
{
    if (argc != 2 && argc != 4) {
        printf("usage: tilerun --verify [FILE.run LEVEL] [--pack NAME]\n");
        return 2;
    }
    start_unseen();
    std::vector<std::string> names = level_names();
    bool ok = true;
    if (argc == 4) {
        int level = find_level(names, argv[3]);
        if (level < 0) {
            printf("%s: no such level in the level list\n", argv[3]);
            ok = false;
        } else {
            ok = verify_run(level, names[(size_t)level], argv[2], -2);
        }
    } else {
        bool unreadable;
        FILE *records = open_hiscore(&unreadable);
        ok = !unreadable;
        for (size_t i = 0; i < names.size() && !unreadable && !quit_signal(); i++) {
            data.level = (int)i;
            data.besttime = -1;
            if (records)
                load_hiscore();
            ok = verify_run((int)i, names[i], run_path(names[i]), data.besttime) && ok;
        }
        if (records && !quit_signal())
            ok = no_stray_records(records, names.size()) && ok;
        if (records)
            fclose(records);
    }
    SDL_Quit();
    if (quit_signal()) {
        printf("interrupted: the check did not finish\n");
        return VERIFY_INTERRUPTED;
    }
    return ok ? 0 : 1;
}

int play_run_main(int argc, char **argv)
{
    if (argc != 4) {
        printf("usage: tilerun --play FILE.run LEVEL [--pack NAME]\n");
        return 2;
    }
    input_setup();
    mkdir("data/user", 0755);
    if (init_all() == -1) {
        shutdown_nomenu();
        return START_FAILED;
    }
    loadvol();
    setvol();
    LoadFont(PLAY_FONT);
    std::vector<std::string> names = level_names();
    int level = find_level(names, argv[3]);
    run_record run;
    std::string why;
    run_status status = read_run(argv[2], &run, &why);
    int result = 1;
    if (level < 0) {
        printf("%s: no such level in the level list\n", argv[3]);
    } else if (status != RUN_READ) {
        printf("%s: %s%s\n", argv[2], status == RUN_MISSING ? "cannot be read" : read_problem(status),
               status == RUN_MISSING ? "" : (" (" + why + ")").c_str());
    } else {
        set_up_level(level);
        if (run.pack != pack) {
            printf("%s: the run is of a level of %s, not of %s\n", argv[2], set_name(run.pack).c_str(),
                   set_name(pack).c_str());
        } else if (run.image != data.image_sum) {
            printf("%s: the run was played on another image of level %s\n", argv[2],
                   printable_text(names[(size_t)level]).c_str());
        } else {
            watch(run);
            result = 0;
        }
        SDL_FreeSurface(data.map);
        data.map = NULL;
    }
    CloseFont();
    if (result != 0) {
        shutdown_nomenu();
        return result;
    }
    shutdown_all();
    return 0;
}
