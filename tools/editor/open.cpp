// open.cpp -- the level to edit: a line of the level list, or a new level appended to its end
#include "editor.h"
#include "kinds.h"
#include "level.h"
#include "levelfile.h"
#include "pack.h"
#include "savefile.h"
#include "shell.h"
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

// A new level: 20 x 15 tiles of 16 x 16 pixels, the size of the built-in levels.
enum { NEW_LEVEL_W = 20, NEW_LEVEL_H = 15 };

[[noreturn]] static void refuse(const std::string &why)
{
    printf("leveleditor: %s\n", why.c_str());
    exit_fatal();
}

static std::string read_list()
{
    std::ifstream in(level_file("level-list"), std::ios::binary);
    if (!in)
        refuse(level_file("level-list") + ": cannot read the level list");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The names as the game reads them (cut at the first CR or LF). The game's own check of the whole
// list comes first, so the two programs refuse the same lists with the same message: the editor
// writes files named after the names.
static std::vector<std::string> list_names(const std::string &text)
{
    check_level_list();
    std::vector<std::string> names;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        names.push_back(line.substr(0, line.find('\r')));
    return names;
}

static bool image_exists(const std::string &name)
{
    for (const char *ext : {".png", ".bmp"})
        if (access(level_file(name + ext).c_str(), F_OK) == 0)
            return true;
    return false;
}

std::string free_level_name(const std::vector<std::string> &names)
{
    for (int k = 1;; k++) {
        std::string name = "custom-" + std::to_string(k);
        bool listed = false;
        for (const std::string &taken : names)
            listed = listed || taken == name;
        if (!listed && !image_exists(name))
            return name;
    }
}

void open_level(int number)
{
    std::vector<std::string> names = list_names(read_list());
    if (number < 1 || (size_t)number > names.size())
        refuse("there is no level " + std::to_string(number) + ": the level list has " +
               std::to_string(names.size()));
    data.level = number - 1;
    data.maxlevel = number - 1;
    load_level();
    adopt_level_image();
    edit.number = number;
    edit.brush = KIND_WALL; // painting starts with what a level needs most
}

// Empty, with a wall floor along the bottom for the player to land on from the start position,
// and one pickup on it: a level without pickups would be completed in its first frame.
static std::vector<unsigned char> new_level_tiles()
{
    std::vector<unsigned char> tiles(NEW_LEVEL_W * NEW_LEVEL_H, KIND_EMPTY);
    for (int c = 0; c < NEW_LEVEL_W; c++)
        tiles[(NEW_LEVEL_H - 1) * NEW_LEVEL_W + c] = KIND_WALL;
    tiles[(NEW_LEVEL_H - 2) * NEW_LEVEL_W + NEW_LEVEL_W - 2] = KIND_PICKUP;
    return tiles;
}

// The image first, then the list line: the list never names a level that has no image. The line
// goes at the end, since best times are stored by line number.
void open_new_level()
{
    std::string text = read_list();
    std::vector<std::string> names = list_names(text);
    std::string name = free_level_name(names);
    std::string path = level_file(name + ".png"), error;
    if (!write_level_png(path.c_str(), new_level_tiles().data(), NEW_LEVEL_W, NEW_LEVEL_H, error))
        refuse(path + ": " + error);
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    text += name + "\n";
    if (!replace_file(level_file("level-list").c_str(), text.c_str())) {
        unlink(path.c_str());
        refuse(level_file("level-list") + ": cannot add the new level to the list");
    }
    printf("leveleditor: new level %s added to the list as level %zu\n", name.c_str(), names.size() + 1);
    open_level((int)names.size() + 1);
}
