// runfile.cpp -- the run file: an input script of the attempt, between a header and an end line
#include "run.h"
#include "input.h"
#include "savefile.h"
#include "play.h"
#include "pack.h"
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The header and the end line are # lines, so a run file is itself an input script: given to
// TILERUN_INPUT with its level's number on the command line, it plays the run again.
static const char MAGIC[] = "# tilerun run 1";
static const char END[] = "# end";

std::string run_path(const std::string &level)
{
    return user_file("runs/" + level + ".run");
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

run_status broken(std::string *why, int line, const std::string &what)
{
    *why = "line " + std::to_string(line) + ": " + what;
    return RUN_BROKEN;
}

} // namespace

// Every line must end in LF and the end line must close the file: a file cut short anywhere,
// mid-line included, lacks one or the other and reads as truncated, not as a shorter run.
run_status read_run(const char *path, run_record *run, std::string *why)
{
    FILE *file = fopen(path, "r");
    if (!file)
        return RUN_MISSING;
    std::vector<std::string> lines;
    std::string line;
    bool closed = true;
    int too_long = 0; // the first line longer than any line of a run
    for (int c; (c = fgetc(file)) != EOF;) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (line.size() < 200) {
            line += (char)c;
        } else if (!too_long) {
            too_long = (int)lines.size() + 1;
        }
        closed = c == '\n';
    }
    fclose(file);
    if (too_long)
        return broken(why, too_long, "line too long");
    if (!closed)
        lines.push_back(line);

    *run = {};
    unsigned long long number;
    const char *value;
    size_t n = lines.size();
    auto missing = [&](size_t i) { return i >= n || (i == n - 1 && !closed); };
    if (n == 0 || (missing(0) && !strncmp(MAGIC, lines[0].c_str(), lines[0].size()))) {
        *why = "cut short in its header";
        return RUN_TRUNCATED;
    }
    if (lines[0] != MAGIC)
        return broken(why, 1, "not a run file");
    size_t first = 1; // the header line of the level
    if (!missing(1) && (value = header_value(lines[1], "pack"))) {
        if (!valid_pack_name(value))
            return broken(why, 2, "not a pack's name");
        run->pack = value;
        first = 2;
    }
    const char *keys[] = {"level", "image", "time"};
    for (size_t i = first; i < first + 3; i++) {
        int number_of_line = (int)i + 1;
        if (missing(i)) {
            *why = "cut short in its header";
            return RUN_TRUNCATED;
        }
        if (!(value = header_value(lines[i], keys[i - first])))
            return broken(why, number_of_line, std::string("expected # ") + keys[i - first]);
        if (i == first) {
            run->level = value;
        } else if (i == first + 1) {
            if (strlen(value) != 16 || !whole(value, 16, UINT64_MAX, &number))
                return broken(why, number_of_line, "the checksum is 16 hexadecimal digits");
            run->image = number;
        } else {
            if (!whole(value, 10, INT32_MAX, &number) || number == 0 || number % FRAME_GAME_MS)
                return broken(why, number_of_line, "the time is a positive multiple of 25");
            run->time = (int)number;
        }
    }
    int frames = run->time / FRAME_GAME_MS;
    for (size_t i = first + 3; i < n; i++) {
        int number_of_line = (int)i + 1;
        if (missing(i))
            break;
        if (lines[i] == END && i == n - 1)
            return RUN_READ;
        if (lines[i] == END)
            return broken(why, number_of_line, "text after the end line");
        input_event event;
        if (const char *error = parse_input_line(lines[i].c_str(), &event))
            return broken(why, number_of_line, error);
        if (!event.step)
            return broken(why, number_of_line, "expected an event or the end line");
        if (event.what != INPUT_PRESS && event.what != INPUT_RELEASE)
            return broken(why, number_of_line, "a run holds only presses and releases");
        if (!play_button(event.button))
            return broken(why, number_of_line, "button " + std::to_string(event.button) + " does not play");
        if (event.step > frames)
            return broken(why, number_of_line, "an event after the run's last frame");
        if (!run->events.empty() && event.step < run->events.back().step)
            return broken(why, number_of_line, "events out of order");
        run->events.push_back(event);
    }
    *why = "cut short before its end line";
    return RUN_TRUNCATED;
}
