// controls.cpp -- the editor's buttons and mouse: cursor, brush, painting, saving, leaving
#include "editor.h"
#include "input.h"
#include "kinds.h"
#include "level.h"
#include <algorithm>
#include <cstdarg>
#include <cstdio>

editor_state edit;

// Stick buttons 0-7 as tile steps, in the order of their button indices.
static const int stick_dx[8] = {0, -1, -1, -1, 0, 1, 1, 1};
static const int stick_dy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

void show_message(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(edit.message, sizeof edit.message, format, args);
    va_end(args);
    edit.message_frames = MESSAGE_FRAMES;
    printf("leveleditor: %s\n", edit.message);
}

static void move_cursor(int dx, int dy)
{
    edit.col = std::clamp(edit.col + dx, 0, data.map_w - 1);
    edit.row = std::clamp(edit.row + dy, 0, data.map_h - 1);
    if (edit.painting)
        paint_tile(edit.col, edit.row, edit.brush);
}

// A press moves by its own direction at once; holding repeats with every direction held, so two
// arrow keys held together move diagonally as the stick's diagonal does.
void step_editor_frame()
{
    if (edit.message_frames > 0)
        edit.message_frames--;
    if (edit.confirm_frames > 0)
        edit.confirm_frames--;
    if (!edit.held)
        return;
    int since = ++edit.held_frames - REPEAT_DELAY_FRAMES;
    if (since < 0 || since % REPEAT_EVERY_FRAMES)
        return;
    int dx = 0, dy = 0;
    for (int b = BTN_UP; b <= BTN_UPRIGHT; b++) {
        if (edit.held & 1u << b) {
            dx += stick_dx[b];
            dy += stick_dy[b];
        }
    }
    move_cursor(std::clamp(dx, -1, 1), std::clamp(dy, -1, 1));
}

static void ask_to_leave()
{
    if (!level_changed() || edit.confirm_frames > 0) {
        edit.leave = true;
        return;
    }
    edit.confirm_frames = CONFIRM_FRAMES;
    show_message("Not saved! SELECT again to leave");
}

static void press(int button)
{
    if (button <= BTN_UPRIGHT) {
        edit.held |= 1u << button;
        edit.held_frames = 0;
        move_cursor(stick_dx[button], stick_dy[button]);
        return;
    }
    switch (button) {
    case BTN_B:
        edit.painting = true;
        paint_tile(edit.col, edit.row, edit.brush);
        break;
    case BTN_A: edit.brush = (edit.brush + KIND_COUNT - 1) % KIND_COUNT; break;
    case BTN_Y: edit.brush = (edit.brush + 1) % KIND_COUNT; break;
    case BTN_L: fill_row(edit.row, edit.brush); break;
    case BTN_R: fill_column(edit.col, edit.brush); break;
    case BTN_START: save_level(); break;
    case BTN_SELECT: ask_to_leave(); break;
    case BTN_X: check_solvable(); break;
    case BTN_CLICK: edit.hide_status = !edit.hide_status; break;
    default: break;
    }
}

static void release(int button)
{
    if (button <= BTN_UPRIGHT)
        edit.held &= ~(1u << button);
    else if (button == BTN_B)
        edit.painting = false;
}

// The mouse puts the cursor on the tile under it; its left button paints the brush, its right
// button erases. Positions in the strip beyond the grid are no tile.
static void mouse_at(int x, int y, Uint8 buttons)
{
    int col = find_tile(x, AXIS_X), row = find_tile(y, AXIS_Y);
    if (col < 0 || row < 0 || col >= data.map_w || row >= data.map_h)
        return;
    edit.col = col;
    edit.row = row;
    if (buttons & SDL_BUTTON(SDL_BUTTON_LEFT))
        paint_tile(col, row, edit.brush);
    else if (buttons & SDL_BUTTON(SDL_BUTTON_RIGHT))
        paint_tile(col, row, KIND_EMPTY);
}

void handle_editor_event(const SDL_Event &event)
{
    switch (event.type) {
    case SDL_JOYBUTTONDOWN: press(event.jbutton.button); break;
    case SDL_JOYBUTTONUP: release(event.jbutton.button); break;
    case SDL_MOUSEBUTTONDOWN: mouse_at(event.button.x, event.button.y, SDL_BUTTON(event.button.button)); break;
    case SDL_MOUSEMOTION: mouse_at(event.motion.x, event.motion.y, event.motion.state); break;
    case SDL_QUIT: edit.quit = true; break;
    default: break;
    }
}
