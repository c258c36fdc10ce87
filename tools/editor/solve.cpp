// solve.cpp -- is the level being edited solvable? the solver's search on the tiles as they stand
#include "editor.h"
#include "level.h"
#include "levelfile.h"
#include "play.h"
#include "shell.h"
#include "solver.h"
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

// A few seconds in all, half of them for the fastest route; the rest for a pickup-greedy search,
// which still proves a larger level can be finished. The state bound keeps memory modest.
constexpr double SOLVE_SECONDS = 4;
enum { SOLVE_STATES = 1000000, GREEDY_WEIGHT = 2000 };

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
    snapshot root = first_snapshot();
    search_result result = search_level(root, {SOLVE_SECONDS / 2, SOLVE_STATES, 0});
    if (!result.found && !result.exhausted)
        result = search_level(root, {SOLVE_SECONDS / 2, SOLVE_STATES, GREEDY_WEIGHT});
    SDL_FreeSurface(data.map);
    data = editing;
    if (!result.found) {
        show_message("no solution found");
        return;
    }
    int ms = (int)result.actions.size() * FRAME_GAME_MS;
    show_message("solvable in %02d:%02d.%03d", ms / 60000, ms / 1000 % 60, ms % 1000);
}
