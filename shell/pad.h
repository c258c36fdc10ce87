// pad.h -- desktop gamepads turned into the console's stick and buttons, before the game sees an event
#pragma once
#include <SDL.h>
#include <string>

// Joystick indices that no device has. Input scripts push their pad events as PAD_SCRIPTED; events
// already in the console's terms (a script's buttons, the releases when pads are counted anew) come
// as CONSOLE_EVENT, so that they are never taken for a pad's buttons.
enum { PAD_SCRIPTED = 253, CONSOLE_EVENT = 254 };

// A stick leaves the centre beyond a third of its travel and returns below a quarter of it, so a
// stick resting near the edge of the dead zone never chatters.
enum { AXIS_ENGAGE = 32768 / 3, AXIS_RELEASE = 32768 / 4 };

// The player's button file, read when the first pad appears and written with the defaults when missing.
extern const char PAD_FILE[];

// A joystick event as SDL reports it: a button (index) pressed or released, an axis (index) moved
// to value, or a hat (index) turned to value.
SDL_Event joystick_event(Uint8 type, int which, int index, int value);

// Opens every joystick SDL reports; those with axes or hats are desktop pads, the others (the
// console's own) pass through unchanged.
void pads_open();
// Called once per input pass: about once a second, looks whether the machine's input devices
// changed, and if so counts and opens the joysticks anew (neither SDL 1.2 runtime reports a
// joystick plugged in later). Held pad directions are released first.
void pads_watch();
// Turns one raw event into what the game sees: writes 0 to 2 events (a change of direction is a
// release and a press) and returns how many. Events that are not a pad's are copied unchanged.
int pad_translate(const SDL_Event &raw, SDL_Event out[2]);
// Reads a button file over the defaults; every bad line prints one message naming it and is skipped.
// A missing file is written with the defaults when create is set.
void pad_load_mapping(const char *path, bool create);
// True for an event of a desktop pad (or of the script's pad), rather than of the console's buttons.
bool pad_event(const SDL_Event &raw);
// What the screens call the pad button that gives the console's button: the file's name for it, a
// common pad's name, or "Button N"; empty when no pad button gives it.
enum { PAD_NAME_MAX = 12 };
std::string pad_button_label(int button);
// Forgets every pad's held direction and the mapping (for the in-process tests).
void pads_reset();
// The button table as "NAME = N" lines, the defaults or as loaded.
std::string pad_mapping_text();
