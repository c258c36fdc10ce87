// solve.cpp -- is the level being edited solvable? the solver's search on the tiles as they stand
#include "editor.h"
#include "level.h"
#include "levelfile.h"
#include "numbers.h"
#include "pack.h"
#include "play.h"
#include "records.h"
#include "shell.h"
#include "solver.h"
#include <algorithm>
#include <cstdio>
#include "input.h"
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

// The whole graph is searched, as the solver does, so that dead ends, recovery and leeway are the
// figures the solver reports for the level. The time is what the largest shipped levels need on a two-core
// machine (19 million states, about 15 s; the message counts the seconds and any button stops it); the
// memory is bounded, so that a small machine stops the search, and says how far it got, rather than the
// system stopping the editor. When the search finds no completion in time, a last second looks for any
// route pickup first, as the solver does.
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
static bool start_scratch_attempt()
{
    std::vector<unsigned char> tiles = tiles_to_save();
    fs::path home = fs::current_path();
    fs::path scratch = fs::temp_directory_path() / ("tilerun-editor-" + std::to_string(getpid()));
    std::error_code failed;
    fs::remove_all(scratch, failed);
    fs::create_directories(scratch / "data/levels", failed);
    fs::create_directories(scratch / "data/user", failed);
    std::string image = (scratch / "data/levels" / data.levelname).string() + ".png", error;
    bool started = !failed && write_level_png(image.c_str(), tiles.data(), data.map_w, data.map_h, error);
    std::ofstream(scratch / "data/levels/level-list") << data.levelname << "\n";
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

// Where the player is in each frame of the route, for the editor to play it back over the level.
static std::vector<route_frame> route_frames(const state &root, const std::vector<int> &route)
{
    std::vector<route_frame> frames;
    state s = root, next;
    for (int action : route) {
        play_solver_frame(s, action, &next);
        place p = place_of(next);
        frames.push_back({p.x, p.flipped ? data.map_h * data.tile_h - p.y - data.tile_h : p.y, p.flipped});
        s = next;
    }
    return frames;
}

static game_data *being_edited; // the editor's record while the check's attempt is in `data`
static bool stopped;             // a button stopped the last check

// Shows how far the check is, with the editor's own record, and stops it at any button; a close
// of the window stops it too and is then handled as the editor handles one.
static bool going_on(const char *message)
{
    SDL_Event event;
    while (!stopped && poll_event(&event)) {
        stopped = event.type == SDL_QUIT || event.type == SDL_JOYBUTTONDOWN || event.type == SDL_MOUSEBUTTONDOWN ||
                  event.type == SDL_KEYDOWN;
        if (event.type == SDL_QUIT)
            SDL_PushEvent(&event);
    }
    game_data attempt = data;
    data = *being_edited;
    snprintf(edit.message, sizeof edit.message, "%s (any button stops)", message);
    edit.message_frames = MESSAGE_FRAMES;
    draw_editor();
    FlipScreen();
    data = attempt;
    return !stopped;
}

static bool searching(size_t states, double seconds)
{
    char text[64];
    snprintf(text, sizeof text, "Searching: %.1f M states, %.0f s", states / 1e6, seconds);
    return going_on(text);
}

static bool measuring(int tried, int of)
{
    char text[64];
    snprintf(text, sizeof text, "Measuring the leeway: %d%%", tried * 100 / std::max(of, 1));
    return going_on(text);
}

void check_solvable()
{
    if (!has_pickups()) {
        show_message("no pickups: play finishes it in its first frame");
        return;
    }
    edit.route.clear();
    show_message("Searching for a solution...");
    draw_editor();
    FlipScreen();
    game_data editing = data; // the attempt replaces the map and the level's fields; the editor's stay here
    being_edited = &editing;
    if (!start_scratch_attempt()) {
        data = editing;
        show_message("Cannot check: no scratch folder for the solver");
        return;
    }
    state root = first_state();
    state_graph g;
    search_limits limits{SOLVE_SECONDS, MOST_STATES, true};
    limits.bytes = check_memory();
    limits.going_on = searching;
    stopped = false;
    explore(g, root, limits);
    printf("check: %zu states (%s), %.2f s, %.0f states/s, %d threads\n", g.expanded,
           g.complete ? "all reachable" : g.out_of_memory ? "stopped at the memory budget" : "stopped at a limit",
           g.seconds, g.expanded / std::max(g.seconds, 1e-9), g.threads);
    // How far a search the memory stopped got, for the message.
    char budget[96] = "";
    if (g.out_of_memory)
        snprintf(budget, sizeof budget, "memory budget of %zu MB reached after %.1f M states", limits.bytes >> 20,
                 g.expanded / 1e6);
    bool proven = g.first_win >= 0;
    level_analysis analysis; // dead ends, recovery and leeway: only shown for a level that can be finished
    forgiving_route easy;
    if (g.complete && proven) {
        analysis = analyse_level(g);
        easy = level_leeway(g, root, analysis, measuring);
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
    std::vector<int> route = fastest_route(g);
    std::vector<route_frame> frames = route_frames(root, route);
    end_solver_frames();
    SDL_FreeSurface(data.map);
    data = editing;
    if (g.first_win < 0) {
        if (g.complete && !unreached.empty()) {
            // The cursor goes to the pickup, so the maker sees which one play never gets to.
            edit.col = unreached[0].col;
            edit.row = unreached[0].row;
            show_message("no solution: the pickup at %d,%d cannot be reached", edit.col, edit.row);
        } else if (g.complete)
            show_message("no solution: each pickup can be reached, but not all of them in one attempt");
        else if (stopped)
            show_message("check stopped after %.0f s", g.seconds);
        else if (*budget)
            show_message("could not decide: %s, no route found", budget);
        else
            show_message("could not decide in %g s", SOLVE_SECONDS + ROUTE_SECONDS);
        return;
    }
    edit.route = frames;
    edit.route_level = current_level();
    int ms = (int)route.size() * FRAME_GAME_MS;
    char fastest[40];
    snprintf(fastest, sizeof fastest, "%s %s", proven ? "fastest" : "solvable in", clock_text(ms).c_str());
    if (!proven)
        show_message("%s; the rest undecided%s%s", fastest, *budget ? ": " : "", budget);
    else if (!g.complete)
        show_message("%s; leeway, recovery and dead ends undecided%s%s", fastest,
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
            show_message("%s, %s, no dead ends", fastest, figures);
        } else {
            // The cursor goes to the dead end, so the maker sees it on the level.
            edit.col = edit.dead_end.col;
            edit.row = edit.dead_end.row;
            show_message("%s, %s, dead end at %d,%d%s", fastest, figures, edit.dead_end.col, edit.dead_end.row,
                         edit.dead_end.turned ? " turned" : "");
        }
    }
}

void play_route()
{
    if (edit.route.empty() || !(edit.route_level == current_level())) {
        show_message("No route: check the level (X) first");
        return;
    }
    show_message("The fastest route: any button stops it");
    for (const route_frame &frame : edit.route) {
        input_pass();
        SDL_Event event;
        bool stop = false;
        while (poll_event(&event)) {
            if (event.type == SDL_QUIT)
                handle_editor_event(event);
            stop = stop || event.type == SDL_QUIT || event.type == SDL_JOYBUTTONDOWN ||
                   event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_KEYDOWN;
        }
        if (stop)
            return;
        step_editor_frame();
        draw_editor();
        int w = std::max(data.tile_w, 2), h = std::max(data.tile_h, 2);
        SDL_Rect edges[4] = {{(Sint16)frame.x, (Sint16)frame.y, (Uint16)w, 1},
                             {(Sint16)frame.x, (Sint16)(frame.y + h - 1), (Uint16)w, 1},
                             {(Sint16)frame.x, (Sint16)frame.y, 1, (Uint16)h},
                             {(Sint16)(frame.x + w - 1), (Sint16)frame.y, 1, (Uint16)h}};
        for (SDL_Rect &edge : edges)
            FillScreen(&edge, 255, 255, frame.turned ? 0 : 255);
        FlipScreen();
        wait_ms(FRAME_MS);
    }
}
