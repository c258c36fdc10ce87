// controls.cpp -- buttons to speeds, jumps, restarts and screens; the pause screen
#include "play.h"
#include "level.h"
#include "shell.h"
#include "input.h"
#include "records.h"
#include "run.h"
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
        data.dirbutton = button;
        data.vx = is_left(button) ? -RUN_SPEED : RUN_SPEED;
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
    case BTN_Y: ghost_toggle(); break;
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
        if (watching && !from_run(event)) {
            // A watched run is played by its own events; the player's only end it.
            if (event.type == SDL_QUIT)
                interrupted = 2;
            else if (event.type == SDL_JOYBUTTONDOWN && !interrupted)
                interrupted = 1;
            continue;
        }
        if (button) {
            if (!watching && play_button(event.jbutton.button))
                run_note(event.jbutton.button, event.type == SDL_JOYBUTTONDOWN);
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
    FlipScreen();
    // Everything but START is thrown away while paused, the quit request and releases included.
    bool paused = true;
    while (paused) {
        input_pass();
        SDL_Event event;
        if (poll_event(&event) && event.type == SDL_JOYBUTTONDOWN && event.jbutton.button == BTN_START)
            paused = false;
        wait_ms(PAUSE_POLL_MS);
    }
    Mix_ResumeMusic();
}
