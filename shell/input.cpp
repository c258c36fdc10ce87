// input.cpp -- button events from joystick, keyboard and input scripts; recording, trace and fast mode
#include "input.h"
#include "numbers.h"
#include "pad.h"
#include "window.h"
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>
#include <algorithm>
#include <climits>
#include <csignal>

namespace {

std::vector<input_event> script; // sorted by step, file order kept within a step
size_t next_event;
int step;                          // input passes so far
FILE *record_file;
FILE *trace_file;
bool fast;
bool ctrl_keys; // keys pressed with Ctrl stay keys
unsigned held[BTN_COUNT]; // per button, the number of its press while it is held down; 0 while up
unsigned presses;         // button presses read so far
bool (*script_busy)(); // what a script's wait waits for
bool typing;    // keys of printable characters stay keys: a name is being typed
volatile sig_atomic_t signals_caught, last_signal; // set only by the quit signals' handler
sig_atomic_t signals_handed;                       // signals_caught when poll_event last made a quit of them

// The long waits (the intro's) sleep in slices of this, so that a quit signal ends them within one.
enum { WAIT_SLICE_MS = 50 };

void note_quit_signal(int signal)
{
    last_signal = signal;
    signals_caught = signals_caught + 1; // the handler's mask keeps a second signal out meanwhile
}

bool quit_signal_pending()
{
    return signals_caught != signals_handed;
}

// Away from the console the keyboard stands in for the stick and buttons.
struct key_button {
    SDLKey key;
    int button;
};
const key_button key_map[] = {
    {SDLK_UP, BTN_UP},         {SDLK_DOWN, BTN_DOWN},
    {SDLK_LEFT, BTN_LEFT},     {SDLK_RIGHT, BTN_RIGHT},
    {SDLK_KP7, BTN_UPLEFT},    {SDLK_KP9, BTN_UPRIGHT},
    {SDLK_KP1, BTN_DOWNLEFT},  {SDLK_KP3, BTN_DOWNRIGHT},
    {SDLK_KP8, BTN_UP},        {SDLK_KP2, BTN_DOWN},
    {SDLK_KP4, BTN_LEFT},      {SDLK_KP6, BTN_RIGHT},
    {SDLK_SPACE, BTN_B},       {SDLK_z, BTN_B},
    {SDLK_RETURN, BTN_START},  {SDLK_ESCAPE, BTN_SELECT},
    {SDLK_l, BTN_L},           {SDLK_r, BTN_R},
    {SDLK_a, BTN_A},           {SDLK_x, BTN_X},
    {SDLK_y, BTN_Y},           {SDLK_c, BTN_CLICK},
    {SDLK_PLUS, BTN_VOLUP},    {SDLK_EQUALS, BTN_VOLUP},    {SDLK_KP_PLUS, BTN_VOLUP},
    {SDLK_MINUS, BTN_VOLDOWN}, {SDLK_KP_MINUS, BTN_VOLDOWN},
};

[[noreturn]] void script_error(const char *file, int line, const char *what)
{
    printf("%s:%d: %s\n", file, line, what);
    exit(2);
}

void read_script(const char *path)
{
    FILE *file = fopen(path, "r");
    if (!file) {
        printf("%s: cannot read input script\n", path);
        exit(2);
    }
    char line[1024];
    for (int number = 1; fgets(line, sizeof line, file); number++) {
        if (!strchr(line, '\n') && !feof(file))
            script_error(path, number, "line too long");
        input_event event;
        if (const char *error = parse_input_line(line, &event))
            script_error(path, number, error);
        if (event.step)
            script.push_back(event);
    }
    fclose(file);
    std::stable_sort(script.begin(), script.end(),
                     [](const input_event &a, const input_event &b) { return a.step < b.step; });
}

// A run that replaces itself with another program (the editor, the game again) carries its
// pass count along, so one script and one record span the whole session.
FILE *open_output(const char *path, bool continuing)
{
    FILE *file = fopen(path, continuing ? "a" : "w");
    if (!file) {
        printf("%s: cannot write\n", path);
        exit(2);
    }
    return file;
}

bool screen_surface_ready()
{
    return SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetVideoSurface();
}

void save_shots(int upto)
{
    for (; next_event < script.size() && script[next_event].step <= upto; next_event++) {
        const input_event &event = script[next_event];
        if (event.what == INPUT_SHOT && screen_surface_ready())
            SDL_SaveBMP(SDL_GetVideoSurface(), event.path.c_str());
    }
}

SDL_Event button_event(const input_event &scripted, Uint8 joystick)
{
    return joystick_event(scripted.what == INPUT_PRESS ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP, joystick,
                          scripted.button, 0);
}

// A typed character as a keyboard sends it: the key pressed, then let go. Keys of letters and
// digits are named by their lower-case character, Shift giving the capitals.
void push_typed_key(int character)
{
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = (SDLKey)tolower(character);
    event.key.keysym.mod = isupper(character) ? KMOD_LSHIFT : KMOD_NONE;
    event.key.keysym.unicode = (Uint16)character;
    SDL_PushEvent(&event);
    event.type = SDL_KEYUP;
    event.key.state = SDL_RELEASED;
    event.key.keysym.unicode = 0; // SDL gives a release no character
    SDL_PushEvent(&event);
}

void record(const char *what, int button)
{
    if (!record_file)
        return;
    if (button >= 0)
        fprintf(record_file, "%d %s %d\n", step, what, button);
    else
        fprintf(record_file, "%d %s\n", step, what);
}

} // namespace

void input_setup()
{
    const char *carried = getenv("TILERUN_STEP");
    step = carried ? atoi(carried) : 0;
    bool continuing = step > 0;
    fast = getenv("TILERUN_FAST") && !strcmp(getenv("TILERUN_FAST"), "1");
    if (const char *path = getenv("TILERUN_INPUT")) {
        read_script(path);
        while (next_event < script.size() && script[next_event].step <= step)
            next_event++;
    }
    atexit([] { input_finish(true); }); // fatal exits keep their shots and records too
    if (const char *path = getenv("TILERUN_RECORD"))
        record_file = open_output(path, continuing);
    if (const char *path = getenv("TILERUN_TRACE")) {
        trace_file = open_output(path, continuing);
        if (!continuing)
            fputs("step,level,x,y,vx,vy,jumping,result,pickups_left,power,power_time,time\n", trace_file);
    }
}

void script_waits_for(bool (*busy)())
{
    script_busy = busy;
}

namespace {

// The script waits at its next step while it holds a wait and the program is busy.
bool script_held()
{
    if (!script_busy || !script_busy())
        return false;
    for (size_t i = next_event; i < script.size() && script[i].step == step + 1; i++)
        if (script[i].what == INPUT_WAIT)
            return true;
    return false;
}

} // namespace

void input_pass()
{
    save_shots(step);
    pads_watch();
    if (script_held())
        return;
    step++;
    for (size_t i = next_event; i < script.size() && script[i].step == step; i++) {
        const input_event &scripted = script[i];
        // The script's buttons are the console's; its pad events come from a pad of its own.
        SDL_Event event{};
        switch (scripted.what) {
        case INPUT_QUIT: event.type = SDL_QUIT; break;
        case INPUT_SHOT:
        case INPUT_WAIT: continue;
        case INPUT_PRESS:
        case INPUT_RELEASE: event = button_event(scripted, CONSOLE_EVENT); break;
        case INPUT_PAD_PRESS: event = joystick_event(SDL_JOYBUTTONDOWN, PAD_SCRIPTED, scripted.button, 0); break;
        case INPUT_PAD_RELEASE: event = joystick_event(SDL_JOYBUTTONUP, PAD_SCRIPTED, scripted.button, 0); break;
        case INPUT_AXIS: event = joystick_event(SDL_JOYAXISMOTION, PAD_SCRIPTED, scripted.button, scripted.value); break;
        case INPUT_HAT: event = joystick_event(SDL_JOYHATMOTION, PAD_SCRIPTED, scripted.button, scripted.value); break;
        case INPUT_TYPE: push_typed_key(scripted.value); continue;
        }
        SDL_PushEvent(&event);
    }
}

int input_step()
{
    return step;
}

namespace {

void make_button(SDL_Event *event, int button)
{
    bool pressed = event->type == SDL_KEYDOWN;
    event->type = pressed ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP;
    event->jbutton.which = 0;
    event->jbutton.button = (Uint8)button;
    event->jbutton.state = pressed ? SDL_PRESSED : SDL_RELEASED;
}

// A key of the table as the console's button event; other keys stay as they are.
void key_to_button(SDL_Event *event)
{
    if (ctrl_keys && event->type == SDL_KEYDOWN && (event->key.keysym.mod & KMOD_CTRL))
        return; // its release still arrives as the button's release, which does nothing without the press
    if (typing && event->key.keysym.sym == SDLK_BACKSPACE)
        return make_button(event, BTN_A); // the name keyboard's delete, recorded as the button
    if (typing && event->key.keysym.sym >= SDLK_SPACE && event->key.keysym.sym <= SDLK_z)
        return; // the keys of characters, of the main block: the keypad's still move
    for (const key_button &entry : key_map)
        if (entry.key == event->key.keysym.sym)
            return make_button(event, entry.button);
}

#ifdef TILERUN_CONSOLE
input_device device = DEVICE_CONSOLE;
#else
input_device device = DEVICE_KEYBOARD;
#endif

// A raw event that became a press names its device. Events already in the console's terms (a
// script's buttons, the releases when pads are counted anew) leave it as it was.
void note_device(const SDL_Event &raw)
{
    if (raw.type == SDL_KEYDOWN)
        device = DEVICE_KEYBOARD;
    else if (pad_event(raw))
        device = DEVICE_PAD;
    else if (raw.type == SDL_JOYBUTTONDOWN && raw.jbutton.which != CONSOLE_EVENT)
        device = DEVICE_CONSOLE;
}

// The second event of a pad's change of direction waits here for the next call.
SDL_Event pending;
bool have_pending;

// The next event as the game sees it: window keys handled, keys and pads turned into buttons.
int translated_event(SDL_Event *event)
{
    if (have_pending) {
        *event = pending;
        have_pending = false;
        return 1;
    }
    SDL_Event raw;
    while (SDL_PollEvent(&raw)) {
        // The editor's Ctrl chords come before the window's keys, so that Ctrl+M mirrors rather than
        // toggling the tile marks.
        bool ctrl_key = ctrl_keys && raw.type == SDL_KEYDOWN && (raw.key.keysym.mod & KMOD_CTRL);
        if (!ctrl_key && window_event(raw))
            continue;
        SDL_Event out[2];
        int count = pad_translate(raw, out);
        if (count == 0)
            continue;
        *event = out[0];
        if (count == 2) {
            pending = out[1];
            have_pending = true;
        }
        if (event->type == SDL_KEYDOWN || event->type == SDL_KEYUP)
            key_to_button(event);
        if (out[count - 1].type == SDL_JOYBUTTONDOWN || event->type == SDL_JOYBUTTONDOWN)
            note_device(raw);
        return 1;
    }
    return 0;
}

// A whole number in [low, high], with a minus sign where low allows one; false otherwise.
bool number_in(const std::string &word, int low, int high, int &value)
{
    bool negative = low < 0 && word.size() > 1 && word[0] == '-';
    int magnitude = whole_number(negative ? word.substr(1) : word);
    value = negative ? -magnitude : magnitude;
    return magnitude >= 0 && value >= low && value <= high;
}

// The raw events of a desktop pad: "pad press N", "pad release N", "axis A VALUE", "hat H VALUE".
bool read_pad_event(const std::vector<std::string> &words, input_event *event)
{
    if (words.size() != 4)
        return false;
    const std::string &name = words[1];
    if (name == "pad" && (words[2] == "press" || words[2] == "release")) {
        event->what = words[2] == "press" ? INPUT_PAD_PRESS : INPUT_PAD_RELEASE;
        return number_in(words[3], 0, 255, event->button);
    }
    if (name == "axis") {
        event->what = INPUT_AXIS;
        return number_in(words[2], 0, 255, event->button) && number_in(words[3], -32768, 32767, event->value);
    }
    if (name == "hat") {
        event->what = INPUT_HAT;
        return number_in(words[2], 0, 255, event->button) && number_in(words[3], 0, 15, event->value);
    }
    return false;
}

} // namespace

void keep_ctrl_keys()
{
    ctrl_keys = true;
}

void type_keys(bool on)
{
    typing = on;
    SDL_EnableUNICODE(on); // SDL works out a key's character only while asked to
}

namespace {

void end_by_signal(int signal)
{
    ::signal(signal, SIG_DFL);
    raise(signal); // taken once the handler returns, which unblocks it
}

void set_quit_handlers(void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaction(SIGINT, &action, NULL);
    sigaction(SIGTERM, &action, NULL);
}

} // namespace

void catch_quit_signals()
{
    set_quit_handlers(note_quit_signal);
}

void end_on_quit_signals()
{
    set_quit_handlers(end_by_signal);
}

int quit_signal()
{
    return last_signal;
}

int poll_event(SDL_Event *event)
{
    if (quit_signal_pending()) {
        signals_handed = signals_caught;
        *event = SDL_Event{};
        event->type = SDL_QUIT;
    } else if (!translated_event(event)) {
        return 0;
    }
    bool down = event->type == SDL_JOYBUTTONDOWN;
    if ((down || event->type == SDL_JOYBUTTONUP) && event->jbutton.button < BTN_COUNT)
        held[event->jbutton.button] = down ? ++presses : 0;
    if (down)
        record("press", event->jbutton.button);
    else if (event->type == SDL_JOYBUTTONUP)
        record("release", event->jbutton.button);
    else if (event->type == SDL_QUIT)
        record("quit", -1);
    else if (record_file && event->type == SDL_KEYDOWN && typing && event->key.keysym.unicode == ' ')
        fprintf(record_file, "%d type space\n", step);
    else if (record_file && event->type == SDL_KEYDOWN && typing && event->key.keysym.unicode > ' ' &&
             event->key.keysym.unicode < 127)
        fprintf(record_file, "%d type %c\n", step, (char)event->key.keysym.unicode);
    return 1;
}

int last_held(std::initializer_list<int> buttons)
{
    int last = -1;
    for (int button : buttons)
        if (held[button] && (last < 0 || held[button] > held[last]))
            last = button;
    return last;
}

const char *parse_input_line(const char *line, input_event *event)
{
    *event = {};
    std::vector<std::string> words;
    std::string word;
    for (const char *at = line;; at++) {
        if (*at && !strchr(" \t\r\n", *at)) {
            word += *at;
            continue;
        }
        if (!word.empty())
            words.push_back(word);
        word.clear();
        if (!*at || *at == '\r' || *at == '\n')
            break;
    }
    if (words.empty() || words[0][0] == '#')
        return NULL;
    int step = whole_number(words[0]);
    if (words.size() < 2 || step < 1)
        return "expected STEP ACTION [ARG], STEP from 1";
    const std::string &name = words[1];
    if ((name == "press" || name == "release") && words.size() == 3) {
        event->what = name == "press" ? INPUT_PRESS : INPUT_RELEASE;
        event->button = whole_number(words[2]);
        if (event->button < 0 || event->button >= BTN_COUNT)
            return "expected a button 0-18";
    } else if (name == "quit" && words.size() == 2) {
        event->what = INPUT_QUIT;
    } else if (name == "wait" && words.size() == 2) {
        event->what = INPUT_WAIT;
    } else if (name == "shot" && words.size() == 3) {
        event->what = INPUT_SHOT;
        event->path = words[2];
    } else if (name == "type") {
        event->what = INPUT_TYPE;
        event->value = words.size() != 3 ? 0 : words[2] == "space" ? ' ' : (unsigned char)words[2][0];
        bool one = words.size() == 3 && (words[2].size() == 1 || event->value == ' ');
        if (!one || event->value < ' ' || event->value > '~')
            return "expected type C, C one printable ASCII character or space";
    } else if (name == "pad" || name == "axis" || name == "hat") {
        if (!read_pad_event(words, event))
            return "expected pad press N, pad release N (N 0-255), axis A VALUE (-32768-32767) or hat H VALUE (0-15)";
    } else {
        return "expected press N, release N, quit, shot PATH, wait, type C, pad press N, axis A VALUE or hat H VALUE";
    }
    event->step = step;
    return NULL;
}

void wait_ms(Uint32 ms)
{
    if (fast)
        return;
    for (; ms > WAIT_SLICE_MS && !quit_signal_pending(); ms -= WAIT_SLICE_MS)
        SDL_Delay(WAIT_SLICE_MS);
    if (!quit_signal_pending())
        SDL_Delay(ms);
}

bool fast_mode()
{
    return fast;
}

input_device last_input_device()
{
    return device;
}

void trace_frame(int frame_step, std::initializer_list<int> fields)
{
    if (!trace_file)
        return;
    fprintf(trace_file, "%d", frame_step);
    for (int field : fields)
        fprintf(trace_file, ",%d", field);
    fputc('\n', trace_file);
}

void input_finish(bool run_ends)
{
    // When the run ends, every shot still due shows the screen as it stands.
    save_shots(run_ends ? INT_MAX : step);
    char carried[16];
    snprintf(carried, sizeof carried, "%d", step);
    setenv("TILERUN_STEP", carried, 1);
    if (record_file)
        fflush(record_file);
    if (trace_file)
        fflush(trace_file);
}
