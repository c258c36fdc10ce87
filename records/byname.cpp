// byname.cpp -- best times and progress carried by level name when the level list is changed for the player
#include "records.h"
#include "savefile.h"
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace {

enum { NO_RECORD = -1 };

// A level of a list by name and by which occurrence of that name it is: a list may name a level twice.
using named_line = std::pair<std::string, int>;

std::vector<named_line> named_lines(const std::vector<std::string> &names)
{
    std::map<std::string, int> seen;
    std::vector<named_line> lines;
    for (const std::string &name : names)
        lines.push_back({name, seen[name]++});
    return lines;
}

} // namespace

std::vector<std::string> file_lines(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line + "\n");
    return lines;
}

int take_record_off(const std::string &folder, size_t line, const std::function<void()> &with_lock, bool *failed)
{
    const std::string hiscore = folder + "/hiscore";
    int lock = lock_folder_of(hiscore.c_str());
    std::vector<std::string> lines = file_lines(hiscore);
    int record = line < lines.size() ? hiscore_line_record(lines[line]) : NO_RECORD;
    *failed = false;
    if (record != NO_RECORD) {
        lines[line] = hiscore_line(NO_RECORD);
        std::string text;
        for (const std::string &kept : lines)
            text += kept;
        *failed = !replace_file(hiscore.c_str(), text);
    }
    if (with_lock)
        with_lock();
    unlock_folder(lock);
    return *failed ? NO_RECORD : record;
}

bool follow_level_names(const std::string &folder, const std::vector<std::string> &old_names,
                        const std::vector<std::string> &new_names)
{
    if (old_names == new_names)
        return true;
    const std::string hiscore = folder + "/hiscore", progress = folder + "/udata", kept = folder + "/hiscore-removed";
    int lock = lock_folder_of(hiscore.c_str());

    // Every record by its level, from the best-time file and from the side file of removed levels.
    std::vector<std::string> lines = file_lines(hiscore);
    std::vector<named_line> old_lines = named_lines(old_names), new_lines = named_lines(new_names);
    std::map<named_line, int> records;
    for (size_t i = 0; i < lines.size() && i < old_lines.size(); i++)
        if (hiscore_line_record(lines[i]) != NO_RECORD)
            records[old_lines[i]] = hiscore_line_record(lines[i]);
    std::map<named_line, int> side;
    for (const std::string &line : file_lines(kept)) {
        size_t space = line.find(' ');
        int time = atoi(line.c_str());
        if (space != std::string::npos && time >= 0 && line.size() > space + 2) {
            std::string name = line.substr(space + 1, line.size() - space - 2);
            int occurrence = 0;
            while (side.count({name, occurrence}))
                occurrence++;
            side[{name, occurrence}] = time;
        }
    }
    for (const auto &[level, time] : side)
        if (!records.count(level) || time < records[level])
            records[level] = time; // a level named again takes its record back

    // The best-time file in the new list's order, its lines past the old list kept past the new one.
    std::vector<int> times;
    for (const named_line &level : new_lines)
        times.push_back(records.count(level) ? records[level] : NO_RECORD);
    std::vector<std::string> past(lines.begin() + (ptrdiff_t)std::min(lines.size(), old_lines.size()), lines.end());
    size_t count = times.size();
    while (past.empty() && count > 0 && times[count - 1] == NO_RECORD)
        count--; // the file ends with the last record, as the game writes it
    std::string text;
    for (size_t i = 0; i < count; i++)
        text += hiscore_line(times[i]);
    for (const std::string &line : past)
        text += line;
    bool ok = replace_file(hiscore.c_str(), text);

    // Records of levels the new list no longer names wait by name in the side file.
    std::string side_text;
    for (const auto &[level, time] : records)
        if (std::find(new_lines.begin(), new_lines.end(), level) == new_lines.end())
            side_text += std::to_string(time) + " " + level.first + "\n";
    if (ok && (side_text.size() || !file_lines(kept).empty()))
        ok = replace_file(kept.c_str(), side_text);

    // Progress: every level unlocked before stays unlocked, and play resumes on the last-placed of
    // them; past it when every level of the old list had been finished.
    std::ifstream stored(progress);
    int level = NO_RECORD;
    if (stored >> level && level >= 0) {
        int resume = 0;
        bool all_finished = level >= (int)old_lines.size();
        for (int i = 0; i < (int)old_lines.size() && i <= level; i++) {
            auto at = std::find(new_lines.begin(), new_lines.end(), old_lines[(size_t)i]);
            if (at != new_lines.end())
                resume = std::max(resume, (int)(at - new_lines.begin()) + (all_finished ? 1 : 0));
        }
        std::string number = std::to_string(resume) + "\n";
        ok = replace_file(progress.c_str(), number) && ok;
    }
    unlock_folder(lock);
    return ok;
}
