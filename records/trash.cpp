// trash.cpp -- where packs and levels removed in the game go: data/user/trash/, moved whole, so that nothing is lost
#include "records.h"
#include "pack.h"
#include "savefile.h"
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

static const char TRASH[] = "data/user/trash";

std::string trash_folder(const std::string &what, std::string *why)
{
    mkdir("data/user", 0755);
    mkdir(TRASH, 0755);
    struct stat info;
    // A link planted there would carry what is removed out of the game's folder.
    if (lstat(TRASH, &info) != 0 || !S_ISDIR(info.st_mode)) {
        *why = std::string(TRASH) + "/ is no folder the game can write";
        return "";
    }
    for (int k = 1; k < 1000; k++) {
        std::string folder = std::string(TRASH) + "/" + what + (k == 1 ? "" : "-" + std::to_string(k));
        if (mkdir(folder.c_str(), 0755) == 0)
            return folder;
        if (errno != EEXIST)
            break;
    }
    *why = std::string(TRASH) + "/ cannot be written";
    return "";
}

// rename moves a link as the link itself, never what it points to.
bool move_to_trash(const std::string &from, const std::string &to)
{
    struct stat info;
    return lstat(from.c_str(), &info) != 0 || rename(from.c_str(), to.c_str()) == 0;
}

std::string trash_pack(const std::string &name, std::string *why)
{
    std::string folder = trash_folder("pack-" + name, why);
    if (folder.empty())
        return "";
    if (!move_to_trash("data/packs/" + name, folder + "/" + name)) {
        *why = "data/packs/" + name + " cannot be moved";
        rmdir(folder.c_str());
        return "";
    }
    if (!move_to_trash("data/user/packs/" + name, folder + "/records"))
        *why = "its records stay in data/user/packs/" + name;
    if (pack == name) { // the set in play is gone: play goes on with the built-in levels
        set_pack("");
        save_pack_choice();
    }
    return folder;
}
