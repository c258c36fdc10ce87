// boardchooser.cpp -- the pack chooser's "On the board" lines: the list --fetch-packs kept, and B's
// download and install in the helper program, with a progress bar and any button cancelling
#include "boardpacks.h"
#include "helper.h"
#include "input.h"
#include "level.h"
#include "names.h"
#include "pack.h"
#include "records.h"
#include "shell.h"
#include <poll.h>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace {

enum { BAR_X = 20, BAR_Y = 120, BAR_W = 280, BAR_H = 12, SLICE_MS = 70, LINE_MAX = 200 };

void draw_progress(const board_pack &p, long long done, long long total)
{
    FillScreen(NULL, 0, 0, 0);
    BlitText(4, 4, ("Downloading " + p.title).c_str(), 255, 255, 255);
    BlitText(4, 200, "Any button cancels", 150, 150, 150);
    SDL_Rect frame = {BAR_X, BAR_Y, BAR_W, BAR_H}, inner = {BAR_X + 1, BAR_Y + 1, BAR_W - 2, BAR_H - 2};
    FillScreen(&frame, 150, 150, 150);
    FillScreen(&inner, 0, 0, 0);
    inner.w = (Uint16)(total > 0 ? (BAR_W - 2) * std::min(done, total) / total : 0);
    FillScreen(&inner, 255, 255, 255);
    FlipScreen();
}

// The helper's last line that is no progress line, and the progress so far.
struct helper_output {
    std::string pending, last;
    long long done = 0, total = 0;
};

void take_lines(helper_output *out, const char *bytes, size_t n)
{
    out->pending.append(bytes, n);
    for (size_t end; (end = out->pending.find('\n')) != std::string::npos;) {
        std::string line = out->pending.substr(0, std::min(end, (size_t)LINE_MAX));
        out->pending.erase(0, end + 1);
        if (sscanf(line.c_str(), "progress %lld %lld", &out->done, &out->total) != 2)
            out->last = line;
    }
    if (out->pending.size() > LINE_MAX)
        out->pending.clear(); // no line of the helper's is this long
}

} // namespace

std::vector<board_pack> board_chooser_packs()
{
#ifdef TILERUN_BOARD
    return read_board_packs();
#else
    return {};
#endif
}

void draw_board_pack(const board_pack &p, int y, bool lit, int c)
{
    BlitText(4, y, ((lit ? "> " : "  ") + p.title).c_str(), c, c, c);
    std::string about = "   On the board: " + (p.author.empty() ? "" : "by " + p.author + ", ") +
                        std::to_string(p.levels.size()) + (p.levels.size() == 1 ? " level" : " levels");
    BlitText(4, y + 16, about.c_str(), c, c, c);
}

std::string board_levels_line(const board_pack &p)
{
    std::string line = "Author times:";
    for (const board_level &level : p.levels)
        line += " " + level.name + " " + (level.clock.empty() ? "-" : level.clock);
    return line;
}

std::string install_board_pack(const board_pack &p, std::string *notice)
{
    int from = -1;
    pid_t child = start_helper({"--board", "--get-pack", p.name, "--progress"}, &from);
    if (child < 0) {
        *notice = "The download cannot start";
        return "";
    }
    helper_output out;
    bool cancelled = false, ended = false;
    while (!ended && !cancelled) {
        draw_progress(p, out.done, out.total);
        struct pollfd wait = {from, POLLIN, 0};
        if (poll(&wait, 1, SLICE_MS) > 0) {
            char bytes[512];
            ssize_t n = read(from, bytes, sizeof bytes);
            if (n > 0)
                take_lines(&out, bytes, (size_t)n);
            ended = n <= 0;
        }
        input_pass();
        SDL_Event event;
        while (poll_event(&event)) {
            if (event.type == SDL_QUIT)
                data.quit = 1;
            cancelled = cancelled || event.type == SDL_QUIT || event.type == SDL_JOYBUTTONDOWN;
        }
    }
    if (cancelled)
        kill(child, SIGTERM); // the helper installs nothing until the whole zip is in
    close(from);
    int status;
    waitpid(child, &status, 0);
    // A stop that came as the install began waited for its end: the helper's own line says which.
    std::string said = board_text(printable_text(out.last));
    size_t mark = out.last.find(": pack ");
    if (mark != std::string::npos && out.last.size() > 10 && out.last.ends_with(" installed")) {
        std::string name = out.last.substr(mark + 7, out.last.size() - 10 - mark - 7);
        *notice = "Installed " + p.title;
        if (valid_pack_name(name))
            return name;
    }
    *notice = cancelled ? "Download cancelled: nothing installed" : "Not installed: " + said;
    return "";
}
