// glyphs.h -- texts drawn from cached glyphs, exactly as SDL_ttf's solid renderer would draw them
#pragma once
#include <SDL.h>

// Draws a Latin-1 text with its top-left corner at (x, y) on the screen, pixel for pixel as
// blitting TTF_RenderText_Solid's surface there would. Returns false, having drawn nothing, for
// what it cannot vouch for; the caller then renders the usual way (which also reports errors).
// Outlined, the text first goes down in black one pixel away in each of the eight directions, as
// blitting the rendered text there in black would leave it: a backing readable on any tile.
bool draw_glyph_text(int x, int y, const char *text, SDL_Color colour, bool outlined = false);
// The font opened now is of this size: its glyphs and kerning are those measured in that size, or
// are measured as they are drawn.
void use_glyphs_of_size(int size);
