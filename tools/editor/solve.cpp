// solve.cpp -- is the level being edited solvable? the solver's search on the tiles as they stand
#include "editor.h"
#include "kinds.h"
#include "level.h"
#include "levelfile.h"
#include "numbers.h"
#include "pack.h"
#include "play.h"
#include "records.h"
#include "shell.h"
#include "solver.h"
#include <algorithm>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

// The whole graph is searched, as the solver does, so that dead ends, recovery and leeway are the
// figures the solver reports for the level. The time is what the largest shipped levels need on a two-core
// machine (19 million states, about 15 s); the memory is bounded, so that a small machine stops the
// search, and says how far it got, rather than the system stopping the editor. When the search finds no
// completion in time, a last second looks for any route pickup first, as the solver does. This runs in a
// process of its own (checking.cpp), with its own copy of `data` to play frames in, while the editing goes on.
constexpr double SOLVE_SECONDS = 30, ROUTE_SECONDS = 1;
enum { MOST_STATES = 25000000, GREEDY_WEIGHT = 2000 };

// TILERUN_CHECK_MEMORY megabytes where it is set (to try the check as a small machine runs it),
// otherwise what the machine has available.
static size_t check_memory()
{
    const char *given = getenv("TILERUN_CHECK_MEMORY");
    int megabytes;
    if (given && read_int(given, &megabytes) == NUMBER_OK && megabytes > 0)
        return (size_t)megabytes << 20;
    return search_memory();
}

// Sets up the attempt exactly as play does, from the tiles as they would be saved, in a scratch
// game folder so that the records start_attempt reads never touch the game's own.
static bool start_scratch_attempt(const check_job &job)
{
    fs::path home = fs::current_path();
    fs::path scratch = fs::temp_directory_path() / ("tilerun-editor-" + std::to_string(getpid()));
    std::error_code failed;
    fs::remove_all(scratch, failed);
    fs::create_directories(scratch / "data/levels", failed);
    fs::create_directories(scratch / "data/user", failed);
    std::string image = (scratch / "data/levels" / job.name).string() + ".png", error;
    bool started = !failed && write_level_png(image.c_str(), job.tiles.data(), job.w, job.h, error);
    std::ofstream(scratch / "data/levels/level-list") << job.name << "\n";
    if (started && chdir(scratch.c_str()) == 0) {
        data.level = 0;
        data.maxlevel = 0;
        std::string set = pack; // the scratch folder holds the level as the built-in levels would
        pack.clear();
        start_attempt();
        pack = set;
        started = chdir(home.c_str()) == 0;
    } else {
        started = false;
    }
    fs::remove_all(scratch, failed);
    return started;
}

// The state to show for the dead ends: one where the player stands, as the solver names them;
// its tile in the level's own rows, as the editor shows it, and whether the world is turned there.
static void place_dead_end(const state_graph &g, const std::vector<uint32_t> &dead_ends)
{
    uint32_t shown = dead_ends[0];
    for (uint32_t index : dead_ends) {
        if (place_of({g.player[index], g.map[index]}).standing) {
            shown = index;
            break;
        }
    }
    place p = place_of({g.player[shown], g.map[shown]});
    edit.dead_end = {std::clamp(p.x / data.tile_w, 0, data.map_w - 1), std::clamp(p.y / data.tile_h, 0, data.map_h - 1),
                     p.flipped};
    if (p.flipped)
        edit.dead_end.row = data.map_h - 1 - edit.dead_end.row;
}

static FILE *progress_out;                 // the pipe to the editor, in the check's own process
static volatile sig_atomic_t job_under_way; // the number of the job being checked, 0 between jobs
static volatile sig_atomic_t stop_for;      // the job whose stop was asked last: it answers with what is known

// Where the player is in each frame of the route, for the editor to play it back over the level, and
// the pickups in the order the route takes them, each with the frame that takes it.
static void send_route(FILE *out, const state &root, const std::vector<int> &route)
{
    std::vector<tile_place> pickups = pickup_places();
    std::vector<bool> had(pickups.size(), false);
    state s = root, next;
    for (size_t frame = 0; frame < route.size(); frame++) {
        play_solver_frame(s, route[frame], &next);
        place p = place_of(next);
        fprintf(out, "%d route %d %d %d\n", (int)job_under_way, p.x, p.flipped ? data.map_h * data.tile_h - p.y - data.tile_h : p.y,
                (int)p.flipped);
        std::vector<bool> taken = pickups_taken(next.map);
        for (size_t i = 0; i < pickups.size(); i++)
            if (taken[i] && !had[i])
                fprintf(out, "%d taken %zu %d %d\n", (int)job_under_way, frame, pickups[i].col, pickups[i].row);
        had = taken;
        s = next;
    }
}


// The stop of a job carries its number: a stop meant for a job already answered never stops the next,
// and one that comes before its job has begun stops it as it begins.
static void stop_on_signal(int, siginfo_t *info, void *)
{
    stop_for = info->si_value.sival_int;
}

static bool stop_asked()
{
    return stop_for == job_under_way;
}

void catch_check_stops()
{
    struct sigaction action {};
    action.sa_sigaction = stop_on_signal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(CHECK_STOP_SIGNAL, &action, NULL);
}

static bool going_on(const char *text)
{
    fprintf(progress_out, "%d progress %s\n", (int)job_under_way, text);
    fflush(progress_out);
    return !stop_asked();
}

static bool searching(size_t states, double seconds)
{
    char text[64];
    snprintf(text, sizeof text, "%.1f M states, %.0f s", states / 1e6, seconds);
    return going_on(text);
}

static bool measuring(int tried, int of)
{
    char text[64];
    snprintf(text, sizeof text, "leeway %d%%", tried * 100 / std::max(of, 1));
    return going_on(text);
}

// The answer, as one line, after the lines that move the cursor and give the route.
static void answer(FILE *out, const char *format, ...) __attribute__((format(printf, 2, 3)));
static void answer(FILE *out, const char *format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    fprintf(out, "%d answer %s\n", (int)job_under_way, text);
}

static void check_tiles(FILE *out, const check_job &job)
{
    if (std::find(job.tiles.begin(), job.tiles.end(), (unsigned char)KIND_PICKUP) == job.tiles.end()) {
        answer(out, "no pickups: play finishes it in its first frame");
        return;
    }
    if (!start_scratch_attempt(job)) {
        answer(out, "Cannot check: no scratch folder for the solver");
        return;
    }
    state root = first_state();
    state_graph g;
    search_limits limits{SOLVE_SECONDS, MOST_STATES, true};
    limits.bytes = check_memory();
    limits.going_on = searching;
    explore(g, root, limits);
    printf("check: %zu states (%s), %.2f s, %.0f states/s, %d threads\n", g.expanded,
           g.complete ? "all reachable" : g.out_of_memory ? "stopped at the memory budget" : "stopped at a limit",
           g.seconds, g.expanded / std::max(g.seconds, 1e-9), g.threads);
    // How far a search the memory stopped got, for the message.
    char budget[96] = "";
    if (g.out_of_memory)
        snprintf(budget, sizeof budget, "memory budget of %zu MB reached after %.1f M states", limits.bytes >> 20,
                 g.expanded / 1e6);
    bool stopped = stop_asked();
    bool proven = g.first_win >= 0;
    level_analysis analysis; // dead ends, recovery and leeway: only shown for a level that can be finished
    forgiving_route easy;
    bool analysed = g.complete && proven;
    if (analysed) {
        analysis = analyse_level(g);
        easy = level_leeway(g, root, analysis, measuring);
        stopped = stop_asked();
    }
    const std::vector<uint32_t> &dead_ends = analysis.dead_ends;
    const recovery_result &recovery = analysis.recovery;
    if (!proven && !g.complete && !stopped) {
        search_limits greedy{ROUTE_SECONDS, MOST_STATES, false};
        greedy.bytes = limits.bytes;
        explore_greedy(g, root, greedy, GREEDY_WEIGHT);
    }
    if (!dead_ends.empty())
        place_dead_end(g, dead_ends);
    std::vector<tile_place> unreached;
    if (g.complete && g.first_win < 0)
        unreached = untaken_pickups(g);
    std::vector<int> route = analysed ? analysis.fastest : fastest_route(g);
    if (g.first_win >= 0)
        send_route(out, root, route);
    if (g.first_win < 0) {
        if (g.complete && !unreached.empty()) {
            // The cursor goes to the pickup, so the maker sees which one play never gets to.
            fprintf(out, "%d cursor %d %d\n", (int)job_under_way, unreached[0].col, unreached[0].row);
            answer(out, "no solution: the pickup at %d,%d cannot be reached", unreached[0].col, unreached[0].row);
        } else if (g.complete)
            answer(out, "no solution: each pickup can be reached, but not all of them in one attempt");
        else if (stopped)
            answer(out, "check stopped after %.0f s", g.seconds);
        else if (*budget)
            answer(out, "could not decide: %s, no route found", budget);
        else
            answer(out, "could not decide in %g s", SOLVE_SECONDS + ROUTE_SECONDS);
    } else {
        int ms = (int)route.size() * FRAME_GAME_MS;
        char fastest[40];
        snprintf(fastest, sizeof fastest, "%s %s", proven ? "fastest" : "solvable in", clock_text(ms).c_str());
        if (!proven)
            answer(out, "%s; the rest undecided%s%s", fastest, *budget ? ": " : "", budget);
        else if (!g.complete)
            answer(out, "%s; leeway, recovery and dead ends undecided%s%s", fastest,
                   stopped ? ": check stopped" : *budget ? ": " : " in time", budget);
        else {
            char figures[64];
            if (easy.frames > 0)
                snprintf(figures, sizeof figures, "leeway %d%s, recovery %d%s", easy.leeway,
                         easy.leeway == LEEWAY_CAP ? "+" : "", recovery.frames, recovery.frames == LEEWAY_CAP ? "+" : "");
            else
                snprintf(figures, sizeof figures, "leeway undecided%s, recovery %d%s", stopped ? " (check stopped)" : "",
                         recovery.frames, recovery.frames == LEEWAY_CAP ? "+" : "");
            if (dead_ends.empty()) {
                answer(out, "%s, %s, no dead ends", fastest, figures);
            } else {
                // The cursor goes to the dead end, so the maker sees it on the level.
                fprintf(out, "%d cursor %d %d\n", (int)job_under_way, edit.dead_end.col, edit.dead_end.row);
                answer(out, "%s, %s, dead end at %d,%d%s", fastest, figures, edit.dead_end.col, edit.dead_end.row,
                       edit.dead_end.turned ? " turned" : "");
            }
        }
    }
    end_solver_frames();
    SDL_FreeSurface(data.map); // the next job loads its own
    data.map = NULL;
}

void check_level(FILE *out, const check_job &job)
{
    progress_out = out;
    job_under_way = job.id;
    check_tiles(out, job);
    job_under_way = 0;
    fflush(stdout);
    fflush(out);
}
