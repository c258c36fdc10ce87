// stage.cpp -- built levels into the game folder: a level changed there (by the editor) is never overwritten
#include "levelc.h"
#include "pack.h"
#include "records.h"
#include "run.h"
#include "titles.h"
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

// What staging last wrote into the game folder, by level name: the checksum of the file's bytes.
using staged_record = std::map<std::string, std::string>;

static bool read_bytes(const fs::path &path, std::string &bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    bytes = s.str();
    return true;
}

// FNV-1a: tells our own earlier output from anything else; it guards against accidents, not tampering.
static std::string checksum(const std::string &bytes)
{
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", (unsigned long long)h);
    return text;
}

// Lines "CHECKSUM NAME"; false when there is no record yet.
static bool read_record(const char *path, staged_record &record)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string line;
    while (read_line(in, line))
        if (line.size() > 17 && line[16] == ' ')
            record[line.substr(17)] = line.substr(0, 16);
    return true;
}

static std::string record_text(const staged_record &record)
{
    std::string text;
    for (const auto &[name, sum] : record)
        text += sum + " " + name + "\n";
    return text;
}

// Copies one built level unless the game folder holds a version staging did not write. Without a
// record (a game folder copied in by hand, or one that predates the record) a level that differs
// from the built one may be the player's work: it is kept. True when it wrote the built level over
// another version staging had written: a new version of the level.
static bool stage_level(const fs::path &built, const fs::path &game, const std::string &name, staged_record &record)
{
    fs::path from = built / (name + ".png"), to = game / (name + ".png");
    std::string built_bytes, game_bytes;
    if (!read_bytes(from, built_bytes))
        fail(from.c_str(), 0, "cannot open");
    bool present = read_bytes(to, game_bytes);
    auto known = record.find(name);
    bool ours = !present || (known != record.end() && known->second == checksum(game_bytes));
    if (present && game_bytes == built_bytes) {
        record[name] = checksum(built_bytes);
    } else if (ours) {
        write_output(to.c_str(), built_bytes);
        record[name] = checksum(built_bytes);
        return present;
    } else {
        std::printf("%s %s, kept; delete it to stage the built level\n", to.c_str(),
                    known == record.end() ? "differs from the built level and was not staged here"
                                          : "was changed in the game folder");
    }
    return false;
}

// True when the game folder's image of a level is still the one staging wrote there.
static bool staged_unchanged(const fs::path &game, const std::string &name, const staged_record &record)
{
    std::string bytes;
    auto known = record.find(name);
    return known != record.end() && read_bytes(game / (name + ".png"), bytes) && known->second == checksum(bytes);
}

// The player's records of the set staged into game, where the game keeps them: data/user beside
// data/levels, data/user/packs/NAME for the pack in data/packs/NAME.
static fs::path records_folder(const fs::path &game)
{
    fs::path folder = game.lexically_normal();
    if (folder.filename().empty())
        folder = folder.parent_path(); // given with a trailing '/'
    fs::path data = folder.parent_path();
    if (data.filename() == "packs" && valid_pack_name(folder.filename().string()))
        return data.parent_path() / "user/packs" / folder.filename();
    return data / "user";
}

// The built names in their order, then every other line of the game folder's list in its order:
// levels added there keep their place at the end. A built-in level the build no longer has leaves
// the list, unless the player changed it. The player's best times and progress, kept by line, are
// rewritten to follow their levels' names (in the set's records folder, user).
static void merge_list(const std::vector<std::string> &names, const fs::path &game, const staged_record &record,
                       const fs::path &user)
{
    fs::path game_list = game / "level-list";
    std::vector<std::string> merged = names, old_names;
    std::string before;
    bool present = read_bytes(game_list, before);
    if (present) {
        std::ifstream in(game_list, std::ios::binary);
        std::string line;
        while (read_line(in, line)) {
            if (line.empty())
                continue;
            old_names.push_back(line);
            if (std::find(names.begin(), names.end(), line) == names.end() && !staged_unchanged(game, line, record))
                merged.push_back(line);
        }
    }
    std::string text = list_text(merged);
    if (present && text == before)
        return;
    write_output(game_list.c_str(), text);
    if (present && fs::is_directory(user) && !follow_level_names(user.string(), old_names, merged))
        std::printf("%s: the records could not be moved with their levels\n", user.c_str());
}

// A best time made on the version of a level that staging replaced may be one the new version cannot
// be finished in, and its run no longer plays there: the time comes off (its line becomes "-1") and
// the run moves aside under a name of its own, so that nothing is lost and nothing offers them as
// the level's. Built levels lead the merged list, so a level's line is its place among names.
static void take_best_time_off(const std::vector<std::string> &names, const std::string &name, const fs::path &game,
                               const fs::path &user)
{
    if (!fs::is_directory(user))
        return;
    size_t line = (size_t)(std::find(names.begin(), names.end(), name) - names.begin());
    std::string what = take_old_records_off(user.string(), line, name);
    if (!what.empty())
        std::printf("%s is a new version: %s\n", (game / (name + ".png")).c_str(), what.c_str());
}

// The titles come with the built levels: nothing but staging writes them into the game folder.
static void stage_titles(const fs::path &built, const fs::path &game)
{
    std::string built_bytes, game_bytes;
    if (read_bytes(built / TITLES_FILE, built_bytes) &&
        !(read_bytes(game / TITLES_FILE, game_bytes) && game_bytes == built_bytes))
        write_output((game / TITLES_FILE).c_str(), built_bytes);
}

void stage_levels(const char *built, const char *game, const char *record_path)
{
    std::vector<std::string> names = read_checked_list((fs::path(built) / "level-list").c_str());
    staged_record record;
    bool have_record = read_record(record_path, record);
    std::string before = record_text(record);
    std::error_code ignored;
    fs::create_directories(game, ignored); // a missing folder shows up as the write's failure below
    std::vector<std::string> updated;
    for (const std::string &name : names)
        if (stage_level(built, game, name, record) && std::find(updated.begin(), updated.end(), name) == updated.end())
            updated.push_back(name);
    fs::path user = records_folder(game);
    merge_list(names, game, record, user); // first: the records follow the names to their new lines
    stage_titles(built, game);
    for (const std::string &name : updated)
        take_best_time_off(names, name, game, user);
    if (!have_record || record_text(record) != before)
        write_output(record_path, record_text(record));
}
