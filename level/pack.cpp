// pack.cpp -- the level set in play, its paths, pack.txt and the pack chosen last
#include "pack.h"
#include "savefile.h"
#include "level.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

// Holds the name of the set in play and derives from it the path of each level file and record, so
// changing this one string moves both. set_pack changes it once a name has passed its checks;
// load_pack_choice and choose_pack_option both go through set_pack, the first with a name kept on
// disk, the second with one from the command line. An empty string selects the built-in levels
// throughout. Paths are relative, so they depend on the working directory.
std::string pack;

static const char CHOICE_PATH[] = "data/user/pack";

bool valid_pack_name(const std::string &name)
{
    // Emptiness is tested before name[0] is looked at, and the cast keeps bytes above 127 from
    // reaching isalnum as negative values, which is undefined.
    if (name.empty() || name.size() > PACK_NAME_MAX || !isalnum((unsigned char)name[0]))
        return false;
    for (char c : name)
        if (!isalnum((unsigned char)c) && c != '-' && c != '_')
            return false;
    return true;
}

std::string level_file(const std::string &file)
{
    return pack.empty() ? "data/levels/" + file : "data/packs/" + pack + "/" + file;
}

std::string user_file(const std::string &file)
{
    return pack.empty() ? "data/user/" + file : "data/user/packs/" + pack + "/" + file;
}

bool set_pack(const std::string &name)
{
    if (!name.empty()) {
        struct stat info;
        // The name rule comes first, so a name holding '/' or '..' never becomes part of a path
        // given to stat.
        if (!valid_pack_name(name) || stat(("data/packs/" + name + "/level-list").c_str(), &info) != 0)
            return false;
        // mkdir makes one level at a time, so parents come first; a folder already there only
        // makes the call fail, which is ignored.
        mkdir("data/user", 0755);
        mkdir("data/user/packs", 0755);
        mkdir(("data/user/packs/" + name).c_str(), 0755);
    }
    pack = name;
    return true;
}

std::vector<std::string> installed_packs()
{
    std::vector<std::string> names;
    DIR *dir = opendir("data/packs");
    if (!dir)
        return names;
    // The name rule also drops "." and "..". Only names are tested here; whether a level-list
    // exists is left to set_pack.
    while (dirent *entry = readdir(dir))
        if (valid_pack_name(entry->d_name))
            names.push_back(entry->d_name);
    closedir(dir);
    // readdir promises no order. This one is by byte value, so capitals precede small letters.
    std::sort(names.begin(), names.end());
    return names;
}

bool read_pack_info(const std::string &name, pack_info *info, std::string *why)
{
    *info = {name, "", ""};
    FILE *file = fopen(("data/packs/" + name + "/pack.txt").c_str(), "rb");
    if (!file)
        return true;
    // Room for one byte over the limit and a closing NUL: a read of 513 bytes shows the file is
    // too long without reading the rest.
    char text[PACK_INFO_BYTES + 2];
    size_t len = fread(text, 1, sizeof text - 1, file);
    fclose(file);
    if (len > PACK_INFO_BYTES) {
        *why = "pack.txt is longer than " + std::to_string(PACK_INFO_BYTES) + " bytes";
        return false;
    }
    text[len] = 0;
    if (strlen(text) != len) {
        *why = "pack.txt holds a NUL byte";
        return false;
    }
    int number = 0;
    for (char *line = text; *line; number++) {
        char *end = line + strcspn(line, "\n");
        std::string whole(line, (size_t)(end - line));
        // Moves on before any check, so that the continue for a blank line cannot loop forever;
        // number still counts that line.
        line = *end ? end + 1 : end;
        if (!whole.empty() && whole.back() == '\r')
            whole.pop_back();
        if (whole.empty())
            continue;
        size_t space = whole.find(' ');
        // Without a space, substr(0, npos) is the whole line: "title" alone is a valid key with an
        // empty value. A repeated key overwrites the earlier value.
        std::string key = whole.substr(0, space), value = space == std::string::npos ? "" : whole.substr(space + 1);
        std::string *field = key == "title" ? &info->title : key == "author" ? &info->author
                             : key == "about" ? &info->about : NULL;
        std::string where = "pack.txt:" + std::to_string(number + 1) + ": ";
        if (!field) {
            *why = where + "a line is \"title\", \"author\" or \"about\", a space and its text";
            return false;
        }
        if (value.size() > PACK_FIELD_MAX) {
            *why = where + "a text is at most " + std::to_string(PACK_FIELD_MAX) + " characters";
            return false;
        }
        for (char c : value)
            if ((unsigned char)c < 32 || (unsigned char)c > 126) {
                *why = where + "a text holds only printable ASCII characters";
                return false;
            }
        *field = value;
    }
    if (info->title.empty())
        info->title = name;
    return true;
}

bool make_own_pack()
{
    std::string folder = std::string("data/packs/") + OWN_PACK;
    mkdir("data/packs", 0755);
    mkdir(folder.c_str(), 0755);
    struct stat info;
    // The mkdir results are ignored, so this decides: the folder may be new or old, but must be a
    // directory.
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    std::string about = folder + "/pack.txt";
    // An existing pack.txt is kept, with whatever the player wrote in it.
    return access(about.c_str(), F_OK) == 0 ||
           replace_file(about.c_str(), (std::string("title ") + OWN_PACK_TITLE + "\n").c_str());
}

void load_pack_choice()
{
    FILE *file = fopen(CHOICE_PATH, "r");
    if (!file)
        return;
    // Fits the longest name, its LF and the NUL with a byte to spare, so an overlong name still
    // arrives too long and set_pack refuses it.
    char line[PACK_NAME_MAX + 3] = "";
    if (!fgets(line, sizeof line, file))
        line[0] = 0;
    fclose(file);
    line[strcspn(line, "\n")] = 0;
    // A pack removed or broken since it was chosen leaves the built-in levels, rather than a game
    // that ends at every start.
    if (line[0] && !set_pack(line))
        printf("The pack %s chosen last is not installed: playing the built-in levels\n", line);
    else if (line[0] && level_list_names().empty()) {
        printf("The pack %s chosen last has no level list the game reads: playing the built-in levels\n", line);
        // level_list_names reads the set in play, so the pack had to be set before its list could
        // be tested; this takes it back.
        set_pack("");
    }
}

bool save_pack_choice()
{
    mkdir("data/user", 0755);
    return replace_file(CHOICE_PATH, pack.empty() ? "" : (pack + "\n").c_str());
}

const char *take_pack_option(int *argc, char **argv, bool *bad)
{
    *bad = false;
    for (int i = 1; i < *argc; i++) {
        if (strcmp(argv[i], "--pack"))
            continue;
        if (i + 1 >= *argc) {
            *bad = true;
            return NULL;
        }
        const char *name = argv[i + 1];
        // Shifts the closing null down too: with "tilerun --pack NAME 3", argc 4, slot 1 gets "3",
        // slot 2 the null, and argc becomes 2.
        for (int j = i; j + 2 <= *argc; j++)
            argv[j] = argv[j + 2];
        *argc -= 2;
        return name;
    }
    return NULL;
}

bool choose_pack_option(int *argc, char **argv, const char **chosen)
{
    bool bad;
    *chosen = take_pack_option(argc, argv, &bad);
    if (bad)
        printf("usage: tilerun --pack NAME [N]\n");
    else if (*chosen && !set_pack(*chosen))
        printf("%s: no such pack in data/packs/\n", *chosen);
    else
        return true;
    return false;
}
