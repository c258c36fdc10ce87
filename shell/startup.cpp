// startup.cpp -- starting the libraries, the intro, and the shutdowns with their hand-overs
#include "shell.h"
#include "input.h"
#include "numbers.h"
#include "pad.h"
#include "window.h"
#include <SDL_mixer.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

int levelarg = -1;

enum { INTRO_MS = 2100 };

// One argument, one-based, read as atoi reads it; anything that does not name a level 1 or above,
// a number too large for an int included, means "no level given".
int parse_levelarg(int argc, char **argv)
{
    int number;
    if (argc != 2 || read_int(argv[1], &number) != NUMBER_OK || number < 1)
        return -1;
    return number - 1;
}

static bool from_editor, play_copy, to_select;
static std::string editor_notice, copy_set;

// Whether the variable is "1", taken out of the environment.
static bool take_mark(const char *variable)
{
    const char *mark = getenv(variable);
    bool set = mark && !strcmp(mark, "1");
    unsetenv(variable);
    return set;
}

// The editor marks the run it starts; the marks are read once and not handed on to later programs.
void note_editor_start(const std::string &set)
{
    copy_set = set;
    from_editor = take_mark(FROM_EDITOR_VARIABLE);
    play_copy = take_mark(PLAY_COPY_VARIABLE) && from_editor;
    to_select = take_mark(TO_SELECT_VARIABLE);
    const char *notice = getenv(EDITOR_NOTICE_VARIABLE);
    editor_notice = notice ? notice : "";
    unsetenv(EDITOR_NOTICE_VARIABLE);
}

bool take_select_start()
{
    bool taken = to_select;
    to_select = false;
    return taken;
}

// Only there: a set chosen in play has a level of that number too.
bool plays_editor_copy(int level, const std::string &set)
{
    return play_copy && level == levelarg && set == copy_set;
}

void forget_editor_play()
{
    remove(EDITOR_SESSION_PATH);
    remove(EDITOR_PLAY_PATH);
}

const char *take_editor_notice()
{
    static std::string taken;
    if (editor_notice.empty())
        return NULL;
    taken.swap(editor_notice);
    editor_notice.clear();
    return taken.c_str();
}

bool started_from_editor()
{
    return from_editor;
}

int get_levelarg()
{
    return levelarg;
}

int init_SDL()
{
    const Uint32 parts = SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK;
    // SDL 1.2 over SDL2 fails the whole start when no audio driver works: play on in silence then.
    if (SDL_Init(parts | SDL_INIT_AUDIO) == -1 && SDL_Init(parts) == -1) {
        printf("Cannot start SDL: %s\n", SDL_GetError());
        return -1;
    }
    pads_open(); // the console's joystick 0, and any desktop pads
    // Drop what queued up during start-up, among it presses of buttons already held down.
    SDL_Event event;
    while (SDL_PollEvent(&event))
        ;
    if (TTF_Init() == -1) {
        printf("Cannot start the font engine: %s\n", TTF_GetError());
        return -1;
    }
    return 0;
}

int init_video()
{
    window_setup("tilerun");
    SDL_Surface *surface = SDL_SetVideoMode(320, 240, 16, 0);
    if (!surface) {
        printf("Error creating screen\n");
        return -1;
    }
    SetScreen(surface);
    SDL_ShowCursor(0);
    return 0;
}

int init_audio()
{
    Mix_OpenAudio(22050, AUDIO_S16LSB, 2, 128);
    return 0;
}

int init_all()
{
    if (init_SDL() == -1)
        return -1;
    if (init_video() == -1)
        return -1;
    init_audio();
    return 0;
}

void show_intro()
{
    SDL_Surface *logo = load_png_display("data/images/rederezevo.png");
    Mix_Chunk *jingle = Mix_LoadWAV_RW(SDL_RWFromFile("data/music/vesmo.wav", "rb"), 1);
    Mix_PlayChannelTimed(-1, jingle, 0, -1);
    if (logo)
        BlitToScreen(logo, NULL, NULL);
    else
        FillScreen(NULL, 0, 0, 0); // no logo: the intro is a silent or musical black screen
    FlipScreen();
    wait_ms(INTRO_MS);
    if (logo)
        SDL_FreeSurface(logo);
    Mix_FreeChunk(jingle);
}

int menu()
{
    loadvol();
    setvol();
    if (get_levelarg() == -1)
        show_intro();
    return 1;
}

static void shutdown_libraries()
{
    fflush(stdout); // an exec that follows would drop what is still buffered
    Mix_CloseAudio();
    SDL_Quit();
    close_fonts();
    TTF_Quit();
}

// Followed by the level editor or the game again: the same scripted run goes on in them.
void shutdown_nomenu()
{
    input_finish(false);
    shutdown_libraries();
}

void (*fatal_hook)();

void exit_fatal()
{
    SDL_CloseAudio();
    if (fatal_hook)
        fatal_hook();
    exit(1);
}

void shutdown_all()
{
    input_finish(true);
    shutdown_libraries();
    [[maybe_unused]] int moved = chdir("/usr/gp2x"); // without it the exec below fails all the same
    execl("./gp2xmenu", "./gp2xmenu", (char *)NULL);
}
