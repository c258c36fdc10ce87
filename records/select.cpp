// select.cpp -- the level select screen: browse unlocked levels, preview, play, or open the editor
#include "records.h"
#include "names.h"
#include "level.h"
#include "pack.h"
#include "shell.h"
#include "input.h"
#include "help.h"
#include "titles.h"
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

enum { SELECT_FRAME_MS = 70, SELECT_GREY = 150, PLAY_FONT = 12, SELECT_FONT = 32, NOTICE_FRAMES = 20,
       REASON_FRAMES = 60 };
// The lines in small print, in the room the screen's big texts leave: the set's name above the best
// time, the level's title under the number, the buttons above the level's name.
enum { SMALL_FONT = 10, SMALL_LEFT = 2, SMALL_WIDTH = 316, SET_TOP = -1, TITLE_TOP = 133, TITLE_LINE = 14,
       TITLE_LINES = 2, HINT_TOP = 177, HINT_LINE = 13, HINT_LINES = 2 };
// A browsing button held down steps again this many frames after its press (about 0.3 s), then once a frame.
enum { REPEAT_FRAMES = 4 };

// Without the run code there is never a run to watch.
static const char *no_run(int) { return "No run saved"; }
const char *(*watch_level)(int level) = no_run;

static const char *notice;  // why Y found nothing to watch, or A or X no editor, shown for a while
static int notice_frames;
static int world_best;      // game ms of the world's best run fetched for the level's image, -1 for none
static std::string reason;  // why the editor made no new level, in the small font for a while longer
static int reason_frames;

// Without the run code no world's best is known either.
static int no_world_best() { return -1; }
int (*world_best_time)() = no_world_best;

static void load_world_best()
{
    world_best = world_best_time();
}

static void show_notice(const char *text)
{
    notice = text;
    notice_frames = text ? NOTICE_FRAMES : 0;
}

// Browsing never passes maxlevel going up; a level above it (given on the command line) wraps or
// drops back into the unlocked range on the first step up, while steps down go on from it.
int browse_level(int level, int step)
{
    switch (step) {
    case 1: return level < data.maxlevel ? level + 1 : 0;
    case -1: return level > 0 ? level - 1 : data.maxlevel;
    case 5: return level < data.maxlevel - 4 ? level + 5 : data.maxlevel;
    case -5: return level > 4 ? level - 5 : 0;
    default: return level;
    }
}

// The level set in play as the top line names it.
static std::string set_title()
{
    if (pack.empty())
        return "Built-in levels";
    pack_info info;
    std::string why;
    return printable_text(read_pack_info(pack, &info, &why) ? info.title : pack);
}

static void draw_small_lines(const std::vector<std::string> &lines, int top, int step)
{
    for (const std::string &line : lines) {
        BlitTextOutlined(SMALL_LEFT, top, line.c_str(), SELECT_GREY, SELECT_GREY, SELECT_GREY);
        top += step;
    }
}

// Drawn over what the screen's own texts leave free; a notice or the editor's reason takes the
// place of the title and the hints while it shows.
static void draw_select_lines(bool notice_shown)
{
    CloseFont();
    LoadFont(SMALL_FONT);
    draw_small_lines(fit_lines({set_title()}, "", SMALL_WIDTH, 1), SET_TOP, 0);
    if (!notice_shown)
        draw_small_lines(fit_lines(select_help(last_input_device()), "   ", SMALL_WIDTH, HINT_LINES), HINT_TOP,
                         HINT_LINE);
    CloseFont();
    LoadFont(PLAY_FONT);
    std::string title = level_title(data.levelname);
    if (!notice_shown && !title.empty()) {
        std::vector<std::string> words;
        for (size_t at = 0, space; at <= title.size(); at = space + 1) {
            space = title.find(' ', at);
            space = space == std::string::npos ? title.size() : space;
            if (space > at)
                words.push_back(title.substr(at, space - at));
        }
        draw_small_lines(fit_lines(words, " ", SMALL_WIDTH, TITLE_LINES), TITLE_TOP, TITLE_LINE);
    }
    CloseFont();
    LoadFont(SELECT_FONT);
}

static void draw_select(int step)
{
    char text[20];
    if (step == 0) {
        draw_map(); // the preview lies over the previous frame's picture
        if (data.besttime != -1)
            BlitTextOutlined(5, 5, clock_text(data.besttime).c_str(), SELECT_GREY, SELECT_GREY, SELECT_GREY);
        if (world_best != -1)
            BlitTextOutlined(5, 40, ("World " + clock_text(world_best)).c_str(), SELECT_GREY, SELECT_GREY, SELECT_GREY);
    } else {
        FillScreen(NULL, 0, 0, 0);
        load_level_name();
    }
    snprintf(text, sizeof text, "%d", data.level);
    BlitTextOutlined(144, 100, text, SELECT_GREY, SELECT_GREY, SELECT_GREY);
    BlitTextOutlined(2, 200, printable_text(data.levelname).c_str(), SELECT_GREY, SELECT_GREY, SELECT_GREY);
    draw_select_lines(notice_frames > 0 || reason_frames > 0);
    if (notice_frames > 0) {
        notice_frames--;
        BlitTextOutlined(2, 160, notice, SELECT_GREY, SELECT_GREY, SELECT_GREY);
    }
    if (reason_frames > 0) {
        reason_frames--;
        CloseFont();
        LoadFont(PLAY_FONT);
        BlitTextOutlined(2, 150, "No new level:", SELECT_GREY, SELECT_GREY, SELECT_GREY);
        BlitTextOutlined(2, 165, reason.c_str(), SELECT_GREY, SELECT_GREY, SELECT_GREY);
        CloseFont();
        LoadFont(SELECT_FONT);
    }
}

// Y: the level shown is played from its saved run in the play screen's font, then browsing goes on.
static void watch_shown_level()
{
    CloseFont();
    LoadFont(PLAY_FONT);
    show_notice(watch_level(data.level));
    CloseFont();
    LoadFont(SELECT_FONT);
}

void start_editor(int number, const char *mode)
{
    shutdown_nomenu();
    // The editor works on the set shown here: the level number counts in its list.
    setenv(PACK_VARIABLE, pack.c_str(), 1);
    char text[16];
    snprintf(text, sizeof text, "%d", number);
    execl("./leveleditor", "./leveleditor", text, mode, (char *)NULL);
    exit(0);
}

static int browse_step(int button)
{
    switch (button) {
    case BTN_LEFT: return -1;
    case BTN_RIGHT: return 1;
    case BTN_L: return 5;
    case BTN_R: return -5;
    default: return 0;
    }
}

void level_select(const char *why)
{
    CloseFont();
    LoadFont(SELECT_FONT);
    notice_frames = 0;
    load_world_best();
    reason = why ? why : "";
    reason_frames = why ? REASON_FRAMES : 0;
    bool done = false;
    int step = 0, held = 0; // held: frames since the browsing button was pressed
    while (!done) {
        input_pass();
        SDL_Event event;
        while (poll_event(&event)) {
            if (event.type == SDL_QUIT) {
                data.quit = 1;
                done = true;
            } else if (event.type == SDL_JOYBUTTONDOWN) {
                int button = event.jbutton.button;
                if (browse_step(button)) {
                    // A press steps at once, so a tap let go within the same frame still moves.
                    step = browse_step(button);
                    data.level = browse_level(data.level, step);
                    held = 0;
                } else if (button == BTN_SELECT) {
                    done = true;
                    data.quit = 1;
                } else if (button == BTN_B)
                    done = true;
                else if ((button == BTN_A || button == BTN_X) && access("./leveleditor", X_OK) != 0)
                    show_notice("No level editor"); // looked for first: a failed start ends the game
                else if (button == BTN_A || button == BTN_X)
                    start_editor(data.level + 1, button == BTN_X ? "n" : NULL);
                else if (button == BTN_START) {
                    // The chooser leaves the font closed; a new set starts where its progress stands.
                    if (pack_chooser()) {
                        load_progress();
                        SDL_FreeSurface(data.map);
                        load_level();
                        load_hiscore();
                    }
                    LoadFont(SELECT_FONT);
                    done = done || data.quit;
                } else if (button == BTN_Y) {
                    watch_shown_level();
                    done = done || data.quit;
                }
            } else if (event.type == SDL_JOYBUTTONUP && browse_step(event.jbutton.button)) {
                step = 0;
                SDL_FreeSurface(data.map);
                load_level();
                load_hiscore();
                load_world_best();
            }
        }
        // Held, the step repeats once a frame after a pause long enough that one tap is one level.
        if (step && held++ >= REPEAT_FRAMES)
            data.level = browse_level(data.level, step);
        draw_select(step);
        FlipScreen();
        wait_ms(SELECT_FRAME_MS);
    }
    data.result = -1;
    CloseFont();
    LoadFont(PLAY_FONT);
}
