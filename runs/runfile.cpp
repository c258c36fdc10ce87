// runfile.cpp -- the run file: an input script of the attempt, between a header and an end line
#include "run.h"
#include "input.h"
#include "savefile.h"
#include "play.h"
#include "names.h"
#include "pack.h"
#include "records.h"
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The header and the end line are # lines, so a run file is itself an input script: given to
// TILERUN_INPUT with its level's number on the command line, it plays the run again.
static const char MAGIC[] = "# tilerun run 1";
static const char END[] = "# end";

std::string run_path(const std::string &level)
{
    return user_file("runs/" + level + ".run");
}

std::string board_run_path(const std::string &level)
{
    return user_file("board/" + level + ".run"); // a pack's level beside the pack's records
}

std::string move_run_aside(const std::string &path, const std::string &why)
{
    if (access(path.c_str(), F_OK) != 0)
        return "";
    std::string stem = path.substr(0, path.size() - 4); // without ".run"
    for (int k = 1; k < 1000; k++) {
        std::string aside = stem + ".before-" + why + "-" + std::to_string(k) + ".run";
        if (access(aside.c_str(), F_OK) != 0)
            return rename(path.c_str(), aside.c_str()) == 0 ? aside : "";
    }
    return "";
}

std::string take_old_records_off(const std::string &folder, size_t line, const std::string &name, const std::string &why)
{
    std::string run = folder + "/runs/" + name + ".run", aside, what;
    bool failed;
    int time = take_record_off(folder, line, [&] { aside = move_run_aside(run, why); }, &failed);
    if (failed)
        what = "its old best time could not be taken off";
    else if (time != -1)
        what = "its old best time " + clock_text(time) + " is taken off";
    if (!aside.empty())
        what += (what.empty() ? "its" : " and its") + std::string(" old run is kept as ") + aside;
    return what;
}

std::string run_text(const run_record &run)
{
    char line[96];
    // A run of a pack names it on a line of its own after the first; a run of the built-in levels
    // has none, so its file is as it always was.
    std::string text = std::string(MAGIC) + "\n";
    if (!run.pack.empty())
        text += "# pack " + run.pack + "\n";
    text += "# level " + run.level;
    snprintf(line, sizeof line, "\n# image %016llx\n# time %d\n", run.image, run.time);
    text += line;
    for (const input_event &event : run.events) {
        snprintf(line, sizeof line, "%d %s %d\n", event.step, event.what == INPUT_PRESS ? "press" : "release",
                 event.button);
        text += line;
    }
    return text + END + "\n";
}

bool write_run(const std::string &path, const run_record &run)
{
    return replace_file(path.c_str(), run_text(run).c_str());
}

namespace {

// A header line "# KEY VALUE": the value, or NULL when the line is another.
const char *header_value(const std::string &line, const char *key)
{
    std::string prefix = std::string("# ") + key + " ";
    return line.compare(0, prefix.size(), prefix) ? NULL : line.c_str() + prefix.size();
}

// A decimal or hexadecimal number that fills the whole text and fits.
bool whole(const char *text, int base, unsigned long long max, unsigned long long *value)
{
    if (!*text || !strchr(base == 10 ? "0123456789" : "0123456789abcdef", *text))
        return false;
    char *end;
    errno = 0;
    *value = strtoull(text, &end, base);
    return !*end && errno == 0 && *value <= max;
}

enum { LINE_MAX = 200 }; // far longer than any line of a run

// The reader's state between lines, so that a file is read line by line and left at its first fault.
struct run_reader {
    run_record *run;
    std::string *why;
    int number = 0;          // of the line being read
    int end_line = 0;        // of "# end", once read
    int frame_events = 0;    // events so far in the frame of the last event
    int shift = 0;           // 1 when a "# pack" line comes before the level's
    run_status status = RUN_READ; // RUN_READ while the file may still be a run

    void broken(int line, const std::string &what)
    {
        *why = line ? "line " + std::to_string(line) + ": " + what : what;
        status = RUN_BROKEN;
    }

    void header(const std::string &line)
    {
        if (number == 2 && header_value(line, "pack")) {
            const char *name = header_value(line, "pack");
            if (!valid_pack_name(name))
                return broken(2, "not a pack's name");
            run->pack = name;
            shift = 1;
            return;
        }
        static const char *const keys[] = {"level", "image", "time"};
        int key = number - 2 - shift; // 0, 1, 2
        const char *value = header_value(line, keys[key]);
        unsigned long long n;
        if (!value)
            broken(number, std::string("expected # ") + keys[key]);
        else if (key == 0 && !printable_level_name(value))
            broken(number, "not a level name");
        else if (key == 0)
            run->level = value;
        else if (key == 1 && (strlen(value) != 16 || !whole(value, 16, UINT64_MAX, &n)))
            broken(number, "the checksum is 16 hexadecimal digits");
        else if (key == 1)
            run->image = n;
        else if (!whole(value, 10, RUN_TIME_MAX, &n) || n == 0 || n % FRAME_GAME_MS)
            broken(number, "the time is a positive multiple of 25, at most " + std::to_string(RUN_TIME_MAX));
        else
            run->time = (int)n;
    }

    void event(const std::string &line)
    {
        input_event event;
        if (const char *error = parse_input_line(line.c_str(), &event))
            return broken(number, error);
        if (!event.step)
            return broken(number, "expected an event or the end line");
        if (event.what != INPUT_PRESS && event.what != INPUT_RELEASE)
            return broken(number, "a run holds only presses and releases");
        if (!play_button(event.button))
            return broken(number, "button " + std::to_string(event.button) + " does not play");
        if (event.step > run->time / FRAME_GAME_MS)
            return broken(number, "an event after the run's last frame");
        bool same_frame = !run->events.empty() && event.step == run->events.back().step;
        if (!run->events.empty() && event.step < run->events.back().step)
            return broken(number, "events out of order");
        frame_events = same_frame ? frame_events + 1 : 1;
        if (frame_events > RUN_FRAME_EVENTS_MAX)
            return broken(number, "more than " + std::to_string(RUN_FRAME_EVENTS_MAX) + " events in frame " +
                                      std::to_string(event.step));
        run->events.push_back(event);
    }

    // One whole line, its LF (and a CR before it) taken off.
    void line(const std::string &text)
    {
        number++;
        if (end_line)
            broken(end_line, "text after the end line");
        else if (number == 1 && text != MAGIC)
            broken(1, "not a run file");
        else if (number == 1)
            return;
        else if (number <= 4 + shift)
            header(text);
        else if (text == END)
            end_line = number;
        else
            event(text);
    }

    // The end of the file; `rest` is what follows the last LF.
    void finish(const std::string &rest)
    {
        if (end_line && rest.empty())
            return;
        if (end_line)
            return broken(end_line, "text after the end line");
        // A first line cut short is still the start of a run file when it is the start of its first line.
        std::string first = rest.substr(0, rest.find_last_not_of('\r') + 1);
        if (number == 0 && strncmp(MAGIC, first.c_str(), first.size()))
            return broken(1, "not a run file");
        *why = number + !rest.empty() <= 4 + shift ? "cut short in its header" : "cut short before its end line";
        status = RUN_TRUNCATED;
    }
};

// The file at path opened for reading when it is a regular file of a run's size; else -1 with
// what is wrong in reader. A FIFO opened without O_NONBLOCK would wait for a writer.
int open_run_file(const char *path, run_reader *reader)
{
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reader->status = RUN_MISSING;
        return -1;
    }
    struct stat info;
    if (fstat(fd, &info) != 0)
        reader->status = RUN_MISSING;
    else if (S_ISDIR(info.st_mode))
        reader->broken(0, "not a run file");
    else if (!S_ISREG(info.st_mode))
        reader->broken(0, "not a regular file");
    else if (info.st_size > RUN_FILE_MAX)
        reader->broken(0, "larger than " + std::to_string(RUN_FILE_MAX) + " bytes");
    if (reader->status == RUN_READ)
        return fd;
    close(fd);
    return -1;
}

} // namespace

// Every line must end in LF and the end line must close the file: a file cut short anywhere,
// mid-line included, lacks one or the other and reads as truncated, not as a shorter run. The
// file is read a block at a time and left at its first fault, at most RUN_FILE_MAX bytes of it.
run_status read_run(const char *path, run_record *run, std::string *why)
{
    *run = {};
    run_reader reader{run, why};
    int fd = open_run_file(path, &reader);
    if (fd < 0)
        return reader.status;
    std::string line;
    char block[65536];
    long total = 0;
    ssize_t got;
    while (reader.status == RUN_READ && (got = read(fd, block, sizeof block)) > 0) {
        total += got;
        if (total > RUN_FILE_MAX) { // grown since it was opened
            reader.broken(0, "larger than " + std::to_string(RUN_FILE_MAX) + " bytes");
            break;
        }
        for (ssize_t i = 0; i < got && reader.status == RUN_READ; i++) {
            if (block[i] != '\n') {
                line += block[i];
                if (line.size() > LINE_MAX)
                    reader.broken(reader.number + 1, "line too long");
                continue;
            }
            if (!line.empty() && line.back() == '\r') // written on a system whose lines end in CR LF
                line.pop_back();
            reader.line(line);
            line.clear();
        }
    }
    if (reader.status == RUN_READ && got < 0)
        reader.broken(0, "cannot be read");
    if (reader.status == RUN_READ)
        reader.finish(line);
    close(fd);
    if (reader.status != RUN_READ)
        *run = {};
    return reader.status;
}
