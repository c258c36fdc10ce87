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
    require(saved == (finished < LEVELS), "saved exactly for the levels of the list");

    // What is on disk now: whole records, no more lines than the list, every old record kept
    // and the new one in its place.
    std::string text = read_file("data/user/hiscore");
    if (!saved)
        return 0;
    require(text.size() % RECORD_BYTES == 0 && text.size() / RECORD_BYTES <= LEVELS, "file shape");
    for (size_t at = 0; at < text.size(); at += RECORD_BYTES)
        require(is_record_line(text.substr(at, RECORD_BYTES)), "a line that is no record");
    for (int level = 0; level < LEVELS + 2; level++) {
        data.level = level;
        load_hiscore();
        require(data.besttime == (level == finished ? NEW_TIME : level < LEVELS ? before[level] : -1),
                "a record changed or lost");
    }
    return 0;
}
