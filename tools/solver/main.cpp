// main.cpp -- the solver's command line: load a level as the game does, search, write the replay
#include "solver.h"
#include "level.h"
#include "play.h"
#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

static const char USAGE[] =
    "usage: solver GAME_DIR LEVEL OUT_SCRIPT [options]\n"
    "  Searches per-frame button inputs that complete level LEVEL (one-based, as on the game's\n"
    "  command line) of the game in GAME_DIR, and writes them as an input script.\n"
    "  --expect FILE  also write the expected end: \"frames N\" and \"time MS\"\n"
    "  --seconds N    give up after N seconds of searching (default 120)\n"
    "  --states N     give up after N million states (default 8)\n"
    "  --weight W     search order: frames + W per pickup left; 0 finds the fewest frames.\n"
    "                 Without it a breadth-first search runs first, then a pickup-greedy one.\n";

[[noreturn]] static void usage()
{
    fputs(USAGE, stderr);
    exit(2);
}

// Plays the attempt's set-up as the game does, in a scratch copy holding only this level, so
// that the records start_attempt reads and creates never touch the game's own data/user.
static void start_level(const char *game_dir, int number)
{
    if (chdir(game_dir) != 0) {
        printf("%s: cannot enter the game directory\n", game_dir);
        exit(2);
    }
    data.level = number - 1;
    load_level();
    SDL_FreeSurface(data.map);
    data.map = nullptr;
    fs::path scratch = fs::temp_directory_path() / ("tilerun-solver-" + std::to_string(getpid()));
    fs::remove_all(scratch);
    fs::create_directories(scratch / "data/levels");
    fs::create_directories(scratch / "data/user");
    for (const char *ext : {".png", ".bmp"}) {
        fs::path image = fs::path("data/levels") / (std::string(data.levelname) + ext);
        if (fs::exists(image))
            fs::copy_file(image, scratch / image);
    }
    std::ofstream(scratch / "data/levels/level-list") << data.levelname << "\n";
    if (chdir(scratch.c_str()) != 0)
        exit(2);
    data.level = 0;
    start_attempt();
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(scratch);
}

static void write_script(const char *path, snapshot s, const std::vector<int> &actions)
{
    FILE *out = fopen(path, "w");
    if (!out) {
        printf("%s: cannot write\n", path);
        exit(2);
    }
    frame_outcome outcome = FRAME_PLAYING;
    int frame = 0;
    for (int action : actions) {
        frame++;
        for (const std::string &event : action_events(s, action))
            fprintf(out, "%d %s\n", frame, event.c_str());
        outcome = play_solver_frame(s, action, &s);
    }
    fprintf(out, "%d quit\n", frame); // leaving in the completing frame still counts the completion
    fclose(out);
    if (outcome != FRAME_COMPLETED) {
        printf("replaying the solution did not complete the level\n");
        exit(3);
    }
    printf("end: x %d y %d vx %d vy %d jumping %d power %d power_time %d\n", data.x, data.y, data.vx, data.vy,
           data.jumping, data.power, data.power_time);
}

int main(int argc, char **argv)
{
    if (argc < 4)
        usage();
    const char *game_dir = argv[1], *out_path = argv[3], *expect_path = nullptr;
    int number = atoi(argv[2]);
    search_limits limits{120, 8000000, 0};
    bool weighted = false;
    for (int i = 4; i < argc; i++) {
        if (i + 1 >= argc)
            usage();
        if (!strcmp(argv[i], "--expect"))
            expect_path = argv[++i];
        else if (!strcmp(argv[i], "--seconds"))
            limits.seconds = atof(argv[++i]);
        else if (!strcmp(argv[i], "--states"))
            limits.states = (size_t)(atof(argv[++i]) * 1e6);
        else if (!strcmp(argv[i], "--weight"))
            limits.weight = (unsigned)atoi(argv[++i]), weighted = true;
        else
            usage();
    }
    if (number < 1)
        usage();
    fs::path out_abs = fs::absolute(out_path);
    fs::path expect_abs = expect_path ? fs::absolute(expect_path) : fs::path();

    SDL_Init(0);
    start_level(game_dir, number);
    printf("level %d \"%s\": %dx%d tiles of %dx%d pixels\n", number, data.levelname, data.map_w, data.map_h,
           data.tile_w, data.tile_h);
    snapshot root = first_snapshot();

    // A first pass by time alone gives the fastest route when the level is small enough;
    // otherwise the pickup-greedy pass still proves the level can be finished.
    enum { GREEDY_WEIGHT = 2000 };
    search_result result;
    if (weighted) {
        result = search_level(root, limits);
    } else {
        search_limits first = {limits.seconds / 2, limits.states / 2, 0};
        result = search_level(root, first);
        if (!result.found && !result.exhausted) {
            printf("breadth-first pass gave up after %zu states; searching pickup first\n", result.states);
            result = search_level(root, {limits.seconds / 2, limits.states, GREEDY_WEIGHT});
        }
    }
    if (!result.found) {
        if (result.exhausted)
            printf("no solution found: all %zu reachable states searched\n", result.states);
        else
            printf("no solution found within the limits (%zu states)\n", result.states);
        return 1;
    }

    int frames = (int)result.actions.size(), ms = frames * FRAME_GAME_MS;
    write_script(out_abs.c_str(), root, result.actions);
    printf("solved: frames %d time %d (%02d:%02d.%03d), %zu states, %zu maps\n", frames, ms, ms / 60000,
           ms / 1000 % 60, ms % 1000, result.states, maps_interned());
    if (expect_path) {
        FILE *out = fopen(expect_abs.c_str(), "w");
        if (!out) {
            printf("%s: cannot write\n", expect_path);
            return 2;
        }
        fprintf(out, "frames %d\ntime %d\n", frames, ms);
        fclose(out);
    }
    return 0;
}
