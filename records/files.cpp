// files.cpp -- the best-time file and the progress file
#include "records.h"
#include "level.h"
#include "savefile.h"
#include <cstdlib>
#include <cstring>
#include <unistd.h>

fpos_t pos; // start of the record of the level last looked up, or the end of the file

static const char HISCORE_PATH[] = "data/user/hiscore";
static const char PROGRESS_PATH[] = "data/user/udata";
enum { RECORD_BYTES = 19 }; // the time, spaces up to 18 characters, LF

static int missing_records; // lines absent before the level last looked up

// Play goes on when records cannot be written; the player is told once.
static void cannot_save()
{
    static bool told;
    if (!told)
        printf("Records cannot be saved in data/user/: play goes on without them\n");
    told = true;
}

// The number at the start of a record or progress line; fallback when it holds none.
static int read_number(const char *text, int fallback)
{
    char *end;
    long value = strtol(text, &end, 10);
    return end == text ? fallback : (int)value;
}

void load_hiscore()
{
    missing_records = 0;
    FILE *file = fopen(HISCORE_PATH, "r");
    if (!file) {
        file = fopen(HISCORE_PATH, "a"); // creates it; never truncates one that merely cannot be read
        if (file) {
            fgetpos(file, &pos);
            fclose(file);
        }
        missing_records = data.level;
        data.besttime = -1;
        return;
    }
    char line[RECORD_BYTES + 1];
    for (int i = 0; i <= data.level; i++) {
        fgetpos(file, &pos);
        if (!fgets(line, sizeof line, file)) {
            missing_records = data.level - i; // the record goes on line `level`, not on line i
            data.besttime = -1;
            fclose(file);
            return;
        }
    }
    data.besttime = read_number(line, -1); // a record without a number can be beaten
    fclose(file);
}

static void put_record(FILE *file, int time)
{
    fprintf(file, "%-18d\n", time);
}

void save_hiscore()
{
    FILE *file = fopen(HISCORE_PATH, "r+");
    if (!file) {
        cannot_save();
        return;
    }
    fsetpos(file, &pos);
    // Lines of lower levels that never got a record read as "no best time" until they do.
    for (; missing_records > 0; missing_records--)
        put_record(file, -1);
    put_record(file, data.finaltime);
    if (fclose(file) != 0)
        cannot_save();
}

static void write_progress(int level)
{
    char text[16];
    snprintf(text, sizeof text, "%d\n", level);
    // Replaced whole through a temporary file: a power cut leaves the old or the new progress.
    if (!replace_file(PROGRESS_PATH, text))
        cannot_save();
    sync();
}

void load_progress()
{
    FILE *file = fopen(PROGRESS_PATH, "r");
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
    int level = read_number(line, 0);
    data.level = level < 0 ? 0 : level;
    data.maxlevel = data.level;
}

void save_progress()
{
    data.maxlevel = data.level;
    write_progress(data.level);
}
