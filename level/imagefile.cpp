// imagefile.cpp -- level images: refused before a decoder can hang on them or spend more than their pixels, kind colours mapped
#include "imagefile.h"
#include "level.h"
#include "pngfile.h"
#include "shell.h"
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
    exit_fatal();
}

// A PNG header may claim any size; a level larger than the screen ends the program with its message,
// which the decoder, bounded by the screen too, would only refuse.
static void check_png_size(const char *path, const std::vector<unsigned char> &file)
{
    if (file.size() >= 24 && !memcmp(&file[1], "PNG", 3) && !memcmp(&file[12], "IHDR", 4)) {
        Uint32 w = be32(&file[16]), h = be32(&file[20]);
        if (w > SCREEN_W || h > SCREEN_H)
            too_large(path, (long)w, (long)h);
    }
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

// A BMP's palette may be shorter than its depth allows. The loader hands back 256 entries whatever the
// file holds, padded with black by classic SDL and mostly with white by SDL 1.2 over SDL2; key colours
// must only meet the entries of the file, or tiles would match differently from one runtime to another.
static void keep_file_palette(SDL_Surface *image, const std::vector<unsigned char> &file)
{
    SDL_Palette *palette = image->format->palette;
    if (!palette || file.size() < 30 || file[0] != 'B' || file[1] != 'M')
        return;
    Uint32 header = le(&file[14], 4);
    Uint32 bits = header == 12 ? le(&file[24], 2) : le(&file[28], 2);
    Uint32 used = header >= 36 && file.size() >= 50 ? le(&file[46], 4) : 0; // 0: as many as the depth indexes
    Uint32 entries = used ? used : bits <= 8 ? 1u << bits : 0;
    if (entries >= 1 && entries < (Uint32)palette->ncolors)
        palette->ncolors = (int)entries;
}

static void set_mask(Uint32 mask, Uint32 &field, Uint8 &shift, Uint8 &loss)
{
    field = mask;
    shift = 0;
    loss = 8;
    if (!mask)
        return;
    while (!(mask >> shift & 1))
        shift++;
    for (Uint32 bits = mask >> shift; bits & 1; bits >>= 1)
        loss--; // wraps below zero for more than 8 bits, as in SDL's own formats
}

// A 16- or 32-bit BMP may give its colour masks freely. SDL 1.2 over SDL2 keeps the file's pixels but
// reports a standard format in place of masks SDL2 has no name for, and classic SDL reads a fourth
// (alpha) mask even after a header that holds three. Key colours are mapped with the file's own masks.
static void keep_file_masks(SDL_Surface *image, const std::vector<unsigned char> &file)
{
    SDL_PixelFormat *f = image->format;
    if (f->palette || file.size() < 66 || file[0] != 'B' || file[1] != 'M')
        return;
    Uint32 header = le(&file[14], 4), bits = le(&file[28], 2), compression = le(&file[30], 4);
    bool bitfields = compression == 3 || compression == 6; // BI_BITFIELDS, BI_ALPHABITFIELDS
    if (header < 40 || !bitfields || bits != f->BitsPerPixel || (bits != 16 && bits != 32))
        return;
    // The masks follow a 40-byte header, and sit at the same place inside a longer one.
    bool alpha = (header >= 56 || compression == 6) && file.size() >= 70;
    set_mask(le(&file[54], 4), f->Rmask, f->Rshift, f->Rloss);
    set_mask(le(&file[58], 4), f->Gmask, f->Gshift, f->Gloss);
    set_mask(le(&file[62], 4), f->Bmask, f->Bshift, f->Bloss);
    set_mask(alpha ? le(&file[66], 4) : 0, f->Amask, f->Ashift, f->Aloss);
}

static unsigned long long image_checksum; // of the file last loaded

// 64-bit FNV-1a: a run names the image it was played on by this.
static unsigned long long fnv1a(const std::vector<unsigned char> &bytes)
{
    unsigned long long hash = 0xcbf29ce484222325ull;
    for (unsigned char byte : bytes)
        hash = (hash ^ byte) * 0x100000001b3ull;
    return hash;
}

unsigned long long loaded_image_checksum()
{
    return image_checksum;
}

// The decoder is chosen by the name the game asked for, never by the content: only the PNG and BMP
// decoders ever see a level file, so no other image format (and none of its decoders' faults)
// reaches the game.
static SDL_Surface *decode(const char *path, std::vector<unsigned char> &bytes)
{
    size_t len = strlen(path);
    bool png = len >= 4 && !strcmp(path + len - 4, ".png");
    bool bmp = len >= 4 && !strcmp(path + len - 4, ".bmp");
    if (png) {
        check_png_size(path, bytes);
        return decode_png(bytes.data(), bytes.size(), SCREEN_W, SCREEN_H, path);
    }
    if (!bmp)
        return NULL;
    check_bmp_size(path, bytes);
    SDL_RWops *source = SDL_RWFromConstMem(bytes.data(), (int)bytes.size());
    SDL_Surface *image = IMG_LoadBMP_RW(source);
    SDL_RWclose(source);
    return image;
}

SDL_Surface *load_level_image(const char *path)
{
    std::vector<unsigned char> bytes;
    if (!read_whole_file(path, MAX_LEVEL_FILE, bytes)) // sized by the file: a load costs no more than it
        return NULL;
    SDL_Surface *image = decode(path, bytes);
    if (image && (image->w > SCREEN_W || image->h > SCREEN_H)) {
        int w = image->w, h = image->h;
        SDL_FreeSurface(image);
        too_large(path, w, h);
    }
    // A pixel value holds 1 to 4 bytes; classic SDL hands over a 64-bit BMP as it is, a BMP
    // that holds a JPEG or PNG as a surface of 0 bits per pixel, and one whose depth field does
    // not fit a byte (0x1801) as a surface of 1 bit per pixel, whose rows are too short for whole
    // bytes per pixel.
    int bpp = image ? image->format->BytesPerPixel : 0;
    if (image && (image->w < 1 || image->h < 1 || bpp < 1 || bpp > 4 || !image->pixels ||
                  image->format->BitsPerPixel < 8 || image->pitch < image->w * bpp)) {
        SDL_FreeSurface(image);
        return NULL;
    }
    if (image) {
        keep_file_palette(image, bytes);
        keep_file_masks(image, bytes);
        image_checksum = fnv1a(bytes);
    }
    return image;
}

// One component of a key colour in a truecolour format, cut to its width as SDL_MapRGB does. A BMP may
// give a component more than 8 bits, for which SDL's loss wraps below zero: such a component gets the
// value scaled to its width instead, so that white is all ones.
static Uint32 key_component(Uint8 value, Uint32 mask, Uint8 shift, Uint8 loss)
{
    if (loss <= 8)
        return (Uint32)(value >> loss) << shift;
    Uint32 max = mask >> shift;
    return (Uint32)((value * (Uint64)max + 127) / 255) << shift;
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
    return key_component(r, format->Rmask, format->Rshift, format->Rloss) |
           key_component(g, format->Gmask, format->Gshift, format->Gloss) |
           key_component(b, format->Bmask, format->Bshift, format->Bloss) | format->Amask;
}
