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

// Reads the next line of the best-time file; false at its end. *time is the line's record, or
// NO_RECORD for a line the game would not have written: another width, no number, a number too
// large or negative other than -1, or a last line cut short before its line break.
static bool read_record(FILE *file, int *time)
{
    char line[RECORD_BYTES + 1];
    size_t len = 0;
    int c = fgetc(file);
    if (c == EOF)
        return false;
    for (; c != EOF; c = fgetc(file)) { // the whole line, however long: it is one level's
        if (len < RECORD_BYTES)
            line[len] = (char)c;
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

// The file is written anew whole, one line per level up to the last one that has a record and never
// past the level list, and replaces the old one in one step: a kill at any moment leaves either.
bool save_hiscore()
{
    int levels = check_level_list();
    if (pos < 0 || pos >= levels)
        return false; // a level beyond the list has no line of its own
    std::string text;
    FILE *file = fopen(user_file("hiscore").c_str(), "r");
    if (!file && errno != ENOENT) {
        cannot_save(); // there but unreadable: writing anew would lose its records
        return false;
    }
    int time, lines = 0;
    for (; file && lines < levels && read_record(file, &time); lines++)
        put_record(text, lines == pos ? data.finaltime : time);
    if (file)
        fclose(file);
    for (; lines <= pos; lines++)
        put_record(text, lines == pos ? data.finaltime : NO_RECORD);
    if (replace_file(user_file("hiscore").c_str(), text.c_str()))
        return true;
    cannot_save();
    return false;
}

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

static void write_progress(int level)
{
    char text[16];
    snprintf(text, sizeof text, "%d\n", level);
    // Replaced whole through a temporary file: a power cut leaves the old or the new progress.
    if (!replace_file(user_file("udata").c_str(), text))
        cannot_save();
    sync();
}

void load_progress()
{
    FILE *file = fopen(user_file("udata").c_str(), "r");
    if (!file) {
        write_progress(0);
        data.level = 0;
        return;
    }
    char line[10] = "";
    if (!fgets(line, sizeof line, file))
        line[0] = 0;
    fclose(file);
    line[strcspn(line, "\n")] = 0;
    int level;
    // No number, a negative one or one too large for an int: play starts at the first level.
    data.level = read_int(line, &level) == NUMBER_OK && level >= 0 ? level : 0;
    data.maxlevel = data.level;
}

void save_progress()
{
    data.maxlevel = data.level;
    write_progress(data.level);
}
