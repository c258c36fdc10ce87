// glyphs.cpp -- texts drawn from cached glyphs, exactly as SDL_ttf's solid renderer would draw them
#include "glyphs.h"
#include "shell.h"
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

// The HUD draws its timer every frame. Rendering it anew costs SDL_ttf a new surface, a layout
// with kerning look-ups and a paletted blit, about a third of a full-screen fill. Here each glyph
// is rendered once per font and kept as runs of set pixels, and a text is laid out the way
// TTF_RenderText_Solid lays it out: pen advances, kerning between glyph indices, the first glyph
// moved right by a negative left bearing, rows outside the text's box dropped. The set pixels go
// straight into the 16-bit screen, clipped as SDL_UpperBlit clips the rendered surface.
namespace {

enum { LONGEST_TEXT = 256, KERNING_UNKNOWN = -32768 };

struct span {
    int row, col, len; // a run of set pixels: row of the text's box, column of the glyph's bitmap
};

struct glyph {
    bool tried, usable;
    int index; // the font's glyph index; 0 for none, which kerns with nothing
    int minx, maxx, miny, maxy, advance;
    int ink_left, ink_right; // the columns its set pixels span
    std::vector<span> spans;
    std::vector<span> outline; // the set pixels grown by one in all eight directions: the black backing
};

// What one size of the font measured. A screen that changes size within a frame (the level select
// screen draws in three) keeps each size's glyphs instead of measuring them again every frame; every
// size comes from the one font file.
struct glyph_set {
    int size;
    glyph glyphs[256];
    std::vector<Sint16> kernings; // by previous character << 8 | character
};
std::vector<std::unique_ptr<glyph_set>> sets;
glyph_set *in_use; // the set of the font's size; null until a size is chosen

bool load_glyph(glyph &g, Uint8 ch)
{
    if (TTF_GlyphMetrics(font, ch, &g.minx, &g.maxx, &g.miny, &g.maxy, &g.advance) != 0)
        return false;
    SDL_Color any = {255, 255, 255, 0};
    SDL_Surface *bitmap = TTF_RenderGlyph_Solid(font, ch, any);
    if (!bitmap)
        return false;
    g.index = TTF_GlyphIsProvided(font, ch);
    // A text copies at most maxx - minx columns of a glyph's bitmap, and only the rows that fall
    // in its box, which is the font's height where draw_glyph_text draws. A glyph reaching above
    // the box is left to SDL_ttf, whose versions differ on it.
    int width = std::min(bitmap->w, g.maxx - g.minx);
    int top = TTF_FontAscent(font) - g.maxy;
    g.ink_left = width, g.ink_right = 0;
    for (int row = 0; top >= 0 && row < bitmap->h && top + row < TTF_FontHeight(font); row++) {
        const Uint8 *pixels = (const Uint8 *)bitmap->pixels + row * bitmap->pitch;
        for (int col = 0; col < width; col++) {
            if (!pixels[col])
                continue;
            int len = 1;
            while (col + len < width && pixels[col + len])
                len++;
            g.spans.push_back({top + row, col, len});
            g.ink_left = std::min(g.ink_left, col);
            g.ink_right = std::max(g.ink_right, col + len);
            col += len;
        }
    }
    SDL_FreeSurface(bitmap);
    return top >= 0;
}

// The outline is the glyph's set pixels shifted by one pixel in each of the eight directions,
// which is what blitting the rendered text in black around its place covers.
void outline_glyph(glyph &g)
{
    if (g.spans.empty())
        return;
    int top = g.spans.front().row - 1, rows = g.spans.back().row + 2 - top;
    int left = g.ink_left - 1, cols = g.ink_right + 1 - left;
    std::vector<Uint8> grown(rows * cols);
    for (const span &s : g.spans)
        for (int r = s.row - 1; r <= s.row + 1; r++)
            memset(&grown[(r - top) * cols + s.col - 1 - left], 1, s.len + 2);
    for (int r = 0; r < rows; r++) {
        for (int c = 0; c < cols; c++) {
            if (!grown[r * cols + c])
                continue;
            int len = 1;
            while (c + len < cols && grown[r * cols + c + len])
                len++;
            g.outline.push_back({top + r, left + c, len});
            c += len;
        }
    }
}

const glyph *glyph_of(Uint8 ch)
{
    glyph &g = in_use->glyphs[ch];
    if (!g.tried) {
        g.tried = true;
        g.usable = load_glyph(g, ch);
        outline_glyph(g);
    }
    return g.usable ? &g : nullptr;
}

int kerning(Uint8 previous_ch, const glyph &previous, Uint8 ch, const glyph &g)
{
    if (!TTF_GetFontKerning(font) || !previous.index || !g.index)
        return 0;
    std::vector<Sint16> &kernings = in_use->kernings;
    if (kernings.empty())
        kernings.assign(256 * 256, KERNING_UNKNOWN);
    Sint16 &k = kernings[previous_ch << 8 | ch];
    if (k == KERNING_UNKNOWN)
        k = (Sint16)TTF_GetFontKerningSize(font, previous.index, g.index);
    return k;
}

Uint16 *screen_pixel(int x, int y)
{
    return (Uint16 *)((Uint8 *)screen->pixels + y * screen->pitch) + x;
}

void fill_clipped(int x, int y, int len, Uint16 pixel)
{
    const SDL_Rect &clip = screen->clip_rect;
    if (y < clip.y || y >= clip.y + clip.h)
        return;
    int from = std::max(x, (int)clip.x), to = std::min(x + len, clip.x + clip.w);
    for (Uint16 *at = screen_pixel(from, y); from < to; from++)
        *at++ = pixel;
}

} // namespace

bool draw_glyph_text(int x, int y, const char *text, SDL_Color colour, bool outlined)
{
    size_t length = strlen(text);
    if (!font || !in_use || length == 0 || length > LONGEST_TEXT || screen->format->BytesPerPixel != 2 ||
        TTF_GetFontStyle(font) != TTF_STYLE_NORMAL || TTF_GetFontOutline(font) != 0)
        return false;

    // The text's box as TTF_SizeText measures it, and where each glyph's bitmap goes in it.
    const glyph *line[LONGEST_TEXT];
    int left[LONGEST_TEXT];
    int pen = 0, box_left = 0, box_right = 0, lowest = 0;
    for (size_t i = 0; i < length; i++) {
        Uint8 ch = (Uint8)text[i];
        const glyph *g = glyph_of(ch);
        if (!g)
            return false;
        if (i > 0)
            pen += kerning((Uint8)text[i - 1], *line[i - 1], ch, *g);
        line[i] = g;
        left[i] = pen + g->minx;
        box_left = std::min(box_left, left[i]);
        box_right = std::max(box_right, pen + std::max(g->advance, g->maxx));
        lowest = std::min(lowest, g->miny);
        pen += g->advance;
    }
    int w = box_right - box_left, h = TTF_FontHeight(font), ascent = TTF_FontAscent(font);
    // An empty box is an error for the renderer to report; SDL_ttf versions disagree on the box of
    // a descender below the font's height.
    if (w == 0 || ascent - lowest > h)
        return false;
    int shift = line[0]->minx < 0 ? -line[0]->minx : 0;
    for (size_t i = 0; i < length; i++) {
        const glyph &g = *line[i];
        // Set pixels outside the box would wrap to another row of the rendered surface.
        if (!g.spans.empty() && (left[i] + shift + g.ink_left < 0 || left[i] + shift + g.ink_right > w))
            return false;
    }

    int at_x = (Sint16)x, at_y = (Sint16)y; // as BlitText's rectangle holds them
    const SDL_Rect &clip = screen->clip_rect;
    int margin = outlined ? 1 : 0; // the outline reaches one pixel beyond the text's box
    bool inside = at_x - margin >= clip.x && at_y - margin >= clip.y && at_x + w + margin <= clip.x + clip.w &&
                  at_y + h + margin <= clip.y + clip.h;
    if (SDL_MUSTLOCK(screen) && SDL_LockSurface(screen) < 0)
        return false;
    // All of the outline first: a glyph's outline must not cover its neighbour's set pixels.
    auto lay = [&](std::vector<span> glyph::*part, Uint16 pixel) {
        for (size_t i = 0; i < length; i++) {
            int glyph_x = at_x + left[i] + shift;
            for (const span &s : line[i]->*part) {
                if (!inside) {
                    fill_clipped(glyph_x + s.col, at_y + s.row, s.len, pixel);
                    continue;
                }
                Uint16 *at = screen_pixel(glyph_x + s.col, at_y + s.row);
                for (int n = s.len; n > 0; n--)
                    *at++ = pixel;
            }
        }
    };
    if (outlined)
        lay(&glyph::outline, (Uint16)SDL_MapRGB(screen->format, 0, 0, 0));
    lay(&glyph::spans, (Uint16)SDL_MapRGB(screen->format, colour.r, colour.g, colour.b));
    if (SDL_MUSTLOCK(screen))
        SDL_UnlockSurface(screen);
    return true;
}

void use_glyphs_of_size(int size)
{
    for (const std::unique_ptr<glyph_set> &set : sets)
        if (set->size == size)
            in_use = set.get();
    if (!in_use || in_use->size != size) {
        sets.push_back(std::make_unique<glyph_set>());
        in_use = sets.back().get();
        in_use->size = size;
    }
}
