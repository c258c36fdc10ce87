// controls.cpp -- buttons to speeds, jumps, restarts and screens; the pause screen
#include "play.h"
#include "level.h"
#include "shell.h"
#include "input.h"
#include "records.h"
#include "help.h"
#include <SDL_mixer.h>

static bool watching;
static int interrupted;

void set_watching(bool on)
{
    watching = on;
    interrupted = 0;
}

int watch_interrupted()
{
    return interrupted;
}

// The controls, in the names of the device in hand: under "Paused", and over the first start's play.
enum { HELP_TOP = 120, FIRST_HELP_TOP = 30, HELP_LINE = 15, HELP_LINES = 7, HELP_WIDTH = 310, HELP_GREY = 190 };
static bool first_help;

static void draw_help(int top)
{
    int y = top;
    for (const std::string &line : fit_lines(play_help(last_input_device()), "   ", HELP_WIDTH, HELP_LINES)) {
        BlitTextOutlined((screen->w - text_width(line)) / 2, y, line.c_str(), HELP_GREY, HELP_GREY, HELP_GREY);
        y += HELP_LINE;
    }
}

void show_first_help()
{
    first_help = true;
}

void draw_first_help()
{
    if (first_help)
        draw_help(FIRST_HELP_TOP);
}

bool play_button(int button)
{
    switch (button) {
    case BTN_UPLEFT: case BTN_LEFT: case BTN_DOWNLEFT:
    case BTN_DOWNRIGHT: case BTN_RIGHT: case BTN_UPRIGHT:
    case BTN_B: case BTN_R:
        return true;
    default:
        return false;
    }
}

static bool is_left(int button)
{
    return button == BTN_UPLEFT || button == BTN_LEFT || button == BTN_DOWNLEFT;
}

static bool is_right(int button)
{
    return button == BTN_DOWNRIGHT || button == BTN_RIGHT || button == BTN_UPRIGHT;
}

// A and X do nothing in play on their own: held together they show or hide the tile marks, on the
// console as the M key does on a keyboard.
static bool a_held, x_held;

static void chord_button(int button, bool pressed)
{
    if (button != BTN_A && button != BTN_X)
        return;
    bool &held = button == BTN_A ? a_held : x_held;
    if (pressed && !held && (button == BTN_A ? x_held : a_held))
        toggle_marks();
    held = pressed;
}

void handle_button(int button, bool pressed)
{
    chord_button(button, pressed);
    if (!pressed) {
        // Only the button that set the speed stops it: rolling the stick keeps the player going.
        if ((is_left(button) || is_right(button)) && button == data.dirbutton) {
            data.vx = 0;
            data.held_vx = 0;
        }
        return;
    }
    if (is_left(button) || is_right(button)) {
        // A new direction drops the speed a wall was holding back: otherwise a player who presses
        // left before letting go of right would be pulled back against the wall on the right.
        data.dirbutton = button;
        data.vx = is_left(button) ? -RUN_SPEED : RUN_SPEED;
        data.held_vx = 0;
        return;
    }
    switch (button) {
    case BTN_START: game_pause(); break;
    case BTN_SELECT: data.quit = 1; break;
    case BTN_L:
        level_select();
        select_ran = true;
        break;
    case BTN_R: data.result = -1; break;
    case BTN_B:
        if (data.jumping == 0) { // a press in the air is not remembered for the landing
            data.vy = data.power == 2 ? -2 * data.jump_speed : -data.jump_speed;
            data.jumping = 1;
        }
        break;
    case BTN_Y: hooks.ghost_toggled(); break;
    case BTN_A: // back to the editor this play was started from, on the level it edits
        if (started_from_editor())
            start_editor(get_levelarg() + 1, "r");
        break;
    case BTN_VOLUP: incvol(); break;
    case BTN_VOLDOWN: decvol(); break;
    default: break;
    }
}

void handle_inputs()
{
    input_pass();
    SDL_Event event;
    while (poll_event(&event)) {
        bool button = event.type == SDL_JOYBUTTONDOWN || event.type == SDL_JOYBUTTONUP;
        if (watching) {
            // A watched run is played by its own events, handed to the controls apart from SDL's
            // queue; the player's only end it.
            if (event.type == SDL_QUIT)
                interrupted = 2;
            else if (event.type == SDL_JOYBUTTONDOWN && !interrupted)
                interrupted = 1;
            continue;
        }
        if (event.type == SDL_JOYBUTTONDOWN)
            first_help = false; // the player has found a button
        if (button) {
            if (!watching && play_button(event.jbutton.button))
                hooks.button_noted(event.jbutton.button, event.type == SDL_JOYBUTTONDOWN);
            handle_button(event.jbutton.button, event.type == SDL_JOYBUTTONDOWN);
        } else if (event.type == SDL_QUIT) {
            data.quit = 1;
        }
    }
}

void game_pause()
{
    Mix_PauseMusic();
    BlitTextOutlined(120, 100, "Paused", 190, 190, 190);
    draw_help(HELP_TOP);
    FlipScreen();
    // START ends the pause, and a quit request (the window's close button, SIGTERM, SIGINT) ends it
    // and play: a paused game never blocks a logout. Every other press is thrown away; a release of
    // the direction that set the speed is kept for the resume, so the player does not run on with
    // nothing held.
    bool paused = true, direction_released = false;
    while (paused) {
        input_pass();
        SDL_Event event;
        if (poll_event(&event)) {
            if (event.type == SDL_JOYBUTTONDOWN && event.jbutton.button == BTN_START) {
                paused = false;
            } else if (event.type == SDL_QUIT) {
                data.quit = 1;
                paused = false;
            } else if (event.type == SDL_JOYBUTTONUP && event.jbutton.button == data.dirbutton) {
                direction_released = true;
            }
        }
        wait_ms(PAUSE_POLL_MS);
    }
    Mix_ResumeMusic();
    if (direction_released && (is_left(data.dirbutton) || is_right(data.dirbutton))) {
        hooks.button_noted(data.dirbutton, false); // in the run where play sees it: in this frame
        handle_button(data.dirbutton, false);
    }
}
