// load.cpp -- the level list and level loading
#include "level.h"
#include "imagefile.h"
#include "shell.h"
#include "names.h"
#include "pack.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static bool diagnostics = true;

void set_load_diagnostics(bool on)
{
    diagnostics = on;
}

static FILE *open_list()
{
    FILE *list = fopen(level_file("level-list").c_str(), "r");
    if (!list) {
        printf("No level list\n");
        exit_fatal();
    }
    return list;
}

enum name_read { NAME_OK, NAME_END, NAME_BAD };

// Reads the next name of the list into name. Lines are read whole, so a long line can never be
// split into two levels.
static name_read next_name(FILE *list, char *name)
{
    char *line = NULL;
    size_t size = 0;
    ssize_t len = getline(&line, &size, list);
    if (len < 0) {
        free(line);
        return NAME_END;
    }
    // Cut at the first CR or LF; a NUL before it stays in the name, which the rule refuses.
    ssize_t cut = 0;
    while (cut < len && line[cut] != '\r' && line[cut] != '\n')
        cut++;
    len = cut;
    line[len] = 0;
    // A pack comes from a stranger and its names are printed: they follow the stricter rule of run files.
    bool valid = pack.empty() ? valid_level_name(line, (size_t)len) : printable_level_name(std::string(line, len));
    if (valid)
        strcpy(name, line);
    free(line);
    return valid ? NAME_OK : NAME_BAD;
}

// next_name, false at the end of the list; a bad name ends the program, since names become paths
// that the editor writes to. Fatal ends release the list first: the fuzz targets catch them and go on.
static bool read_name(FILE *list, int number, char *name)
{
    name_read read = next_name(list, name);
    if (read == NAME_BAD) {
        fclose(list);
        printf("%s:%d: a level name is 1 to %d characters, without '/'%s and not starting with '.'\n",
               level_file("level-list").c_str(), number + 1, LEVEL_NAME_MAX,
               pack.empty() ? "" : " or control characters");
        exit_fatal();
    }
    return read == NAME_OK;
}

[[noreturn]] static void empty_list(FILE *list)
{
    fclose(list);
    printf("%s: the level list is empty\n", level_file("level-list").c_str());
    exit_fatal();
}

// The name of line `level`, or of the last line when the list ends first; returns the lines read,
// level + 1 when the list holds the level.
static int read_to_level(FILE *list, int level, char *name)
{
    for (int i = 0; i <= level; i++) {
        if (!read_name(list, i, name)) {
            if (i == 0)
                empty_list(list);
            return i;
        }
    }
    return level + 1;
}

int check_level_list()
{
    FILE *list = open_list();
    char name[sizeof data.levelname];
    int count = 0;
    while (read_name(list, count, name))
        count++;
    if (count == 0)
        empty_list(list);
    fclose(list);
    return count;
}

std::vector<std::string> level_list_names()
{
    std::vector<std::string> names;
    FILE *list = fopen(level_file("level-list").c_str(), "r");
    if (!list)
        return names;
    char name[sizeof data.levelname];
    name_read read;
    while ((read = next_name(list, name)) == NAME_OK)
        names.push_back(name);
    fclose(list);
    if (read == NAME_BAD)
        names.clear();
    return names;
}

void set_level_image(SDL_Surface *image)
{
    data.map = image;
    data.map_w = image->w;
    data.map_h = image->h;
    data.tile_w = SCREEN_W / data.map_w;
    data.tile_h = SCREEN_H / data.map_h;
    data.jump_speed = data.tile_h * 11 / 8;
    const SDL_PixelFormat *format = image->format;
    data.black = map_key_colour(format, 0, 0, 0);
    data.white = map_key_colour(format, 255, 255, 255);
    data.red = map_key_colour(format, 255, 0, 0);
    data.blue = map_key_colour(format, 0, 0, 255);
    data.green = map_key_colour(format, 0, 255, 0);
    data.yellow = map_key_colour(format, 255, 255, 0);
    data.orange = map_key_colour(format, 255, 128, 0);
}

// The PNG, else the BMP; NULL when neither loads. Told, it says which it tried, whatever the cause.
static SDL_Surface *find_level_image(const char *name, bool tell)
{
    std::string path = level_file(std::string(name) + ".png");
    SDL_Surface *image = load_level_image(path.c_str());
    if (!image) {
        if (tell)
            printf("%s does not exist, trying BMP\n", path.c_str());
        path = level_file(std::string(name) + ".bmp");
        image = load_level_image(path.c_str());
        if (!image && tell)
            printf("%s does not exist, unable to load level\n", path.c_str());
    }
    return image;
}

bool level_image_loads(const char *name)
{
    SDL_Surface *image = find_level_image(name, false);
    SDL_FreeSurface(image);
    return image != NULL;
}

void load_level()
{
    FILE *list = open_list();
    char name[sizeof data.levelname];
    if (data.level < 0)
        data.level = 0; // no list line lies before the first
    int lines = read_to_level(list, data.level, name);
    if (lines <= data.level) {
        // Past the list (the last level finished, a number past it on the command line, or levels
        // removed since the progress was saved): the last level is played, and nothing unlocked
        // lies past it.
        data.level = lines - 1;
        data.maxlevel = std::min(data.maxlevel - 1, lines - 1);
    }
    fclose(list);
    strcpy(data.levelname, name);

    // Test play from the editor plays its copy of the level, saved or not, in the level's place.
    SDL_Surface *image = plays_editor_copy(data.level, pack) ? load_level_image(EDITOR_PLAY_PATH) : NULL;
    if (!image)
        image = find_level_image(data.levelname, true);
    if (!image)
        exit_fatal();
    set_level_image(image);
    data.image_sum = loaded_image_checksum();
    if (diagnostics)
        printf("Map name: %s\n Map width: %d Map height: %d\n Tile width: %d Tile height: %d\n",
               printable_text(data.levelname).c_str(),
               data.map_w, data.map_h, data.tile_w, data.tile_h);
}

void load_level_name()
{
    FILE *list = open_list();
    char name[sizeof data.levelname];
    int level = data.level < 0 ? 0 : data.level;
    if (read_to_level(list, level, name) <= level)
        data.quit = 1;
    fclose(list);
    strcpy(data.levelname, name);
}
