// files.cpp -- the best-time file and the progress file
#include "records.h"
#include "level.h"
#include "pack.h"
#include "numbers.h"
#include "savefile.h"
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>

int pos; // the line of the best-time file that the last lookup was for

enum { RECORD_BYTES = 19, NO_RECORD = -1 }; // a record: the time, spaces up to 18 characters, LF

// Play goes on when records cannot be written; the player is told once.
static void cannot_save()
{
    static bool told;
    if (!told)
        printf("Records cannot be saved in data/user/: play goes on without them\n");
    told = true;
}

static void put_record(std::string &text, int time)
{
    char record[RECORD_BYTES + 1];
    snprintf(record, sizeof record, "%-18d\n", time);
    text += record;
}

// Reads the next line of the best-time file, its line break included, into raw; false at its end.
// *time is the line's record, or NO_RECORD for a line the game would not have written: another
// width, no number, a number too large or negative other than -1, or a last line cut short before
// its line break.
static bool read_record(FILE *file, int *time, std::string *raw = NULL)
{
    char line[RECORD_BYTES + 1];
    size_t len = 0;
    int c = fgetc(file);
    if (c == EOF)
        return false;
    if (raw)
        raw->clear();
    for (; c != EOF; c = fgetc(file)) { // the whole line, however long: it is one level's
        if (len < RECORD_BYTES)
            line[len] = (char)c;
        if (raw)
            *raw += (char)c;
        len++;
        if (c == '\n')
            break;
    }
    *time = NO_RECORD;
    if (len != RECORD_BYTES || line[len - 1] != '\n')
        return true;
    line[len] = 0;
    int value;
    std::string canonical;
    if (read_int(line, &value) == NUMBER_OK && (value >= 0 || value == NO_RECORD)) {
        put_record(canonical, value);
        if (canonical == line) // a NUL inside the line makes it shorter than the record
            *time = value;
    }
    return true;
}

std::string hiscore_line(int time)
{
    std::string text;
    put_record(text, time);
    return text;
}

int hiscore_line_record(const std::string &line)
{
    FILE *file = fmemopen((void *)line.data(), line.size(), "r");
    int time = NO_RECORD;
    if (file) {
        read_record(file, &time);
        fclose(file);
    }
    return time;
}

void load_hiscore()
{
    pos = data.level;
    data.besttime = NO_RECORD;
    FILE *file = fopen(user_file("hiscore").c_str(), "r");
    if (!file) {
        file = fopen(user_file("hiscore").c_str(), "a"); // creates it; never truncates one that merely cannot be read
        if (file)
            fclose(file);
        return;
    }
    int time;
    for (int line = 0; line <= data.level && read_record(file, &time); line++)
        if (line == data.level)
            data.besttime = time;
    fclose(file);
}

// The file is written anew whole and replaces the old one in one step: a kill at any moment leaves
// either. Lines of the list are written as records; lines past it (records of levels a shorter list
// no longer names) are kept byte for byte, and none is ever added there.
record_save save_best_time(const char *path, int line, int levels, int time, const std::function<void()> &with_record)
{
    record_save result = {false, false, NO_RECORD};
    // The file is read, compared and replaced under the folder's lock: another copy of the game
    // saving at the same time either comes before or after, and never writes over a better time.
    int lock = lock_folder_of(path);
    FILE *file = fopen(path, "r");
    if (!file && errno != ENOENT) {
        unlock_folder(lock);
        result.failed = true;
        return result; // there but unreadable: writing anew would lose its records
    }
    std::string text, raw;
    int stored, lines = 0;
    for (; file && read_record(file, &stored, &raw); lines++) {
        if (lines == line)
            result.best = stored;
        if (lines < levels)
            put_record(text, lines == line && (stored == NO_RECORD || time < stored) ? time : stored);
        else
            text += raw;
    }
    if (file)
        fclose(file);
    if (result.best != NO_RECORD && result.best <= time) {
        unlock_folder(lock); // the file holds this time or a better one, saved by another copy
        return result;
    }
    for (; lines <= line; lines++)
        put_record(text, lines == line ? time : NO_RECORD);
    if (replace_file(path, text)) {
        result.saved = true;
        result.best = time;
        if (with_record)
            with_record(); // the record's run goes with it, before another copy can replace the time
    } else {
        result.failed = true;
    }
    unlock_folder(lock);
    return result;
}

bool save_hiscore(const std::function<void()> &with_record)
{
    int levels = check_level_list();
    if (pos < 0 || pos >= levels) {
        printf("Best time not saved: level %d is not in the level list of %d levels\n", pos, levels);
        return false;
    }
    record_save saved = save_best_time(user_file("hiscore").c_str(), pos, levels, data.finaltime, with_record);
    if (saved.failed)
        cannot_save();
    data.besttime = saved.best;
    return saved.saved;
}

// The progress stored at path, or -1 when there is none (no file, no number, or a negative one).
int finished_levels(int levels)
{
    FILE *file = fopen(user_file("hiscore").c_str(), "r");
    if (!file)
        return 0;
    int time, count = 0;
    for (int line = 0; line < levels && read_record(file, &time); line++)
        count += time != NO_RECORD;
    fclose(file);
    return count;
}

bool carry_records(const std::vector<std::string> &before, const std::vector<std::string> &after)
{
    FILE *file = fopen(user_file("hiscore").c_str(), "r");
    if (!file)
        return true; // no records to carry
    std::vector<int> times;
    int time;
    while (times.size() < before.size() && read_record(file, &time))
        times.push_back(time);
    fclose(file);
    std::vector<int> kept(after.size(), NO_RECORD);
    size_t lines = 0; // up to the last level that keeps a record
    for (size_t i = 0; i < after.size(); i++)
        for (size_t j = 0; j < times.size(); j++)
            if (before[j] == after[i]) {
                kept[i] = times[j];
                lines = kept[i] == NO_RECORD ? lines : i + 1;
                break;
            }
    std::string text;
    for (size_t i = 0; i < lines; i++)
        put_record(text, kept[i]);
    return replace_file(user_file("hiscore").c_str(), text.c_str());
}

static int read_progress(const char *path)
{
    FILE *file = fopen(path, "r");
    if (!file)
        return -1;
    char line[10] = "";
    if (!fgets(line, sizeof line, file))
        line[0] = 0;
    fclose(file);
    line[strcspn(line, "\n")] = 0;
    int level;
    return read_int(line, &level) == NUMBER_OK && level >= 0 ? level : -1;
}

int save_progress_file(const char *path, int level, bool *saved)
{
    int lock = lock_folder_of(path);
    int stored = read_progress(path);
    *saved = true;
    if (stored < level) { // progress never goes down, whichever copy of the game saved it
        char text[16];
        snprintf(text, sizeof text, "%d\n", level);
        // Replaced whole through a temporary file: a power cut leaves the old or the new progress.
        *saved = replace_file(path, text);
        sync();
        stored = *saved ? level : stored;
    }
    unlock_folder(lock);
    return stored;
}

bool progress_saved()
{
    return access(user_file("udata").c_str(), F_OK) == 0;
}

void load_progress()
{
    int level = read_progress(user_file("udata").c_str());
    if (level < 0 && access(user_file("udata").c_str(), F_OK) != 0) {
        bool saved;
        level = save_progress_file(user_file("udata").c_str(), 0, &saved);
        if (!saved)
            cannot_save();
        data.level = level < 0 ? 0 : level;
        return;
    }
    // No number, a negative one or one too large for an int: play starts at the first level.
    data.level = level < 0 ? 0 : level;
    data.maxlevel = data.level;
}

void save_progress()
{
    bool saved;
    int stored = save_progress_file(user_file("udata").c_str(), data.level, &saved);
    if (!saved)
        cannot_save();
    data.maxlevel = stored > data.level ? stored : data.level;
}
