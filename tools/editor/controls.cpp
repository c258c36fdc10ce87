// controls.cpp -- the editor's buttons, chords, keys and mouse: cursor, brush, painting, the mark, saving, leaving
#include "editor.h"
#include "input.h"
#include "kinds.h"
#include "level.h"
#include "pack.h"
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

editor_state edit;

// Stick buttons 0-7 as tile steps, in the order of their button indices.
static const int stick_dx[8] = {0, -1, -1, -1, 0, 1, 1, 1};
static const int stick_dy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

static unsigned chords;         // chord buttons held, one bit per button
static int press_dx, press_dy;  // the stick presses of this frame, moved as one step at its end

void show_message(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(edit.message, sizeof edit.message, format, args);
    va_end(args);
    edit.message_frames = MESSAGE_FRAMES;
    printf("leveleditor: %s\n", edit.message);
}

static bool chord_held(int button)
{
    return chords & 1u << (button - CHORD_MARK);
}

// On the desktop Shift stands in for the mark chord, as it marks text.
static bool marking_held()
{
    return chord_held(CHORD_MARK) || (SDL_GetModState() & KMOD_SHIFT);
}

static void mark_between(int col, int row)
{
    edit.mark = {std::min(col, edit.mark_col), std::min(row, edit.mark_row), std::abs(col - edit.mark_col) + 1,
                 std::abs(row - edit.mark_row) + 1};
}

// With the mark chord held, the first step starts a new mark at the tile it leaves.
static void move_cursor(int dx, int dy)
{
    if (!dx && !dy)
        return;
    bool marking = marking_held();
    if (marking && !edit.marking) {
        edit.mark_col = edit.col;
        edit.mark_row = edit.row;
    }
    edit.marking = marking;
    edit.col = std::clamp(edit.col + dx, 0, data.map_w - 1);
    edit.row = std::clamp(edit.row + dy, 0, data.map_h - 1);
    if (edit.marking)
        mark_between(edit.col, edit.row);
    if (edit.painting)
        paint_tile(edit.col, edit.row, edit.brush);
}

// Presses of two directions in one frame are one diagonal step, as the stick's diagonal is: a
// stroke paints no extra tile on the way.
static void move_pressed()
{
    move_cursor(std::clamp(press_dx, -1, 1), std::clamp(press_dy, -1, 1));
    press_dx = press_dy = 0;
}

// Tiles a held direction moves the cursor in the frame `since` frames after the repeat began:
// slow at first for single tiles, then faster each second, so that a 320-column level is crossed
// in five seconds.
static int repeat_steps(int since)
{
    if (since < 0)
        return 0;
    if (since < REPEAT_FASTER_FRAMES)
        return since % REPEAT_EVERY_FRAMES == 0;
    return std::min(1 << (since - REPEAT_FASTER_FRAMES) / REPEAT_FASTER_FRAMES, (int)REPEAT_MOST_STEPS);
}

// A press moves by its own direction at once; holding repeats with every direction held, so two
// arrow keys held together move diagonally as the stick's diagonal does. The edit chord's
// directions resize, once a press. A faster repeat still moves tile by tile, so that B held
// paints every tile passed.
void step_editor_frame()
{
    move_pressed();
    if (edit.message_frames > 0)
        edit.message_frames--;
    if (edit.confirm_frames > 0)
        edit.confirm_frames--;
    if (edit.asking_frames > 0)
        edit.asking_frames--;
    if (!edit.held || chord_held(CHORD_EDIT))
        return;
    int steps = repeat_steps(++edit.held_frames - REPEAT_DELAY_FRAMES);
    int dx = 0, dy = 0;
    for (int b = BTN_UP; b <= BTN_UPRIGHT; b++) {
        if (edit.held & 1u << b) {
            dx += stick_dx[b];
            dy += stick_dy[b];
        }
    }
    for (int i = 0; i < steps; i++)
        move_cursor(std::clamp(dx, -1, 1), std::clamp(dy, -1, 1));
}

// SELECT goes back to play and closing the window (or a script's quit) ends the editor; with
// unsaved changes either first asks for a second press within three seconds.
static void ask_to_leave(bool *leaving, const char *again)
{
    if (!level_changed() || edit.confirm_frames > 0) {
        *leaving = true;
        return;
    }
    edit.confirm_frames = CONFIRM_FRAMES;
    show_message("Not saved! %s", again);
}

// The level as it stands is played from a copy, so the level file changes only when saved; an
// unchanged level is played from its file, where a finish counts as a best time. The editing
// waits for the way back.
static void play_level()
{
    if (!level_changed() || write_play_copy()) {
        edit.play = true;
        edit.leave = true;
    }
}

// START and Ctrl+S. A built-in level, or one with a best time, asks first: saved over, its time
// comes off. B then saves a new level in the player's own pack instead, START saves over it.
static void save_pressed()
{
    end_change();
    if (edit.asking_frames > 0) {
        edit.asking_frames = 0;
        save_level();
    } else if (level_changed() && save_asks()) {
        edit.asking_frames = CONFIRM_FRAMES;
        show_message("%s: B saves it as a new level in %s; START again saves over it%s",
                     pack.empty() ? "A built-in level" : "It has a best time", OWN_PACK_TITLE,
                     data.besttime != -1 ? " and takes its best time off" : "");
    } else {
        save_level();
    }
}

static void resize_by(int dx, int dy)
{
    resize_level(next_size(data.map_w, AXIS_X, dx), next_size(data.map_h, AXIS_Y, dy));
    show_message("Size %dx%d", data.map_w, data.map_h);
}

// Volume down held: B undoes, Y redoes (as Ctrl+Z and Ctrl+Y), the stick resizes, START plays,
// X plays the fastest route the last check found, L renames the level and R removes it, the stick
// press shows the controls.
static void edit_chord(int button)
{
    switch (button) {
    case BTN_B: undo_change(); break;
    case BTN_Y: redo_change(); break;
    case BTN_START: play_level(); break;
    case BTN_X: play_route(); break;
    case BTN_L: rename_edited_level(); break;
    case BTN_R: remove_edited_level(); break;
    case BTN_CLICK: edit.show_help = true; break;
    default: break;
    }
}

static void toggle_answer()
{
    if (edit.answer.empty())
        show_message("No answer yet: check the level (X) first");
    else
        edit.show_answer = !edit.show_answer;
}

// Volume up held: B fills the mark, L copies it, R cuts it, Y pastes at the cursor, A mirrors it;
// X renames the pack and START removes it; the stick press opens or closes the panel with the last
// check's answer.
static void mark_chord(int button)
{
    switch (button) {
    case BTN_CLICK: toggle_answer(); break;
    case BTN_B: fill_mark(); break;
    case BTN_L: copy_mark(); break;
    case BTN_R: cut_mark(); break;
    case BTN_Y: paste_copy(); break;
    case BTN_A: mirror_mark(); break;
    case BTN_X: rename_edited_pack(); break;
    case BTN_START: remove_edited_pack(); break;
    default: break;
    }
}

static void press(int button)
{
    if (button == CHORD_EDIT || button == CHORD_MARK) {
        chords |= 1u << (button - CHORD_MARK);
        return;
    }
    if (button <= BTN_UPRIGHT) {
        edit.held |= 1u << button;
        edit.held_frames = 0;
        if (chord_held(CHORD_EDIT))
            resize_by(stick_dx[button], stick_dy[button]);
        else {
            press_dx += stick_dx[button];
            press_dy += stick_dy[button];
        }
        return;
    }
    move_pressed(); // a button pressed after a direction in the same frame acts where it led
    if (chord_held(CHORD_EDIT))
        return edit_chord(button);
    if (chord_held(CHORD_MARK))
        return mark_chord(button);
    if (button == BTN_B && edit.asking_frames > 0) {
        edit.asking_frames = 0;
        save_as_own_level();
        return;
    }
    switch (button) {
    case BTN_B:
        begin_change("paint");
        edit.painting = true;
        paint_tile(edit.col, edit.row, edit.brush);
        break;
    case BTN_A: edit.brush = (edit.brush + KIND_COUNT - 1) % KIND_COUNT; break;
    case BTN_Y: edit.brush = (edit.brush + 1) % KIND_COUNT; break;
    case BTN_L: fill_row_step(); break;
    case BTN_R: fill_column_step(); break;
    case BTN_START: save_pressed(); break;
    case BTN_SELECT: ask_to_leave(&edit.leave, (editor_button(BTN_SELECT) + " again to leave").c_str()); break;
    case BTN_X: toggle_check(); break;
    case BTN_CLICK: edit.hide_status = !edit.hide_status; break;
    default: break;
    }
}

void release_held_buttons()
{
    chords = 0;
    edit.held = 0;
    edit.marking = false;
    if (edit.painting) {
        edit.painting = false;
        end_change();
    }
}

static void release(int button)
{
    if (button == CHORD_EDIT || button == CHORD_MARK) {
        chords &= ~(1u << (button - CHORD_MARK)); // the mark keeps growing if the chord comes back before a plain step
    } else if (button <= BTN_UPRIGHT) {
        edit.held &= ~(1u << button);
    } else if (button == BTN_B && edit.painting) {
        edit.painting = false;
        end_change();
    }
}

// Every tile on the line from the stroke's last tile to (col, row), both ends included.
static void paint_line(int col, int row, int kind)
{
    int c = edit.stroke_col, r = edit.stroke_row;
    int dc = std::abs(col - c), dr = -std::abs(row - r), sc = c < col ? 1 : -1, sr = r < row ? 1 : -1;
    for (int err = dc + dr;;) {
        paint_tile(c, r, kind);
        if (c == col && r == row)
            break;
        if (2 * err >= dr) {
            err += dr;
            c += sc;
        }
        if (2 * err <= dc) {
            err += dc;
            r += sr;
        }
    }
    edit.stroke_col = col;
    edit.stroke_row = row;
}

static void end_stroke()
{
    if (edit.stroke_col >= 0)
        end_change();
    edit.stroke_col = edit.stroke_row = -1;
}

// A mouse button puts the cursor on the tile under the pointer. The left button paints the brush
// and the right button erases, along the whole line the mouse went; with Shift the left button
// marks instead. A pointer that only rests or passes over the level moves nothing: SDL reports
// where it rests when the editor starts, and reports it at the window's edge as it leaves, and
// either would move the cursor the stick left elsewhere, for the next B to paint there. A stroke
// ends where the mouse leaves the grid: positions beyond it are no tile, and the tiles at the edge
// are not painted for them.
static void mouse_at(int x, int y, Uint8 buttons, bool pressed)
{
    bool left = buttons & SDL_BUTTON(SDL_BUTTON_LEFT), right = buttons & SDL_BUTTON(SDL_BUTTON_RIGHT);
    int col = find_tile(x, AXIS_X), row = find_tile(y, AXIS_Y);
    if ((!left && !right) || col < 0 || row < 0 || col >= data.map_w || row >= data.map_h) {
        end_stroke();
        return;
    }
    edit.col = col;
    edit.row = row;
    if (left && (SDL_GetModState() & KMOD_SHIFT)) {
        if (pressed) {
            edit.mark_col = col;
            edit.mark_row = row;
        }
        mark_between(col, row);
        return;
    }
    if (pressed) {
        end_stroke();
        begin_change(left ? "paint" : "erase");
        edit.stroke_col = col;
        edit.stroke_row = row;
    }
    if (edit.stroke_col >= 0)
        paint_line(col, row, left ? edit.brush : KIND_EMPTY);
}

// The desktop's Ctrl keys, which the input layer hands on as keys: the edit and mark chords'
// actions under the names every editor gives them.
static void ctrl_key(SDLKey key, bool shift)
{
    switch (key) {
    case SDLK_z: shift ? redo_change() : undo_change(); break;
    case SDLK_y: redo_change(); break;
    case SDLK_c: copy_mark(); break;
    case SDLK_x: cut_mark(); break;
    case SDLK_v: paste_copy(); break;
    case SDLK_m: mirror_mark(); break;
    case SDLK_f: fill_mark(); break;
    case SDLK_s: save_pressed(); break;
    case SDLK_LEFT: resize_by(-1, 0); break;
    case SDLK_RIGHT: resize_by(1, 0); break;
    case SDLK_UP: resize_by(0, -1); break;
    case SDLK_DOWN: resize_by(0, 1); break;
    default: break;
    }
}

void handle_editor_event(const SDL_Event &event)
{
    // The controls close at the next press, which does nothing else: it was meant for them.
    if (edit.show_help && (event.type == SDL_JOYBUTTONDOWN || event.type == SDL_KEYDOWN ||
                           event.type == SDL_MOUSEBUTTONDOWN)) {
        edit.show_help = false;
        return;
    }
    switch (event.type) {
    case SDL_JOYBUTTONDOWN: press(event.jbutton.button); break;
    case SDL_JOYBUTTONUP: release(event.jbutton.button); break;
    case SDL_KEYDOWN:
        if (event.key.keysym.mod & KMOD_CTRL)
            ctrl_key(event.key.keysym.sym, event.key.keysym.mod & KMOD_SHIFT);
        else if (event.key.keysym.sym == SDLK_p)
            play_level();
        else if (event.key.keysym.sym == SDLK_g)
            play_route();
        else if (event.key.keysym.sym == SDLK_i)
            toggle_answer();
        else if (event.key.keysym.sym == SDLK_F1 || event.key.keysym.sym == SDLK_h)
            edit.show_help = true;
        else if (event.key.keysym.sym == SDLK_F2)
            (event.key.keysym.mod & KMOD_SHIFT) ? rename_edited_pack() : rename_edited_level();
        else if (event.key.keysym.sym == SDLK_DELETE)
            (event.key.keysym.mod & KMOD_SHIFT) ? remove_edited_pack() : remove_edited_level();
        break;
    case SDL_MOUSEBUTTONDOWN:
        mouse_at(event.button.x, event.button.y, SDL_BUTTON(event.button.button), true);
        break;
    case SDL_MOUSEBUTTONUP: end_stroke(); break;
    case SDL_MOUSEMOTION: mouse_at(event.motion.x, event.motion.y, event.motion.state, false); break;
    case SDL_ACTIVEEVENT:
        if (!event.active.gain && (event.active.state & SDL_APPMOUSEFOCUS))
            end_stroke();
        break;
    case SDL_QUIT: ask_to_leave(&edit.quit, "Close again to quit"); break;
    default: break;
    }
}
