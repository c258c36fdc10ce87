// checking.cpp -- the check beside the editing: its own process, its progress, its answer, and a restart after an edit
#include "editor.h"
#include "input.h"
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// The check runs in a child process forked with the level as it stands: it has its own copy of the
// map to play frames in while the maker goes on painting, and the memory its search takes goes with
// it. It writes lines to a pipe that the editor reads once a frame, without waiting:
// "progress TEXT", "route X Y TURNED" a frame, "taken FRAME COL ROW" a pickup, "cursor COL ROW",
// and last "answer TEXT".
namespace {

pid_t child = -1;
int from_child = -1;
std::string pending;      // a line not yet whole
std::string progress;     // the last progress line
level_tiles checked;      // the level the running check was started on
bool restart;             // an edit came while a check ran: check again once the edit is over
std::vector<route_frame> route;
std::vector<taken_pickup> taken;
bool moved_cursor, got_answer;
int cursor_col, cursor_row;

void end_child(int signal)
{
    if (child < 0)
        return;
    if (signal)
        kill(child, signal);
    waitpid(child, NULL, 0);
    child = -1;
    close(from_child);
    from_child = -1;
    pending.clear();
    progress.clear();
}

void start_check()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        show_message("Cannot check: %s", strerror(errno));
        return;
    }
    fflush(NULL); // the child's copies of the buffers would be written twice
    // The stop signal waits, blocked, until the child has its handler: a stop asked at once must not
    // end the child before it can answer.
    sigset_t stop, before;
    sigemptyset(&stop);
    sigaddset(&stop, CHECK_STOP_SIGNAL);
    sigprocmask(SIG_BLOCK, &stop, &before);
    pid_t pid = fork();
    if (pid != 0)
        sigprocmask(SIG_SETMASK, &before, NULL);
    if (pid == 0) {
        close(ends[0]);
        check_level(ends[1]);
        _exit(0); // never the editor's way out: that shuts down the display the editor still uses
    }
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        show_message("Cannot check: %s", strerror(errno));
        return;
    }
    child = pid;
    from_child = ends[0];
    fcntl(from_child, F_SETFL, O_NONBLOCK);
    checked = current_level();
    restart = false;
    route.clear();
    taken.clear();
    moved_cursor = got_answer = false;
    progress = "starting";
}

void answered(const std::string &text)
{
    bool current = checked == current_level();
    got_answer = true;
    edit.answer = text;
    edit.answer_level = checked;
    if (!route.empty()) {
        edit.route = route;
        edit.route_taken = taken;
        edit.route_level = checked;
    }
    if (moved_cursor && current) {
        edit.col = cursor_col;
        edit.row = cursor_row;
    }
    show_message("%s", text.c_str());
}

void read_line(const std::string &line)
{
    int a, b, c;
    if (line.rfind("progress ", 0) == 0)
        progress = line.substr(9);
    else if (sscanf(line.c_str(), "route %d %d %d", &a, &b, &c) == 3)
        route.push_back({a, b, c != 0});
    else if (sscanf(line.c_str(), "taken %d %d %d", &a, &b, &c) == 3)
        taken.push_back({a, b, c});
    else if (sscanf(line.c_str(), "cursor %d %d", &a, &b) == 2) {
        moved_cursor = true;
        cursor_col = a;
        cursor_row = b;
    } else if (line.rfind("answer ", 0) == 0)
        answered(line.substr(7));
}

// Everything the child has written so far; at its end, the child is gone.
void read_child()
{
    char buffer[4096];
    for (;;) {
        ssize_t got = read(from_child, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return; // nothing more for now
        if (got == 0) {
            if (!got_answer)
                show_message("The check failed before it answered");
            end_child(0);
            return;
        }
        pending.append(buffer, (size_t)got);
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
            read_line(pending.substr(0, end));
    }
}

} // namespace

void toggle_check()
{
    if (child >= 0) {
        kill(child, CHECK_STOP_SIGNAL); // it answers with what it found so far
        return;
    }
    start_check();
}

void step_check()
{
    if (child >= 0 && !(checked == current_level())) {
        end_child(SIGKILL); // its answer would be about a level that is gone
        restart = true;
    }
    if (child >= 0)
        read_child();
    if (restart && edit.changing.empty() && edit.stroke_col < 0)
        start_check();
}

void end_check()
{
    end_child(SIGKILL);
}

std::string check_progress()
{
    return child >= 0 ? progress : restart ? "again" : "";
}

bool check_running()
{
    return child >= 0 || restart;
}
