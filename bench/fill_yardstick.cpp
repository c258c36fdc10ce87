// fill_yardstick.cpp -- fills the whole screen N times: the yardstick the frame benchmark measures frames against
#include "shell.h"
#include <cstdlib>

int main(int argc, char **argv)
{
    int fills = argc > 1 ? atoi(argv[1]) : 1;
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    // The game's own start-up, so the screen is the very surface a frame draws on.
    if (SDL_Init(SDL_INIT_VIDEO) == -1 || init_video() == -1)
        return 1;
    for (int i = 0; i < fills; i++)
        FillScreen(NULL, i, 255 - i, 2 * i);
    SDL_Quit();
    return 0;
}
