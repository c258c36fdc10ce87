// main.cpp -- the solver's command line: load a level as the game does, search, write the replay
#include "solver.h"
#include "level.h"
#include "numbers.h"
#include "play.h"
#include "records.h"
#include <SDL.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

// Reads the command line, sets a level up through the game's own loading code, searches its states
// and prints what the search shows. main resolves the output paths before start_level moves the
// working directory, then hands the state from first_state to explore, which fills the graph that
// the route and the analysis are read from. If that search stops early without a win,
// explore_greedy has a second go and its route is reported as unproven. write_script replays the
// route to turn actions into events and checks that it completes the level. The exit code is 0
// with a route, 1 without one, 2 for bad arguments or file trouble and 3 when the replay fails.
static const char USAGE[] =
    "usage: solver GAME_DIR LEVEL OUT_SCRIPT [options]\n"
    "  Searches every reachable state of level LEVEL (one-based, as on the game's command line) of\n"
    "  the game in GAME_DIR breadth first, writes a fewest-frames route as an input script, and\n"
    "  reports the level's dead ends, recovery and leeway.\n"
    "  --expect FILE  also write the expected end: \"frames N\" and \"time MS\"\n"
    "  --seconds N    give up after N seconds of searching (default 300; as long again for a route when it stops)\n"
    "  --states N     give up after N million states (default 25)\n"
    "  --memory MB    give up before the search and its analysis take more than MB megabytes (default:\n"
    "                 what the machine has available, at most half of its memory)\n"
    "  --par-only     stop at the first completion: the fewest frames, without the other figures\n"
    "  --forgiving FILE  also write the most forgiving route found, which the leeway is measured on,\n"
    "                 as an input script\n";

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
    // The command line counts levels from one and data.level from zero, so level 3 becomes 2. main
    // has already refused numbers below 1, so this can't go negative.
    data.level = number - 1;
    load_level();
    // The surface is released and the pointer cleared together, so nothing later can reach the
    // freed image through data.map.
    SDL_FreeSurface(data.map);
    data.map = nullptr;
    // The process id keeps solvers running at the same time out of each other's directories; an id
    // can come round again, hence the removal of leftovers before the directories are created.
    fs::path scratch = fs::temp_directory_path() / ("tilerun-solver-" + std::to_string(getpid()));
    fs::remove_all(scratch);
    fs::create_directories(scratch / "data/levels");
    fs::create_directories(scratch / "data/user");
    // The image paths are relative to the game directory, so the copying has to happen before the
    // chdir into the scratch copy. The same relative path is used on both sides, which keeps the
    // game's layout.
    for (const char *ext : {".png", ".bmp"}) {
        fs::path image = fs::path("data/levels") / (std::string(data.levelname) + ext);
        if (fs::exists(image))
            fs::copy_file(image, scratch / image);
    }
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // list before start_attempt runs.
    std::ofstream(scratch / "data/levels/level-list") << data.levelname << "\n";
    if (chdir(scratch.c_str()) != 0)
        exit(2);
    // The scratch list has a single entry, so the index is 0 whichever level was asked for.
    data.level = 0;
    start_attempt();
    // Step out of the scratch directory before deleting it. The process stays in the temporary
    // directory from here on, so a relative path would no longer mean what the user typed.
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(scratch);
}

static void write_script(const char *path, state s, const std::vector<int> &actions)
{
    FILE *out = fopen(path, "w");
    if (!out) {
        printf("%s: cannot write\n", path);
        exit(2);
    }
    frame_outcome outcome = FRAME_PLAYING;
    int frame = 0;
    for (int action : actions) {
        // Frames count from 1: the first action's events are written as frame 1.
        frame++;
        for (const std::string &event : action_events(s, action))
            fprintf(out, "%d %s\n", frame, event.c_str());
        // The events above are taken from the state before the frame, so s may only advance after
        // they are written.
        outcome = play_solver_frame(s, action, &s);
    }
    fprintf(out, "%d quit\n", frame); // leaving in the completing frame still counts the completion
    fclose(out);
    // Just the last frame's outcome is kept, so the completion has to come on the route's last
    // action; an empty route still holds FRAME_PLAYING and fails here too.
    if (outcome != FRAME_COMPLETED) {
        printf("replaying the solution did not complete the level\n");
        exit(3);
    }
    printf("end: x %d y %d vx %d vy %d jumping %d power %d power_time %d\n", data.x, data.y, data.vx, data.vy,
           data.jumping, data.power, data.power_time);
}

static std::string action_name(int action)
{
    // The direction bits index this table. Entry 0 is empty, so a jump with direction 1 reads
    // "left+jump" and a jump with direction 0 plain "jump".
    static const char *const directions[] = {"", "left", "right", "release"};
    std::string name = directions[action & DIR_MASK];
    if (action & ACT_JUMP)
        name += name.empty() ? "jump" : "+jump";
    return name;
}

static std::string tile_of(const state &s)
{
    // Integer division turns pixels into zero-based tiles: with tiles 32 pixels wide, x 70 is
    // column 2.
    place p = place_of(s);
    char text[64];
    snprintf(text, sizeof text, "(%d, %d)%s", p.x / data.tile_w, p.y / data.tile_h, p.flipped ? " turned" : "");
    return text;
}

// Dead ends and recovery: both need every reachable state.
static void report_analysis(const state_graph &g, const level_analysis &analysis)
{
    const std::vector<uint32_t> &dead_ends = analysis.dead_ends;
    if (dead_ends.empty()) {
        printf("dead ends: none\n");
    } else {
        // Where a stuck player stands: the tiles, each once, a few of them.
        std::vector<std::string> tiles;
        for (uint32_t index : dead_ends) {
            state s{g.player[index], g.map[index]};
            std::string tile = tile_of(s);
            // States that aren't standing add no tile but still count in the total printed below.
            if (place_of(s).standing && std::find(tiles.begin(), tiles.end(), tile) == tiles.end())
                tiles.push_back(tile);
        }
        printf("dead ends: %zu states; standing on tiles", dead_ends.size());
        // With 11 distinct tiles, the first 8 are printed and " ..." stands for the rest.
        for (size_t i = 0; i < tiles.size() && i < 8; i++)
            printf(" %s", tiles[i].c_str());
        printf("%s\n", tiles.size() > 8 ? " ..." : "");
    }
    // Negative frames mean no winning route and a negative action means no press to name, so
    // tight_state is used as an index only after both are ruled out. The "+" marks a figure that
    // reached LEEWAY_CAP, where counting ends.
    const recovery_result &recovery = analysis.recovery;
    if (recovery.frames < 0)
        printf("recovery: none (no winning route)\n");
    else if (recovery.tight_action < 0)
        printf("recovery: %d%s frames (no press needed)\n", recovery.frames, recovery.frames == LEEWAY_CAP ? "+" : "");
    else
        printf("recovery: %d%s frames (tightest: %s at %s)\n", recovery.frames,
               recovery.frames == LEEWAY_CAP ? "+" : "", action_name(recovery.tight_action).c_str(),
               tile_of({g.player[recovery.tight_state], g.map[recovery.tight_state]}).c_str());
}

// The leeway a player can check: the route found, its tightest event and how far it moves.
static void report_forgiving(const forgiving_route &easy, const fs::path &path)
{
    // Zero frames marks the absence of a route; no file is written then, even with --forgiving.
    if (easy.frames == 0) {
        printf("leeway: none (no route a player can make was found)\n");
        return;
    }
    std::string tight = "no event";
    // A route without events has a negative index here, which must not reach the array.
    if (easy.tightest >= 0) {
        const route_event &e = easy.events[(size_t)easy.tightest];
        tight = std::to_string(e.step) + (e.press ? " press " : " release ") + std::to_string(e.button);
    }
    printf("leeway: %d%s frames (tightest: %s; %zu events, %d frames)\n", easy.leeway,
           easy.leeway == LEEWAY_CAP ? "+" : "", tight.c_str(), easy.events.size(), easy.frames);
    // The path is empty when --forgiving was not given.
    if (path.empty())
        return;
    FILE *out = fopen(path.c_str(), "w");
    if (!out) {
        printf("%s: cannot write\n", path.c_str());
        exit(2);
    }
    fprintf(out, "# leeway %d: %s\n", easy.leeway, tight.c_str());
    for (const route_event &e : easy.events)
        fprintf(out, "%d %s %d\n", e.step, e.press ? "press" : "release", e.button);
    fprintf(out, "%d quit\n", easy.frames);
    fclose(out);
}

int main(int argc, char **argv)
{
    if (argc < 4)
        usage();
    const char *game_dir = argv[1], *out_path = argv[3], *expect_path = nullptr;
    int number;
    if (read_int(argv[2], &number) != NUMBER_OK)
        usage();
    search_limits limits{300, 25000000, true};
    // Set before the options are read, so that --memory replaces it.
    limits.bytes = search_memory();
    const char *forgiving_path = nullptr;
    for (int i = 4; i < argc; i++) {
        if (!strcmp(argv[i], "--par-only")) {
            limits.whole_graph = false;
            continue;
        }
        // Every option other than --par-only takes a value, so one in last place is refused.
        // Fractions are accepted: "--states 2.5" gives 2,500,000 states, and "--memory 512" gives
        // 536,870,912 bytes.
        if (i + 1 >= argc)
            usage();
        if (!strcmp(argv[i], "--expect"))
            expect_path = argv[++i];
        else if (!strcmp(argv[i], "--forgiving"))
            forgiving_path = argv[++i];
        else if (!strcmp(argv[i], "--seconds"))
            limits.seconds = atof(argv[++i]);
        else if (!strcmp(argv[i], "--states"))
            limits.states = (size_t)(atof(argv[++i]) * 1e6);
        else if (!strcmp(argv[i], "--memory"))
            limits.bytes = (size_t)(atof(argv[++i]) * (1 << 20));
        else
            usage();
    }
    if (number < 1)
        usage();
    // These must be made absolute while the user's working directory is still current, as
    // start_level changes it.
    fs::path out_abs = fs::absolute(out_path);
    fs::path expect_abs = expect_path ? fs::absolute(expect_path) : fs::path();
    fs::path forgiving_abs = forgiving_path ? fs::absolute(forgiving_path) : fs::path();

    SDL_Init(0);
    start_level(game_dir, number);
    printf("level %d \"%s\": %dx%d tiles of %dx%d pixels\n", number, data.levelname, data.map_w, data.map_h,
           data.tile_w, data.tile_h);
    state root = first_state();
    state_graph g;
    explore(g, root, limits);
    // The buffer has to live in this scope because the printf below may pick a pointer to it.
    char memory_stop[64];
    snprintf(memory_stop, sizeof memory_stop, "stopped at the memory budget of %zu MB", limits.bytes >> 20);
    printf("searched: %zu states (%s), %zu maps, %.2f s, %.0f states/s, %.1f MB\n", g.expanded,
           g.complete                           ? "all reachable"
           : g.out_of_memory                    ? memory_stop
           : limits.whole_graph || g.first_win < 0 ? "stopped at a limit"
                                                : "up to the first completion",
           maps_interned(), g.seconds, g.expanded / std::max(g.seconds, 1e-9), g.bytes / 1e6);
    // Taken before the greedy search, which can set first_win in the same graph: a win found there
    // must not be called optimal.
    bool proven = g.first_win >= 0;
    // Only a complete search without a win shows that the level can't be finished; a search cut
    // short goes on to the second attempt instead.
    if (!proven && g.complete) {
        printf("no solution: the level cannot be finished (all %zu reachable states searched)\n", g.expanded);
        return 1;
    }
    if (!proven) {
        enum { GREEDY_WEIGHT = 2000 };
        explore_greedy(g, root, limits, GREEDY_WEIGHT);
        printf("searched pickups first: %zu states, %.2f s, %.1f MB\n", g.expanded, g.seconds, g.bytes / 1e6);
        if (g.first_win < 0) {
            printf("no solution found within the limits (%zu states)\n", g.expanded);
            return 1;
        }
    }
    std::vector<int> route = fastest_route(g);
    int frames = (int)route.size(), ms = frames * FRAME_GAME_MS;
    // Breadth first, the first completion is the fewest frames even when the search stops there.
    printf("%s: frames %d time %d (%s)\n", proven ? "optimal" : "route, not proven the fastest", frames, ms,
           clock_text(ms).c_str());
    // With --par-only, neither this block nor the next runs, so these figures are left out rather
    // than called undecided.
    if (limits.whole_graph && !g.complete) {
        printf("dead ends: undecided (the search stopped before every state was seen)\n");
        printf("recovery: undecided\n");
        printf("leeway: undecided\n");
    }
    if (limits.whole_graph && g.complete) {
        level_analysis analysis = analyse_level(g);
        report_analysis(g, analysis);
        report_forgiving(level_leeway(g, root, analysis), forgiving_abs);
    }
    // This exits if the replay fails, so the expected end is written only for a route that has
    // completed the level in replay.
    write_script(out_abs.c_str(), root, route);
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
