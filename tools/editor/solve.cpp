// solve.cpp -- is the level being edited solvable? the solver's search on the tiles as they stand
#include "editor.h"
#include "level.h"
#include "levelfile.h"
#include "play.h"
#include "records.h"
#include "shell.h"
#include "solver.h"
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

// A few seconds at most; the state bound keeps memory modest. The whole graph is searched, as the
// solver does, so that dead ends and leeway are the figures the solver reports for the level; when
// that finds no completion in time, a last second looks for any route pickup first, as the solver does.
constexpr double SOLVE_SECONDS = 3, ROUTE_SECONDS = 1;
enum { SOLVE_STATES = 4000000, GREEDY_WEIGHT = 2000 };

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
        start_attempt();
        started = chdir(home.c_str()) == 0;
    } else {
        started = false;
    }
    fs::remove_all(scratch, failed);
    return started;
}

void check_solvable()
{
    show_message("Searching for a solution...");
    draw_editor();
    FlipScreen();
    game_data editing = data; // the attempt replaces the map and the level's fields; the editor's stay here
    if (!start_scratch_attempt()) {
        data = editing;
        show_message("Cannot check: no scratch folder for the solver");
        return;
    }
    state root = first_state();
    state_graph g;
    explore(g, root, {SOLVE_SECONDS, SOLVE_STATES, true});
    std::vector<bool> winnable;
    std::vector<uint32_t> dead_ends;
    leeway_result leeway;
    if (g.complete) {
        winnable = winnable_states(g);
        dead_ends = dead_end_states(g, winnable);
        leeway = level_leeway(g, winnable);
    }
    bool proven = g.first_win >= 0;
    if (!proven && !g.complete)
        explore_greedy(g, root, {ROUTE_SECONDS, SOLVE_STATES, false}, GREEDY_WEIGHT);
    int stuck_col = 0, stuck_row = 0;
    if (!dead_ends.empty()) {
        place p = place_of({g.player[dead_ends[0]], g.map[dead_ends[0]]});
        stuck_col = p.x / data.tile_w, stuck_row = p.y / data.tile_h;
    }
    end_solver_frames();
    SDL_FreeSurface(data.map);
    data = editing;
    if (g.first_win < 0) {
        if (g.complete)
            show_message("no solution: it cannot be finished");
        else
            show_message("could not decide in %g s", SOLVE_SECONDS + ROUTE_SECONDS);
        return;
    }
    int ms = (int)fastest_route(g).size() * FRAME_GAME_MS;
    char fastest[40];
    snprintf(fastest, sizeof fastest, "%s %s", proven ? "fastest" : "solvable in", clock_text(ms).c_str());
    if (!proven)
        show_message("%s; the rest undecided", fastest);
    else if (!g.complete)
        show_message("%s; leeway undecided in %g s", fastest, SOLVE_SECONDS + ROUTE_SECONDS);
    else if (dead_ends.empty())
        show_message("%s, leeway %d%s, no dead ends", fastest, leeway.frames, leeway.frames == LEEWAY_CAP ? "+" : "");
    else
        show_message("%s, leeway %d%s, dead end at %d,%d", fastest, leeway.frames,
                     leeway.frames == LEEWAY_CAP ? "+" : "", stuck_col, stuck_row);
}
