// display.cpp -- the display surface, the font, and everything that draws on the screen
#include "shell.h"
#include "glyphs.h"
#include "pngfile.h"
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

SDL_Surface *screen;
TTF_Font *font;

static const char FONT_PATH[] = "data/font/font.ttf";

void SetScreen(SDL_Surface *surface)
{
    screen = surface;
}

void BlitToScreen(SDL_Surface *source, SDL_Rect *srcrect, SDL_Rect *dstrect)
{
    SDL_Rect at = {0, 0, 0, 0};
    if (dstrect) {
        at.x = dstrect->x;
        at.y = dstrect->y;
    }
    SDL_UpperBlit(source, srcrect, screen, &at);
}

void FlipScreen()
{
    SDL_Flip(screen);
}

void FillScreen(SDL_Rect *rect, int r, int g, int b)
{
    SDL_FillRect(screen, rect, SDL_MapRGB(screen->format, (Uint8)r, (Uint8)g, (Uint8)b));
}

// Returns NULL when the image cannot be loaded or converted; callers cope without it.
SDL_Surface *load_png_display(const char *path)
{
    SDL_Surface *loaded = load_png_file(path, screen->w, screen->h); // an image the screen can show
    if (!loaded)
        return NULL;
    SDL_Surface *converted = SDL_DisplayFormat(loaded);
    SDL_FreeSurface(loaded);
    if (!converted)
        return NULL;
    SDL_SetColorKey(converted, SDL_SRCCOLORKEY, SDL_MapRGB(converted->format, 255, 0, 255));
    return converted;
}

// Each size opened stays open until the font engine stops: a screen that changes size within a
// frame (the level select screen draws in three) would otherwise read the font file, and measure
// every glyph, anew each frame.
static std::vector<std::pair<int, TTF_Font *>> opened;

void LoadFont(int size)
{
    use_glyphs_of_size(size); // those measured in another size do not fit
    for (const auto &[opened_size, opened_font] : opened)
        if (opened_size == size) {
            font = opened_font;
            return;
        }
    font = TTF_OpenFont(FONT_PATH, size);
    if (font)
        opened.push_back({size, font});
}

void CloseFont()
{
    font = NULL;
}

void close_fonts()
{
    for (const auto &entry : opened)
        TTF_CloseFont(entry.second);
    opened.clear();
    font = NULL;
}

static void blit_text(int x, int y, const char *text, SDL_Color colour, bool outlined)
{
    // The same pixels from cached glyphs, far cheaper for the HUD's texts of every frame.
    if (draw_glyph_text(x, y, text, colour, outlined))
        return;
    // Without a font the renderer would crash: treat it as the failed render it is.
    SDL_Surface *rendered = font ? TTF_RenderText_Solid(font, text, colour) : NULL;
    if (!rendered) {
        printf("Error: %s\n", SDL_GetError());
        exit_fatal();
    }
    if (outlined) {
        // The solid renderer's text is palette entry 1: drawn in black around its place first.
        SDL_Color black = {0, 0, 0, 0};
        SDL_SetColors(rendered, &black, 1, 1);
        for (int dy = -1; dy <= 1; dy++) {
            for (int dx = -1; dx <= 1; dx++) {
                SDL_Rect around = {(Sint16)(x + dx), (Sint16)(y + dy), 0, 0};
                if (dx || dy)
                    BlitToScreen(rendered, NULL, &around);
            }
        }
        SDL_SetColors(rendered, &colour, 1, 1);
    }
    SDL_Rect at = {(Sint16)x, (Sint16)y, 0, 0};
    BlitToScreen(rendered, NULL, &at);
    SDL_FreeSurface(rendered);
}

void BlitText(int x, int y, const char *text, int r, int g, int b)
{
    blit_text(x, y, text, {(Uint8)r, (Uint8)g, (Uint8)b, 0}, false);
}

void BlitTextOutlined(int x, int y, const char *text, int r, int g, int b)
{
    blit_text(x, y, text, {(Uint8)r, (Uint8)g, (Uint8)b, 0}, true);
}
