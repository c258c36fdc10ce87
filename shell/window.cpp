// window.cpp -- the desktop window: its title and icon, and the fullscreen toggle
#include "window.h"
#include "pngfile.h"
#include "shell.h"
#include <cstdio>

static const char ICON_PATH[] = "data/images/icon.png";
enum { ICON_MAX = 256 }; // pixels a side, the largest desktop icon

// The Enter of an Alt+Enter: its release must not reach the game as a release of START either.
static bool enter_used;

void window_setup(const char *title)
{
    SDL_WM_SetCaption(title, "tilerun");
    if (SDL_Surface *icon = load_png_file(ICON_PATH, ICON_MAX, ICON_MAX)) {
        SDL_WM_SetIcon(icon, NULL);
        SDL_FreeSurface(icon);
    }
}

static void toggle_fullscreen()
{
    SDL_Surface *surface = SDL_GetVideoSurface();
    if (surface && !SDL_WM_ToggleFullScreen(surface))
        printf("Fullscreen is not available here\n");
}

bool window_event(const SDL_Event &event)
{
    if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP)
        return false;
    SDLKey key = event.key.keysym.sym;
    bool enter = key == SDLK_RETURN || key == SDLK_KP_ENTER;
    if (event.type == SDL_KEYUP) {
        if (key == SDLK_F11 || key == SDLK_m)
            return true;
        if (enter && enter_used) {
            enter_used = false;
            return true;
        }
        return false;
    }
    if (key == SDLK_m) {
        toggle_marks();
        return true;
    }
    if (key == SDLK_F11 || (enter && (event.key.keysym.mod & KMOD_ALT))) {
        enter_used = enter;
        toggle_fullscreen();
        return true;
    }
    return false;
}
