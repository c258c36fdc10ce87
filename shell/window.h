// window.h -- the desktop window: its title and icon, and the fullscreen toggle
#pragma once
#include <SDL.h>

// The title and the icon; before the video mode is set, which is when SDL 1.2 takes the icon.
void window_setup(const char *title);
// F11 and Alt+Enter toggle fullscreen, M the tile marks: true when the event was one of those keys
// and is used up.
bool window_event(const SDL_Event &event);
