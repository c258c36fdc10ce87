// level_play.cpp -- fuzz target: a level image played for a few hundred frames of fuzz-chosen buttons
// through the real frame (input, movement, drawing, flip) and what follows an attempt
#include "support.h"
#include "input.h"
#include "level.h"
#include "play.h"
#include "records.h"
#include "shell.h"
#include <algorithm>

enum { MAX_FRAMES = 510 };

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    open_screen();
    write_file("data/levels/level-list", "a\n");
    return 0;
}

// One byte a frame: bit 7 set, no button this frame; else bits 0-4 the button (modulo 19) and
// bit 6 a press rather than a release. START, SELECT and L open screens that wait for buttons of
// their own or end the game, so they are left out.
static void push_button(uint8_t byte)
{
    int button = (byte & 0x1f) % BTN_COUNT;
    if (byte & 0x80 || button == BTN_START || button == BTN_SELECT || button == BTN_L)
        return;
    SDL_Event event{};
    bool pressed = byte & 0x40;
    event.type = pressed ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP;
    event.jbutton.type = event.type;
    event.jbutton.button = (Uint8)button;
    event.jbutton.state = pressed ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&event);
}

// The first byte gives half the number of frame bytes that follow; the rest is the level image.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    if (size < 1)
        return 0;
    size_t frames = std::min<size_t>({(size_t)bytes[0] * 2, size - 1, MAX_FRAMES});
    const uint8_t *image = bytes + 1 + frames;
    size_t image_size = size - 1 - frames;
    write_file("data/levels/a.png", image, image_size);
    write_file("data/levels/a.bmp", image, image_size);
    for (const char *user : {"data/user/hiscore", "data/user/udata"})
        remove(user);
    data = game_data{};
    if (!survives([] {
            load_progress();
            start_attempt();
        }))
        return 0;
    for (size_t frame = 0; frame < frames; frame++) {
        push_button(bytes[1 + frame]);
        bool over = false;
        play_frame(&over);
        if (over) {
            end_attempt();
            start_attempt(); // the same image loaded once already: it loads again
        }
    }
    SDL_Event left;
    while (SDL_PollEvent(&left))
        ;
    SDL_FreeSurface(data.map);
    data.map = NULL;
    return 0;
}
