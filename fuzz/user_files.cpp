// user_files.cpp -- fuzz target: the best-time, progress and volume files as the game reads and rewrites them
#include "support.h"
#include "level.h"
#include "records.h"
#include "shell.h"
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

enum { LEVELS = 4, RECORD_BYTES = 19, NEW_TIME = 1234 };

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    enter_scratch_game();
    write_file("data/levels/level-list", "a\nb\nc\nd\n");
    return 0;
}

// Exactly what the game writes for a time: the number, spaces up to 18 characters, LF.
static bool is_record_line(const std::string &line)
{
    char *end;
    long long value = strtoll(line.c_str(), &end, 10);
    char expected[64];
    snprintf(expected, sizeof expected, "%-18lld\n", value);
    return end != line.c_str() && value >= -1 && value <= INT_MAX && line == expected;
}

// The same bytes as each of the three files. The first byte also picks the level finished.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    for (const char *path : {"data/user/hiscore", "data/user/udata", "data/user/volume"})
        write_file(path, bytes, size);
    data = game_data{};
    load_progress();
    require(data.level >= 0 && data.level == data.maxlevel, "progress is a level from 0");
    loadvol();

    int before[LEVELS + 2];
    for (int level = 0; level < LEVELS + 2; level++) {
        data.level = level;
        load_hiscore();
        require(data.besttime >= -1, "a best time below -1");
        before[level] = data.besttime;
    }
    data.level = size ? bytes[0] % (LEVELS + 2) : 0;
    int finished = data.level;
    load_hiscore();
    data.finaltime = NEW_TIME;
    bool saved = save_hiscore();
    bool better = finished < LEVELS && (before[finished] == -1 || NEW_TIME < before[finished]);
    require(saved == better, "saved exactly for a better time on a level of the list");
    require(data.besttime == (saved ? NEW_TIME : before[finished]), "besttime is the file's record after the save");

    // What is on disk now: whole records for the lines of the list, every old record kept and the
    // new one in its place, and the lines past the list (however long) kept byte for byte.
    std::string text = read_file("data/user/hiscore");
    if (!saved)
        return 0;
    std::string old(reinterpret_cast<const char *>(bytes), size);
    size_t past = 0; // where the old file's lines past the list begin, if it has any
    for (int line = 0; line < LEVELS && past != std::string::npos; line++) {
        past = old.find('\n', past);
        past += past != std::string::npos;
    }
    std::string kept = past == std::string::npos ? "" : old.substr(past);
    require(text.size() >= kept.size() && text.compare(text.size() - kept.size(), kept.size(), kept) == 0,
            "a line past the list changed");
    std::string records = text.substr(0, text.size() - kept.size());
    require(records.size() % RECORD_BYTES == 0 && records.size() / RECORD_BYTES <= LEVELS, "file shape");
    for (size_t at = 0; at < records.size(); at += RECORD_BYTES)
        require(is_record_line(records.substr(at, RECORD_BYTES)), "a line that is no record");
    for (int level = 0; level < LEVELS; level++) {
        data.level = level;
        load_hiscore();
        require(data.besttime == (level == finished ? NEW_TIME : before[level]), "a record changed or lost");
    }
    return 0;
}
