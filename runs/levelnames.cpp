// levelnames.cpp -- renaming and removing a level of the set in play, its image, list line, best time and runs kept with it
#include "run.h"
#include "level.h"
#include "names.h"
#include "pack.h"
#include "records.h"
#include "savefile.h"
#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const image_types[] = {".png", ".bmp"};

std::string records_folder()
{
    return pack.empty() ? "data/user" : "data/user/packs/" + pack;
}

bool exists(const std::string &path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0; // a link, even to nothing, holds the name
}

bool write_list(const std::vector<std::string> &names)
{
    std::string text;
    for (const std::string &name : names)
        text += name + "\n";
    return replace_file(level_file("level-list").c_str(), text);
}

// The level's runs in its set's runs/ folder: NAME.run and those set aside from it,
// NAME.before-WHY-K.run, unless another level of the list is called so.
std::vector<std::string> run_files(const std::string &name, const std::vector<std::string> &names)
{
    std::vector<std::string> files;
    DIR *dir = opendir(user_file("runs").c_str());
    if (!dir)
        return files;
    while (dirent *entry = readdir(dir)) {
        std::string file = entry->d_name, aside = name + ".before-";
        bool run = file.size() > 4 && file.compare(file.size() - 4, 4, ".run") == 0;
        std::string stem = run ? file.substr(0, file.size() - 4) : "";
        if (run && (stem == name || (stem.compare(0, aside.size(), aside) == 0 &&
                                     std::find(names.begin(), names.end(), stem) == names.end())))
            files.push_back(file);
    }
    closedir(dir);
    std::sort(files.begin(), files.end());
    return files;
}

// Where the list cannot lose or rename line `line`: empty when it can.
std::string line_refusal(const std::vector<std::string> &names, size_t line)
{
    if (line >= names.size())
        return "there is no level " + std::to_string(line + 1) + " in the list";
    if (std::count(names.begin(), names.end(), names[line]) > 1)
        return names[line] + " is listed twice, and its lines share one image";
    return "";
}

} // namespace

std::string level_name_refusal(const std::string &name)
{
    if (!printable_level_name(name))
        return "A level's name is 1 to " + std::to_string(LEVEL_NAME_MAX) + " characters, not starting with .";
    std::vector<std::string> names = level_list_names();
    if (std::find(names.begin(), names.end(), name) != names.end())
        return "A level of this set is called " + name + " already";
    for (const char *type : image_types)
        if (exists(level_file(name + type)))
            return level_file(name + type) + " is there already";
    // A level the list no longer names keeps its best time there by name, for a list that names it again.
    for (const std::string &line : file_lines(records_folder() + "/hiscore-removed"))
        if (line.size() > 1 && line.substr(line.find(' ') + 1) == name + "\n")
            return "A best time of a level once called " + name + " waits for it";
    return "";
}

bool rename_level(size_t line, const std::string &name, std::string *why)
{
    std::vector<std::string> names = level_list_names();
    *why = line_refusal(names, line);
    if (why->empty())
        *why = level_name_refusal(name);
    if (!why->empty())
        return false;
    std::string old = names[line];
    // The image takes its new name beside the old one first (a file system without hard links
    // renames it), so that whenever the program stops the list names an image.
    std::vector<std::string> moved;
    for (const char *type : image_types) {
        std::string from = level_file(old + type), to = level_file(name + type);
        if (!exists(from))
            continue;
        if (link(from.c_str(), to.c_str()) != 0 && rename(from.c_str(), to.c_str()) != 0) {
            *why = from + " cannot take the new name";
            for (const std::string &image : moved)
                unlink(image.c_str());
            return false;
        }
        moved.push_back(to);
    }
    names[line] = name;
    if (!write_list(names)) {
        *why = level_file("level-list") + " cannot be written";
        return false;
    }
    for (const char *type : image_types)
        if (exists(level_file(old + type)) && exists(level_file(name + type)))
            unlink(level_file(old + type).c_str());
    // The best time stays on its line; a run names its level inside, so it is written anew.
    for (const std::string &file : run_files(old, names)) {
        std::string from = user_file("runs/" + file), to = user_file("runs/" + name + file.substr(old.size()));
        run_record run;
        std::string broken;
        if (read_run(from.c_str(), &run, &broken) == RUN_READ && run.level == old) {
            run.level = name;
            if (write_run(to, run))
                unlink(from.c_str());
        } else {
            rename(from.c_str(), to.c_str());
        }
    }
    return true;
}

std::string remove_level(size_t line, std::string *why)
{
    std::vector<std::string> names = level_list_names();
    *why = line_refusal(names, line);
    if (why->empty() && names.size() == 1)
        *why = "a set keeps at least one level";
    if (!why->empty())
        return "";
    std::string old = names[line], folder = trash_folder("level-" + old, why);
    if (folder.empty())
        return "";
    bool failed;
    int record = take_record_off(records_folder(), line, nullptr, &failed);
    std::string note = "level " + old + "\nset " + (pack.empty() ? "(built-in levels)" : pack) + "\nline " +
                       std::to_string(line + 1) + "\nbest " + std::to_string(record) + "\n";
    if (failed || !replace_file((folder + "/removed.txt").c_str(), note)) {
        *why = failed ? "its best time cannot be taken off" : folder + "/removed.txt cannot be written";
        remove_folder(folder);
        return "";
    }
    std::vector<std::string> after = names;
    after.erase(after.begin() + (ptrdiff_t)line);
    if (!write_list(after)) {
        *why = level_file("level-list") + " cannot be written";
        return "";
    }
    // The levels after it move up a line: their records follow their names.
    if (!follow_level_names(records_folder(), names, after))
        *why = "the records of the levels after it could not follow them";
    for (const char *type : image_types)
        move_to_trash(level_file(old + type), folder + "/" + old + type);
    std::vector<std::string> runs = run_files(old, after);
    if (!runs.empty())
        mkdir((folder + "/runs").c_str(), 0755);
    for (const std::string &file : runs)
        move_to_trash(user_file("runs/" + file), folder + "/runs/" + file);
    return folder;
}
