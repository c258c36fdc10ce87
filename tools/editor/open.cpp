// open.cpp -- the level to edit: a line of the level list, or a new level appended to its end
#include "editor.h"
#include "kinds.h"
#include "level.h"
#include "levelfile.h"
#include "pack.h"
#include "savefile.h"
#include "shell.h"
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>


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

// Why the game's loader finds no image for the level. A BMP saved under the .png name is the
// likely slip: the game chooses the decoder by the name, so it never reads that file as a BMP.
static std::string why_no_image(const std::string &name)
{
    std::ifstream png(level_file(name + ".png"), std::ios::binary);
    char start[2] = {};
    if (png.read(start, 2) && start[0] == 'B' && start[1] == 'M')
        return name + ".png is a BMP image, and the game reads a .png only as PNG: rename it " + name + ".bmp";
    return "level " + name + ": neither " + name + ".png nor " + name + ".bmp is an image the game can load";
}

std::string open_level(int number)
{
    std::vector<std::string> names = list_names(read_list());
    if (number < 1 || (size_t)number > names.size())
        refuse("there is no level " + std::to_string(number) + ": the level list has " +
               std::to_string(names.size()));
    if (!level_image_loads(names[number - 1].c_str()))
        return why_no_image(names[number - 1]);
    data.level = number - 1;
    data.maxlevel = number - 1;
    load_level();
    adopt_level_image();
    edit.number = number;
    edit.brush = KIND_WALL; // painting starts with what a level needs most
    return "";
}

// The image first, then the list line: the list never names a level that has no image. The line
// goes at the end, since best times are stored by line number. A level for the built-in set goes
// to the player's own pack instead, made on first use, whose list it then starts.
std::string open_new_level(const level_tiles &tiles, bool to_own_pack, const std::string &wanted)
{
    std::string set = pack;
    if (to_own_pack) {
        if (!make_own_pack())
            return std::string("data/packs/") + OWN_PACK + ": cannot make the player's own pack";
        pack = OWN_PACK;
    }
    bool listed = access(level_file("level-list").c_str(), F_OK) == 0;
    std::string text = listed ? read_list() : "";
    std::vector<std::string> names = listed ? list_names(text) : std::vector<std::string>{};
    // The name was asked of the maker in the set shown; the player's own pack may hold it already.
    std::string name = wanted.empty() ? free_level_name(names) : wanted;
    if (std::find(names.begin(), names.end(), name) != names.end()) {
        std::string why = level_file("level-list") + " names a level " + name + " already";
        pack = set;
        return why;
    }
    std::string path = level_file(name + ".png"), error;
    if (!write_level_png(path.c_str(), tiles.cells.data(), tiles.w, tiles.h, error)) {
        pack = set;
        return path + ": " + error;
    }
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    text += name + "\n";
    if (!replace_file(level_file("level-list").c_str(), text.c_str())) {
        unlink(path.c_str());
        std::string why = level_file("level-list") + ": cannot add the new level to the list";
        pack = set;
        return why;
    }
    set_pack(pack); // the list is there now: the set's records get their folder
    printf("leveleditor: new level %s added to %s as level %zu\n", name.c_str(), level_file("level-list").c_str(),
           names.size() + 1);
    SDL_FreeSurface(data.map); // the size chooser's picture, or the level copied
    data.map = NULL;
    return open_level((int)names.size() + 1);
}
