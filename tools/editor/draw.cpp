// draw.cpp -- the editor's picture: the level as the game draws it, the mark, the cursor and the status line
#include "editor.h"
#include "help.h"
#include "kinds.h"
#include "level.h"
#include "shell.h"
#include <cstdio>
#include <string>

enum { STATUS_GREY = 220, BAND_GREY = 40 };
constexpr int SWATCH = 10; // the brush colour's square, in screen pixels

static void fill(int x, int y, int w, int h, int r, int g, int b)
{
    if (w <= 0 || h <= 0)
        return;
    SDL_Rect rect = {(Sint16)x, (Sint16)y, (Uint16)w, (Uint16)h};
    FillScreen(&rect, r, g, b);
}

static void outline(int x, int y, int w, int h, int r, int g, int b)
{
    fill(x, y, w, 1, r, g, b);
    fill(x, y + h - 1, w, 1, r, g, b);
    fill(x, y, 1, h, r, g, b);
    fill(x + w - 1, y, 1, h, r, g, b);
}

// Two rings just outside the tile, magenta inside black: no tile colour hides both, and the tile
// itself stays visible even when tiles are one pixel.
static void draw_cursor()
{
    int x = edit.col * data.tile_w, y = edit.row * data.tile_h;
    outline(x - 2, y - 2, data.tile_w + 4, data.tile_h + 4, 0, 0, 0);
    outline(x - 1, y - 1, data.tile_w + 2, data.tile_h + 2, 255, 0, 255);
}

// The start: the player's square where every attempt begins, as a yellow ring inside a black one,
// so that the tile under it stays visible and a wall painted there is seen to hold it.
static void draw_start()
{
    SDL_Rect start = start_square();
    outline(start.x - 1, start.y - 1, start.w + 2, start.h + 2, 0, 0, 0);
    outline(start.x, start.y, start.w, start.h, 255, 255, 0);
}

// The mark: a cyan ring inside its edge tiles, so that it and the cursor's rings never cover each other.
static void draw_mark()
{
    if (edit.mark.w == 0)
        return;
    int x = edit.mark.col * data.tile_w, y = edit.mark.row * data.tile_h;
    int w = edit.mark.w * data.tile_w, h = edit.mark.h * data.tile_h;
    outline(x, y, w, h, 0, 255, 255);
    outline(x + 1, y + 1, w - 2, h - 2, 0, 0, 0);
}

// The name cut short with "..." until the line fits in `room` pixels.
static std::string fitted_name(const std::string &rest, int room)
{
    std::string name = data.levelname;
    if (text_width(name + rest) <= room)
        return name;
    while (!name.empty() && text_width(name + "..." + rest) > room)
        name.pop_back();
    return name + "...";
}

// A text too long for `room` pixels breaks at the last space that fits, as often as it needs.
static std::vector<std::string> wrapped_lines(std::string text, int room)
{
    std::vector<std::string> lines;
    while (text_width(text) > room) {
        size_t cut = text.rfind(' ');
        while (cut != std::string::npos && cut > 0 && text_width(text.substr(0, cut)) > room)
            cut = text.rfind(' ', cut - 1);
        if (cut == std::string::npos || cut == 0)
            break;
        lines.push_back(text.substr(0, cut));
        text.erase(0, cut + 1);
    }
    lines.push_back(text);
    return lines;
}

// A message takes as many lines of the band as it needs.
static std::vector<std::string> message_lines()
{
    return wrapped_lines(edit.message, SCREEN_W - 4);
}

// One line in the small font along the top edge, where levels keep their open sky, or along the
// bottom edge while the cursor is up there: level (numbered from 1, as the command line and the
// level select screen's editor count), name, * when changed, cursor column and row, the brush's
// name and colour. A message takes its place for a while, shown even while the line is hidden.
static void draw_status()
{
    bool message = edit.message_frames > 0;
    if (edit.hide_status && !message)
        return;
    std::vector<std::string> lines = message ? message_lines() : std::vector<std::string>{""};
    int skip = TTF_FontLineSkip(font), band = skip * (int)lines.size();
    int cursor_top = edit.row * data.tile_h - 2;
    int y = cursor_top < band ? SCREEN_H - band : 0;
    fill(0, y, SCREEN_W, band, BAND_GREY, BAND_GREY, BAND_GREY);
    if (!message) {
        char rest[128];
        std::string progress = check_progress();
        snprintf(rest, sizeof rest, "%s  %d,%d  %s%s%s", level_changed() ? "*" : "", edit.col, edit.row,
                 kinds[edit.brush].name, progress.empty() ? "" : "  check: ", progress.c_str());
        std::string number = std::to_string(edit.number) + " ";
        lines[0] = number + fitted_name(rest, SCREEN_W - SWATCH - 10 - text_width(number)) + rest;
        const tile_kind &brush = kinds[edit.brush];
        int sx = SCREEN_W - SWATCH - 3, sy = y + (skip - SWATCH) / 2;
        outline(sx - 1, sy - 1, SWATCH + 2, SWATCH + 2, STATUS_GREY, STATUS_GREY, STATUS_GREY);
        fill(sx, sy, SWATCH, SWATCH, brush.fr, brush.fg, brush.fb);
    }
    for (size_t i = 0; i < lines.size(); i++)
        BlitText(2, y + skip * (int)i, lines[i].c_str(), STATUS_GREY, STATUS_GREY, STATUS_GREY);
}

// The last check's answer in a box across the middle of the screen, until its key closes it; it says
// when the level has changed since.
static void draw_answer()
{
    if (!edit.show_answer || edit.answer.empty())
        return;
    std::vector<std::string> lines = wrapped_lines("Last check: " + edit.answer, SCREEN_W - 24);
    if (!(edit.answer_level == current_level()))
        lines.push_back("(the level has changed since)");
    int skip = TTF_FontLineSkip(font), h = skip * (int)lines.size() + 8, y = (SCREEN_H - h) / 2;
    fill(6, y, SCREEN_W - 12, h, BAND_GREY, BAND_GREY, BAND_GREY);
    outline(6, y, SCREEN_W - 12, h, STATUS_GREY, STATUS_GREY, STATUS_GREY);
    for (size_t i = 0; i < lines.size(); i++)
        BlitText(12, y + 4 + skip * (int)i, lines[i].c_str(), STATUS_GREY, STATUS_GREY, STATUS_GREY);
}

void draw_editor()
{
    FillScreen(NULL, 0, 0, 0); // the strip beyond the grid and tiles of no kind would keep old cursors
    draw_map();
    draw_start();
    draw_mark();
    draw_cursor();
    draw_answer();
    draw_status();
    if (edit.show_help)
        draw_help();
}

// No level to draw: only the message, why the level cannot be opened.
void draw_refusal()
{
    FillScreen(NULL, 0, 0, 0);
    draw_status();
}
