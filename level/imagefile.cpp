// imagefile.cpp -- level images: refused before a decoder can hang on them, kind colours mapped
#include "imagefile.h"
#include "level.h"
#include <SDL_image.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// A 320x240 level is at most a few hundred kilobytes even uncompressed: larger files are not levels.
enum { MAX_LEVEL_FILE = 4 << 20 };

static Uint32 be32(const unsigned char *p)
{
    return (Uint32)p[0] << 24 | (Uint32)p[1] << 16 | (Uint32)p[2] << 8 | p[3];
}

[[noreturn]] static void too_large(const char *path, long w, long h)
{
    printf("%s is %ldx%ld pixels, larger than the %dx%d screen: a level has at most one tile per pixel\n",
           path, w, h, SCREEN_W, SCREEN_H);
    exit(1);
}

// The image decoder trusts chunk lengths and can wait forever for bytes a file does not have;
// walk the chunks first and refuse a file whose chunks do not fit inside it.
static bool png_is_sane(const char *path, const std::vector<unsigned char> &file)
{
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (file.size() < 8 || memcmp(file.data(), signature, 8))
        return false;
    size_t at = 8;
    bool first = true;
    while (at + 12 <= file.size()) {
        Uint32 length = be32(&file[at]);
        const unsigned char *type = &file[at + 4];
        if (length > file.size() - at - 12)
            return false;
        if (first) {
            if (memcmp(type, "IHDR", 4) || length != 13)
                return false;
            Uint32 w = be32(&file[at + 8]), h = be32(&file[at + 12]);
            if (w > SCREEN_W || h > SCREEN_H)
                too_large(path, (long)w, (long)h);
            first = false;
        }
        if (!memcmp(type, "IEND", 4))
            return true;
        at += 12 + length;
    }
    return false;
}

static Uint32 le(const unsigned char *p, int bytes)
{
    Uint32 value = 0;
    for (int i = bytes - 1; i >= 0; i--)
        value = value << 8 | p[i];
    return value;
}

// A BMP header may claim any size; refuse one larger than a level before memory is spent on it.
static void check_bmp_size(const char *path, const std::vector<unsigned char> &file)
{
    if (file.size() < 26 || file[0] != 'B' || file[1] != 'M')
        return;
    bool core = le(&file[14], 4) == 12; // the oldest header keeps 16-bit sizes
    long w = core ? (Sint16)le(&file[18], 2) : (Sint32)le(&file[18], 4);
    long h = core ? (Sint16)le(&file[20], 2) : (Sint32)le(&file[22], 4);
    if (h < 0)
        h = -h; // top-down rows
    if (w > SCREEN_W || h > SCREEN_H)
        too_large(path, w, h);
}

static bool read_whole(const char *path, std::vector<unsigned char> &bytes)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return false;
    bytes.resize(MAX_LEVEL_FILE + 1);
    bytes.resize(fread(bytes.data(), 1, bytes.size(), file));
    fclose(file);
    return bytes.size() <= MAX_LEVEL_FILE;
}

SDL_Surface *load_level_image(const char *path)
{
    std::vector<unsigned char> bytes;
    if (!read_whole(path, bytes))
        return NULL;
    bool png = bytes.size() >= 4 && !memcmp(bytes.data(), "\x89PNG", 4);
    if (png && !png_is_sane(path, bytes))
        return NULL;
    check_bmp_size(path, bytes);
    SDL_Surface *image = IMG_Load_RW(SDL_RWFromConstMem(bytes.data(), (int)bytes.size()), 1);
    if (image && (image->w > SCREEN_W || image->h > SCREEN_H))
        too_large(path, image->w, image->h);
    if (image && (image->w < 1 || image->h < 1)) {
        SDL_FreeSurface(image);
        return NULL;
    }
    return image;
}

// SDL 1.2 on SDL2 maps colours wrongly into palettes shorter than 256 entries, and tiles must
// match the same on every runtime: search the palette ourselves, as the classic library does.
Uint32 map_key_colour(const SDL_PixelFormat *format, Uint8 r, Uint8 g, Uint8 b)
{
    if (format->palette) {
        const SDL_Palette *palette = format->palette;
        Uint32 best = 0, best_distance = ~0u;
        for (int i = 0; i < palette->ncolors; i++) {
            int dr = palette->colors[i].r - r, dg = palette->colors[i].g - g, db = palette->colors[i].b - b;
            Uint32 distance = (Uint32)(dr * dr + dg * dg + db * db);
            if (distance < best_distance) {
                best = (Uint32)i;
                best_distance = distance;
                if (!distance)
                    break;
            }
        }
        return best;
    }
    return (Uint32)(r >> format->Rloss) << format->Rshift | (Uint32)(g >> format->Gloss) << format->Gshift |
           (Uint32)(b >> format->Bloss) << format->Bshift | format->Amask;
}
