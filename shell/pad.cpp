// pad.cpp -- desktop gamepads: d-pad and left stick as the console's stick, buttons through a table
#include "pad.h"
#include "input.h"
#include "numbers.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <vector>

const char PAD_FILE[] = "data/user/pad";

namespace {

enum { NO_DIRECTION = -1, PAD_BUTTONS = 256 };

const char *const button_names[BTN_COUNT] = {
    "UP",    "UPLEFT", "LEFT", "DOWNLEFT", "DOWN", "DOWNRIGHT", "RIGHT", "UPRIGHT", "START", "SELECT",
    "L",     "R",      "A",    "B",        "X",    "Y",         "VOLUP", "VOLDOWN", "CLICK",
};

// The buttons of a common pad as SDL numbers them on Linux: the bottom face button, then right,
// left and top, the shoulders, Back, Start, the middle button, and the left stick's press.
struct default_entry {
    int pad_button, button;
};
const default_entry defaults[] = {
    {0, BTN_B}, {1, BTN_A}, {2, BTN_X}, {3, BTN_Y}, {4, BTN_L}, {5, BTN_R}, {6, BTN_SELECT}, {7, BTN_START},
    {9, BTN_CLICK},
};

// The stick's eight directions by vertical then horizontal sign.
const int directions[3][3] = {
    {BTN_UPLEFT, BTN_UP, BTN_UPRIGHT},
    {BTN_LEFT, NO_DIRECTION, BTN_RIGHT},
    {BTN_DOWNLEFT, BTN_DOWN, BTN_DOWNRIGHT},
};

struct pad_state {
    bool is_pad = false;
    int axis[2] = {0, 0};             // the left stick's sign per axis, -1, 0 or +1, after the dead zone
    int hat_direction = NO_DIRECTION; // the d-pad's direction
    int held = NO_DIRECTION;          // the direction the game was last told of
};

pad_state pads[256];
int button_of[PAD_BUTTONS]; // console button for each pad button, or -1
std::string name_of[PAD_BUTTONS]; // what the player's file calls a pad button, empty where it says nothing

// What the game's screens call the buttons of a common pad, where the file names none: the labels
// of the pad SDL's numbers follow (A at the bottom, B right, X left, Y top).
const char *const common_names[PAD_BUTTONS] = {"A", "B", "X", "Y", "LB", "RB", "Back", "Start", NULL, "LS"};
bool mapping_loaded;
int opened; // joysticks opened so far, indices 0 to opened - 1

// Where the system lists its input devices; its time stamp changes when one comes or goes.
const char INPUT_DEVICES[] = "/dev/input";
enum { WATCH_MS = 1000 };
timespec devices_seen;
Uint32 last_look;

void set_defaults()
{
    for (int &b : button_of)
        b = -1;
    for (std::string &name : name_of)
        name.clear();
    for (const default_entry &d : defaults)
        button_of[d.pad_button] = d.button;
}

int direction_of(int dx, int dy)
{
    return directions[dy + 1][dx + 1];
}

// The sign of one stick axis with the dead zone and the hysteresis around it.
int axis_sign(int before, int value)
{
    if (value >= AXIS_ENGAGE)
        return 1;
    if (value <= -AXIS_ENGAGE)
        return -1;
    if (before > 0 && value > AXIS_RELEASE)
        return 1;
    if (before < 0 && value < -AXIS_RELEASE)
        return -1;
    return 0;
}

SDL_Event button_event(bool pressed, int button, int which)
{
    return joystick_event(pressed ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP, which, button, 0);
}

// The d-pad wins while it is held; otherwise the stick gives the direction.
int new_direction(pad_state &pad, SDL_Event out[2], int which)
{
    int direction = pad.hat_direction != NO_DIRECTION ? pad.hat_direction : direction_of(pad.axis[0], pad.axis[1]);
    if (direction == pad.held)
        return 0;
    int count = 0;
    if (pad.held != NO_DIRECTION)
        out[count++] = button_event(false, pad.held, which);
    if (direction != NO_DIRECTION)
        out[count++] = button_event(true, direction, which);
    pad.held = direction;
    return count;
}

void ensure_mapping()
{
    if (!mapping_loaded)
        pad_load_mapping(PAD_FILE, true);
}

// A name the screens can draw in the room they give it; empty is no name.
bool printable_label(const std::string &label)
{
    for (unsigned char c : label)
        if (c < 32 || c > 126)
            return false;
    return label.size() <= PAD_NAME_MAX;
}

std::string trimmed(const std::string &text)
{
    size_t first = text.find_first_not_of(" \t"), last = text.find_last_not_of(" \t");
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

int button_named(std::string name)
{
    for (char &c : name)
        c = (char)toupper((unsigned char)c);
    for (int i = 0; i < BTN_COUNT; i++)
        if (name == button_names[i])
            return i;
    return -1;
}

std::string all_names()
{
    std::string names;
    for (const char *name : button_names)
        names += std::string(names.empty() ? "" : " ") + name;
    return names;
}

const char FILE_HEADER[] =
    "# Gamepad buttons for tilerun: one line BUTTON = PAD_BUTTON each.\n"
    "# BUTTON is one of the console's buttons: START SELECT L R A B X Y VOLUP VOLDOWN CLICK, or a stick\n"
    "# direction UP UPLEFT LEFT DOWNLEFT DOWN DOWNRIGHT RIGHT UPRIGHT. PAD_BUTTON is the pad's button\n"
    "# number as SDL counts them, from 0. A button named here leaves its default pad button; one pad\n"
    "# button gives one console button, the last line naming it wins. A name after the number\n"
    "# (B = 0 Cross) is what the game's screens call that pad button. The d-pad and the left stick are\n"
    "# always the stick. Lines starting with # are comments. Delete this file to get the defaults back.\n";

} // namespace

SDL_Event joystick_event(Uint8 type, int which, int index, int value)
{
    SDL_Event event{};
    event.type = type;
    switch (type) {
    case SDL_JOYAXISMOTION:
        event.jaxis.which = (Uint8)which;
        event.jaxis.axis = (Uint8)index;
        event.jaxis.value = (Sint16)value;
        break;
    case SDL_JOYHATMOTION:
        event.jhat.which = (Uint8)which;
        event.jhat.hat = (Uint8)index;
        event.jhat.value = (Uint8)value;
        break;
    default:
        event.jbutton.which = (Uint8)which;
        event.jbutton.button = (Uint8)index;
        event.jbutton.state = type == SDL_JOYBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        break;
    }
    return event;
}

std::string pad_mapping_text()
{
    std::string text;
    for (int pad_button = 0; pad_button < PAD_BUTTONS; pad_button++)
        if (button_of[pad_button] >= 0)
            text += std::string(button_names[button_of[pad_button]]) + " = " + std::to_string(pad_button) + "\n";
    return text;
}

void pad_load_mapping(const char *path, bool create)
{
    set_defaults();
    mapping_loaded = true;
    FILE *file = fopen(path, "r");
    if (!file) {
        if (create && (file = fopen(path, "w"))) {
            fputs(FILE_HEADER, file);
            fputs(pad_mapping_text().c_str(), file);
            fclose(file);
        }
        return;
    }
    struct entry {
        int button, pad_button;
        std::string label;
    };
    std::vector<entry> entries;
    char *line = NULL;
    size_t size = 0;
    ssize_t len;
    for (int number = 1; (len = getline(&line, &size, file)) >= 0; number++) {
        // Read whole, however long. A NUL would end the line early for the code below: the line is
        // bad, and the next one still counts.
        std::string raw(line, (size_t)len);
        bool has_nul = raw.find('\0') != std::string::npos;
        std::string text = trimmed(raw.substr(0, raw.find_first_of("#\r\n"))); // # starts a comment
        if (text.empty() && !has_nul)
            continue;
        size_t equals = text.find('=');
        std::string name = trimmed(text.substr(0, equals)), value = equals == std::string::npos ? "" : trimmed(text.substr(equals + 1));
        // After the number, the name the screens call that pad button by.
        size_t gap = value.find_first_of(" \t");
        std::string label = gap == std::string::npos ? "" : trimmed(value.substr(gap));
        value = value.substr(0, gap);
        int button = button_named(name);
        int pad_button = value.size() <= 3 ? whole_number(value) : -1;
        if (has_nul || equals == std::string::npos)
            printf("%s:%d: expected BUTTON = PAD_BUTTON, such as B = 0; line ignored\n", path, number);
        else if (button < 0)
            printf("%s:%d: no button \"%s\" (one of %s); line ignored\n", path, number, name.c_str(), all_names().c_str());
        else if (pad_button < 0 || pad_button >= PAD_BUTTONS)
            printf("%s:%d: pad button \"%s\" is not a number 0-%d; line ignored\n", path, number, value.c_str(),
                   PAD_BUTTONS - 1);
        else if (!printable_label(label))
            printf("%s:%d: a pad button's name is at most %d printable ASCII characters; line ignored\n", path,
                   number, PAD_NAME_MAX);
        else
            entries.push_back({button, pad_button, label});
    }
    free(line);
    fclose(file);
    // A button the file names leaves its default pad button, then takes the ones the file gives it.
    for (const entry &e : entries)
        for (int &b : button_of)
            if (b == e.button)
                b = -1;
    for (const entry &e : entries) {
        button_of[e.pad_button] = e.button;
        if (!e.label.empty())
            name_of[e.pad_button] = e.label;
    }
}

std::string pad_button_label(int button)
{
    for (int pad_button = 0; pad_button < PAD_BUTTONS; pad_button++) {
        if (button_of[pad_button] != button)
            continue;
        if (!name_of[pad_button].empty())
            return name_of[pad_button];
        return common_names[pad_button] ? common_names[pad_button] : "Button " + std::to_string(pad_button);
    }
    return "";
}

bool pad_event(const SDL_Event &raw)
{
    bool joystick = raw.type == SDL_JOYAXISMOTION || raw.type == SDL_JOYHATMOTION ||
                    raw.type == SDL_JOYBUTTONDOWN || raw.type == SDL_JOYBUTTONUP;
    // which sits at the same place in every joystick event
    return joystick && (raw.jbutton.which == PAD_SCRIPTED || pads[raw.jbutton.which].is_pad);
}

void pads_reset()
{
    for (pad_state &pad : pads)
        pad = pad_state{};
    mapping_loaded = false;
}

static timespec devices_stamp()
{
    struct stat info;
    return stat(INPUT_DEVICES, &info) == 0 ? info.st_mtim : timespec{0, 0};
}

void pads_open()
{
    pads_reset();
    devices_seen = devices_stamp();
    bool found_pad = false;
    int count = SDL_NumJoysticks();
    for (opened = 0; opened < count && opened < PAD_SCRIPTED; opened++) {
        SDL_Joystick *joystick = SDL_JoystickOpen(opened);
        if (joystick && (SDL_JoystickNumAxes(joystick) > 0 || SDL_JoystickNumHats(joystick) > 0)) {
            pads[opened].is_pad = true;
            found_pad = true;
        }
    }
    if (found_pad)
        ensure_mapping();
}

void pads_watch()
{
    Uint32 now = SDL_GetTicks();
    if (!SDL_WasInit(SDL_INIT_JOYSTICK) || now - last_look < WATCH_MS)
        return;
    last_look = now;
    timespec stamp = devices_stamp();
    if (stamp.tv_sec == devices_seen.tv_sec && stamp.tv_nsec == devices_seen.tv_nsec)
        return;
    // Indices may change: the game is told that every pad's direction was let go.
    for (const pad_state &pad : pads) {
        if (pad.held != NO_DIRECTION) {
            SDL_Event release = button_event(false, pad.held, CONSOLE_EVENT);
            SDL_PushEvent(&release);
        }
    }
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    SDL_InitSubSystem(SDL_INIT_JOYSTICK);
    pads_open();
}

int pad_translate(const SDL_Event &raw, SDL_Event out[2])
{
    if (!pad_event(raw)) {
        out[0] = raw;
        return 1;
    }
    int which = raw.jbutton.which;
    ensure_mapping();
    pad_state &pad = pads[which];
    switch (raw.type) {
    case SDL_JOYAXISMOTION:
        if (raw.jaxis.axis > 1)
            return 0; // the right stick and analogue triggers play no part
        pad.axis[raw.jaxis.axis] = axis_sign(pad.axis[raw.jaxis.axis], raw.jaxis.value);
        return new_direction(pad, out, which);
    case SDL_JOYHATMOTION: {
        if (raw.jhat.hat != 0)
            return 0;
        Uint8 v = raw.jhat.value;
        int dx = ((v & SDL_HAT_RIGHT) != 0) - ((v & SDL_HAT_LEFT) != 0);
        int dy = ((v & SDL_HAT_DOWN) != 0) - ((v & SDL_HAT_UP) != 0);
        pad.hat_direction = direction_of(dx, dy);
        return new_direction(pad, out, which);
    }
    default: {
        int button = button_of[raw.jbutton.button];
        if (button < 0)
            return 0;
        out[0] = button_event(raw.type == SDL_JOYBUTTONDOWN, button, which);
        return 1;
    }
    }
}
