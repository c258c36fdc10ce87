// checking.cpp -- the check beside the editing: its own process, its progress, its answer, and a restart after an edit
#include "editor.h"
#include "input.h"
#include "level.h"
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// The checks run in a process of their own, forked when the editor starts, before SDL has threads (a
// process with threads forks badly under emulation): it has its own copy of the map to play frames in
// while the maker goes on painting, and the memory a search takes goes with it. The editor sends it a
// job, the level as it stands, and reads what it writes once a frame, without waiting: lines led by the
// job's number, "progress TEXT", "route X Y TURNED" a frame, "taken FRAME COL ROW" a pickup, "cursor
// COL ROW", and last "answer TEXT". Lines of a job the editor has given up are dropped.
namespace {

pid_t server = -1;
int to_server = -1, from_server = -1;
int job;                  // the number of the last job sent
bool running;             // and it has not answered yet
std::string pending;      // a line not yet whole
std::string progress;     // the running job's last progress line
level_tiles checked;      // the level it was sent
bool restart;             // an edit came while a check ran: check again once the edit is over
std::vector<route_frame> route;
std::vector<taken_pickup> taken;
bool moved_cursor;
int cursor_col, cursor_row;

// In the check's process: jobs one after another, "ID W H", the level's name and its tiles, until the
// editor closes the pipe.
[[noreturn]] void serve_checks(int jobs, int answers)
{
    FILE *in = fdopen(jobs, "r"), *out = fdopen(answers, "w");
    catch_check_stops();
    check_job next;
    char name[256];
    while (in && out && fscanf(in, "%d %d %d\n", &next.id, &next.w, &next.h) == 3 && next.w > 0 && next.h > 0 &&
           fgets(name, sizeof name, in)) {
        name[strcspn(name, "\n")] = 0;
        next.name = name;
        next.tiles.resize((size_t)next.w * next.h);
        if (fread(next.tiles.data(), 1, next.tiles.size(), in) != next.tiles.size())
            break;
        check_level(out, next);
    }
    _exit(0); // never the editor's way out: that shuts down what the editor still uses
}

bool start_server()
{
    int jobs[2], answers[2];
    if (pipe2(jobs, O_CLOEXEC) != 0)
        return false;
    if (pipe2(answers, O_CLOEXEC) != 0) {
        close(jobs[0]);
        close(jobs[1]);
        return false;
    }
    fflush(NULL); // the child's copies of the buffers would be written twice
    pid_t pid = fork();
    if (pid == 0) {
        close(jobs[1]);
        close(answers[0]);
        serve_checks(jobs[0], answers[1]);
    }
    close(jobs[0]);
    close(answers[1]);
    if (pid < 0) {
        close(jobs[1]);
        close(answers[0]);
        return false;
    }
    server = pid;
    to_server = jobs[1];
    from_server = answers[0];
    fcntl(from_server, F_SETFL, O_NONBLOCK);
    return true;
}

void end_server(int signal)
{
    if (server < 0)
        return;
    close(to_server);
    if (signal)
        kill(server, signal);
    waitpid(server, NULL, 0);
    close(from_server);
    server = to_server = from_server = -1;
    pending.clear();
    running = false;
}

// The stop of the running job, by its number.
void stop_job()
{
    sigval number;
    number.sival_int = job;
    sigqueue(server, CHECK_STOP_SIGNAL, number);
}

bool write_all(int fd, const void *bytes, size_t size)
{
    for (const char *at = (const char *)bytes; size > 0;) {
        ssize_t put = write(fd, at, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        at += put;
        size -= (size_t)put;
    }
    return true;
}

void start_check()
{
    if (server < 0 && !start_server()) {
        show_message("Cannot check: %s", strerror(errno));
        return;
    }
    std::vector<unsigned char> tiles = tiles_to_save();
    std::string header = std::to_string(++job) + " " + std::to_string(data.map_w) + " " + std::to_string(data.map_h) +
                         "\n" + data.levelname + "\n";
    if (!write_all(to_server, header.data(), header.size()) || !write_all(to_server, tiles.data(), tiles.size())) {
        end_server(SIGKILL);
        show_message("The check failed before it answered");
        return;
    }
    checked = current_level();
    running = true;
    restart = false;
    route.clear();
    taken.clear();
    moved_cursor = false;
    progress = "starting";
}

void answered(const std::string &text)
{
    running = false;
    progress.clear();
    edit.answer = text;
    edit.answer_level = checked;
    if (!route.empty()) {
        edit.route = route;
        edit.route_taken = taken;
        edit.route_level = checked;
    }
    bool current = checked == current_level();
    if (moved_cursor && current) {
        edit.col = cursor_col;
        edit.row = cursor_row;
    }
    // The answer, with the warning that play starts inside a tile, while the level is the one checked.
    std::string warning = current ? start_warning() : "";
    if (!warning.empty())
        edit.answer += "; " + warning;
    show_message("%s", edit.answer.c_str());
}

void read_line(const std::string &line)
{
    int id = 0, a, b, c, skip = 0;
    if (sscanf(line.c_str(), "%d %n", &id, &skip) != 1 || id != job || !running)
        return;
    const char *rest = line.c_str() + skip;
    if (!strncmp(rest, "progress ", 9))
        progress = rest + 9;
    else if (sscanf(rest, "route %d %d %d", &a, &b, &c) == 3)
        route.push_back({a, b, c != 0});
    else if (sscanf(rest, "taken %d %d %d", &a, &b, &c) == 3)
        taken.push_back({a, b, c});
    else if (sscanf(rest, "cursor %d %d", &a, &b) == 2) {
        moved_cursor = true;
        cursor_col = a;
        cursor_row = b;
    } else if (!strncmp(rest, "answer ", 7))
        answered(rest + 7);
}

// Everything the check's process has written so far; at its end, it is gone.
void read_answers()
{
    char buffer[4096];
    for (;;) {
        ssize_t got = read(from_server, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return; // nothing more for now
        if (got == 0) {
            bool lost = running;
            end_server(0);
            if (lost)
                show_message("The check failed before it answered");
            return;
        }
        pending.append(buffer, (size_t)got);
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
            read_line(pending.substr(0, end));
    }
}

} // namespace

void start_checks()
{
    start_server(); // a failure is said when a check is asked for
}

void toggle_check()
{
    if (running)
        stop_job(); // it answers with what it found so far
    else
        start_check();
}

void step_check()
{
    if (running && !(checked == current_level())) {
        stop_job(); // its answer would be about a level that is gone: it is dropped
        running = false;
        restart = true;
    }
    if (server >= 0)
        read_answers();
    if (restart && edit.changing.empty() && edit.stroke_col < 0)
        start_check();
}

void end_check()
{
    end_server(SIGKILL);
}

std::string check_progress()
{
    return running ? progress : restart ? "again" : "";
}

bool check_running()
{
    return running || restart;
}
