// input.h -- where button events come from: joystick, keyboard, input scripts; recording, traces, fast mode
#pragma once
#include <SDL.h>
#include <initializer_list>
#include <string>

enum {
    BTN_UP, BTN_UPLEFT, BTN_LEFT, BTN_DOWNLEFT, BTN_DOWN, BTN_DOWNRIGHT, BTN_RIGHT, BTN_UPRIGHT,
    BTN_START, BTN_SELECT, BTN_L, BTN_R, BTN_A, BTN_B, BTN_X, BTN_Y,
    BTN_VOLUP, BTN_VOLDOWN, BTN_CLICK, BTN_COUNT
};

// Reads the TILERUN_* variables; a script that cannot be read or parsed ends the program (status 2).
void input_setup();
// Every loop that reads input calls this once per pass, right before it reads its events.
void input_pass();
// The current pass, counted from 1.
int input_step();
// From now on a key pressed with Ctrl stays a key event instead of becoming a button: the level
// editor's Ctrl chords, so that Ctrl+Z is never the paint button Z. Play has no such chords.
void keep_ctrl_keys();
// While on, a key that types a printable character (letters, digits, '-', ...) stays a key event
// instead of becoming a button, its character in keysym.unicode: a name is typed on the keyboard
// while the stick keys, Enter and Escape still work the on-screen one, and Backspace is A, its delete.
// Off again, typing is as before.
void type_keys(bool on);
// SIGINT and SIGTERM only note themselves; poll_event hands them to the loops as a quit request.
// Called before SDL starts, which then keeps these handlers instead of its own: SDL 1.2's handler
// pushes a quit event, and can wait forever on the event queue's lock held by the SDL_PollEvent
// the signal interrupted.
void catch_quit_signals();
// The same for the tools that read no quit request (--board, the pack files): the signal ends them
// as it would by default, and SDL, started for a check of a run, still leaves it alone.
void end_on_quit_signals();
// The last quit signal caught (SIGINT or SIGTERM), or 0 while none has been.
int quit_signal();
// SDL_PollEvent for game code: keys arrive as joystick button events, a quit signal caught since the
// last call as one SDL_QUIT, and what is read is recorded.
int poll_event(SDL_Event *event);
// Of these buttons, the one pressed last among those still held down by the events poll_event has
// read, whatever loop read them; -1 when none of them is held.
int last_held(std::initializer_list<int> buttons);
// SDL_Delay, skipped in fast mode; a quit signal not yet handed on ends it early.
void wait_ms(Uint32 ms);
bool fast_mode();
// Where the last button press came from, so that the screens name the buttons the player has in
// hand. Until a press says otherwise: the keyboard on a desktop, the console's buttons on the console.
enum input_device { DEVICE_KEYBOARD, DEVICE_CONSOLE, DEVICE_PAD };
input_device last_input_device();
// Called while the screen still exists, before the libraries shut down: saves the shots due so far,
// or every shot still due when the run ends here rather than going on in another of our programs;
// flushes the record and the trace, and hands the pass count on.
void input_finish(bool run_ends);
// One line of the play trace, after a frame's timer step: the frame's step, then the state's fields
// in the order of the trace's first line.
void trace_frame(int step, std::initializer_list<int> fields);

enum input_action {
    INPUT_PRESS, INPUT_RELEASE, INPUT_QUIT, INPUT_SHOT, INPUT_PAD_PRESS, INPUT_PAD_RELEASE, INPUT_AXIS, INPUT_HAT,
    INPUT_WAIT, INPUT_TYPE
};
// A script's "STEP wait" holds the script at that step, the passes going on, for as long as `busy`
// says the program is at work that a player would wait for (the editor's check); a program that
// names nothing never waits.
void script_waits_for(bool (*busy)());
// One line of an input script: at input pass `step`, a button pressed or released, a quit request,
// a screenshot saved to `path`, a wait, a raw event of the script's gamepad: its button pressed or
// released, an axis moved or a hat turned to `value`, or a key typed: the press and release of the
// key of the printable ASCII character `value`, as a keyboard sends them.
struct input_event {
    int step;
    input_action what;
    int button; // the console's button, or the pad's button, axis or hat
    std::string path;
    int value = 0;
};
// Reads one line of an input script into event: NULL when it is an event or a blank or # line
// (then step is 0), else what is wrong with it.
const char *parse_input_line(const char *line, input_event *event);
