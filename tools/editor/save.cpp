// save.cpp -- writing the edited level back as an 8-bit paletted PNG, whole or not at all, and taking its old best time off
#include "editor.h"
#include "kinds.h"
#include "level.h"
#include "levelfile.h"
#include "names.h"
#include "records.h"
#include "run.h"
#include <climits>
#include "pack.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// A best time made on the level before the change may be one it can no longer be finished in:
// its line becomes "-1", and its run moves aside under a name of its own, so that nothing is lost
// and nothing offers it as the level's.
static void take_best_time_off()
{
    load_hiscore(); // the line of data.level, the level edited
    if (data.besttime != -1) {
        data.finaltime = -1;
        if (!save_hiscore())
            printf("leveleditor: the old best time could not be taken off\n");
    }
    std::string aside = move_run_aside(run_path(data.levelname), "edit");
    if (!aside.empty())
        printf("leveleditor: the old run is kept as %s\n", aside.c_str());
}

// Where the level is written: the file itself, or the target of a link to a file; empty, with
// the reason in why, for a level that must not be written over.
static std::string target_of(const char *path, std::string &why)
{
    struct stat st;
    if (lstat(path, &st) != 0)
        return path; // a level that came from a BMP gets its PNG now
    std::string target = path;
    if (S_ISLNK(st.st_mode)) {
        char *resolved = realpath(path, NULL);
        if (!resolved || stat(resolved, &st) != 0 || !S_ISREG(st.st_mode)) {
            free(resolved);
            why = std::string(path) + " is a link to no level file";
            return "";
        }
        target = resolved; // saved through the link: it stays a link
        free(resolved);
    }
    // Root may write any file: the write bits say what the maker meant.
    if (S_ISREG(st.st_mode) && (!(st.st_mode & 0222) || access(target.c_str(), W_OK) != 0)) {
        why = std::string(path) + " is write-protected";
        return "";
    }
    return target;
}

// Always NAME.png in the set's folder, so a level that came from a BMP is a PNG from now on: the game
// looks for the PNG first.
bool save_level()
{
    end_change();
    if (!level_changed()) {
        show_message("No changes to save");
        return true;
    }
    if (!valid_level_name(data.levelname, strlen(data.levelname))) {
        show_message("Not saved: \"%s\" is not a level name to write to", data.levelname);
        return false;
    }
    std::string file = level_file(std::string(data.levelname) + ".png");
    const char *path = file.c_str();
    std::string error, target = target_of(path, error);
    std::vector<unsigned char> tiles = tiles_to_save();
    if (target.empty() || !write_level_png(target.c_str(), tiles.data(), data.map_w, data.map_h, error)) {
        show_message("Not saved: %s", error.c_str());
        return false;
    }
    for (int r = 0; r < data.map_h; r++) // tiles of no kind are empty ones now, on screen too
        for (int c = 0; c < data.map_w; c++)
            paint_tile(c, r, tiles[(size_t)r * data.map_w + c]);
    edit.saved = {data.map_w, data.map_h, tiles};
    take_best_time_off();
    if (has_pickups())
        show_message("Saved %s", path);
    else
        show_message("Saved %s; no pickups: play finishes it at once", path);
    return true;
}
