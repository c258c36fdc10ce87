// save.cpp -- writing the edited level back as an 8-bit paletted PNG, whole or not at all, and taking its old best time off
#include "editor.h"
#include "kinds.h"
#include "level.h"
#include "levelfile.h"
#include "names.h"
#include "records.h"
#include "run.h"
#include "shell.h"
#include <climits>
#include "pack.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// A best time made on the level before the change may be one it can no longer be finished in:
// its line becomes "-1", and its run moves aside under a name of its own, so that nothing is lost
// and nothing offers it as the level's. What was done, for the window to say.
static std::string take_best_time_off()
{
    std::string folder = user_file("");
    folder.pop_back(); // without its last '/'
    return take_old_records_off(folder, (size_t)data.level, data.levelname, "edit");
}

bool save_asks()
{
    load_hiscore(); // the line of data.level, the level edited
    return pack.empty() || data.besttime != -1 || access(run_path(data.levelname).c_str(), F_OK) == 0;
}

// The picture and the last save's level follow the tiles as they were written.
static void take_saved(const std::vector<unsigned char> &tiles)
{
    for (int r = 0; r < data.map_h; r++) // tiles of no kind are empty ones now, on screen too
        for (int c = 0; c < data.map_w; c++)
            paint_tile(c, r, tiles[(size_t)r * data.map_w + c]);
    edit.saved = {data.map_w, data.map_h, tiles};
}

// The warnings a level saved or played may need, each after "; ".
static std::string warnings()
{
    std::string text = has_pickups() ? "" : "; no pickups: play finishes it at once";
    std::string start = start_warning();
    return start.empty() ? text : text + "; " + start;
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
    take_saved(tiles);
    std::string records = take_best_time_off();
    show_message("Saved %s%s%s", path, records.empty() ? "" : (": " + records).c_str(), warnings().c_str());
    return true;
}

bool save_as_own_level()
{
    end_change();
    std::string from = data.levelname;
    editor_state kept = edit; // the cursor, brush, mark and history go on with the copy
    level_tiles tiles{data.map_w, data.map_h, tiles_to_save()};
    std::string why = open_new_level(tiles, true);
    if (!why.empty()) {
        show_message("Not saved: %s", why.c_str());
        return false;
    }
    int number = edit.number;
    edit = kept;
    edit.number = number;
    edit.saved = tiles;
    show_message("Saved %s as level %d of %s: %s%s", from.c_str(), number, OWN_PACK_TITLE,
                 level_file(std::string(data.levelname) + ".png").c_str(), warnings().c_str());
    return true;
}

bool write_play_copy()
{
    end_change();
    std::vector<unsigned char> tiles = tiles_to_save();
    std::string error;
    if (!write_level_png(EDITOR_PLAY_PATH, tiles.data(), data.map_w, data.map_h, error)) {
        show_message("Cannot play: %s: %s", EDITOR_PLAY_PATH, error.c_str());
        return false;
    }
    return true;
}
