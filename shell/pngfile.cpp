// pngfile.cpp -- PNG images decoded within the cost of their own pixels, in the image library's formats
#include "pngfile.h"
#include <png.h>
#include <zlib.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace {

// Ancillary chunks libpng decompresses or keeps (text, colour profiles, unknown ones) are skipped past
// these: a few of them, none larger than any a level needs.
enum { CHUNK_MALLOC_MAX = 64 << 10, CHUNK_CACHE_MAX = 16 };

Uint32 be32(const unsigned char *p)
{
    return (Uint32)p[0] << 24 | (Uint32)p[1] << 16 | (Uint32)p[2] << 8 | p[3];
}

// The bit depths each colour type allows: only with these does the header say what the rows need.
bool allowed_depth(int colour, int depth)
{
    bool small = depth == 1 || depth == 2 || depth == 4;
    switch (colour) {
    case PNG_COLOR_TYPE_GRAY: return small || depth == 8 || depth == 16;
    case PNG_COLOR_TYPE_PALETTE: return small || depth == 8;
    case PNG_COLOR_TYPE_RGB: case PNG_COLOR_TYPE_GRAY_ALPHA: case PNG_COLOR_TYPE_RGB_ALPHA: return depth == 8 || depth == 16;
    default: return false;
    }
}

// The bytes a row of w pixels takes in the file, its filter byte included; none for an empty row.
size_t filtered_row(Uint32 w, int bits_per_pixel)
{
    return w ? 1 + ((size_t)w * bits_per_pixel + 7) / 8 : 0;
}

// What the image data inflates to in a valid file: each row with its filter byte, or with Adam7
// interlacing each of the seven passes' rows.
size_t rows_need(Uint32 w, Uint32 h, int bits_per_pixel, bool interlaced)
{
    if (!interlaced)
        return h * filtered_row(w, bits_per_pixel);
    static const int start_x[7] = {0, 4, 0, 2, 0, 1, 0}, start_y[7] = {0, 0, 4, 0, 2, 0, 1},
                     step_x[7] = {8, 8, 4, 4, 2, 2, 1}, step_y[7] = {8, 8, 8, 4, 4, 2, 2};
    size_t total = 0;
    for (int pass = 0; pass < 7; pass++) {
        Uint32 pass_w = w > (Uint32)start_x[pass] ? (w - start_x[pass] + step_x[pass] - 1) / step_x[pass] : 0;
        Uint32 pass_h = h > (Uint32)start_y[pass] ? (h - start_y[pass] + step_y[pass] - 1) / step_y[pass] : 0;
        total += pass_h * filtered_row(pass_w, bits_per_pixel);
    }
    return total;
}

// The image data's chunks, in order; false when a chunk does not fit inside the file before IEND. A
// chunk's length is then never larger than the file, which libpng would otherwise take as the size of
// a buffer to clear before it reads.
bool image_data_chunks(const unsigned char *bytes, size_t size, std::vector<std::pair<const unsigned char *, Uint32>> &idat)
{
    for (size_t at = 8; at + 12 <= size;) {
        Uint32 length = be32(bytes + at);
        if (length > size - at - 12)
            return false;
        if (!memcmp(bytes + at + 4, "IDAT", 4))
            idat.push_back({bytes + at + 8, length});
        if (!memcmp(bytes + at + 4, "IEND", 4))
            return true;
        at += 12 + length;
    }
    return false;
}

// False when the image data inflates to more than `need` bytes. Inflating stops one buffer past need,
// so the check costs no more than the image itself. A stream that is damaged or ends early passes
// here: libpng refuses it when it reads the rows.
bool inflates_within(const std::vector<std::pair<const unsigned char *, Uint32>> &idat, size_t need)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return false;
    unsigned char out[16384];
    size_t inflated = 0;
    bool within = true, ended = false;
    for (size_t i = 0; i < idat.size() && within && !ended; i++) {
        stream.next_in = const_cast<unsigned char *>(idat[i].first);
        stream.avail_in = idat[i].second;
        while (stream.avail_in > 0 && within && !ended) {
            stream.next_out = out;
            stream.avail_out = sizeof out;
            int status = inflate(&stream, Z_NO_FLUSH);
            inflated += sizeof out - stream.avail_out;
            within = inflated <= need;
            ended = status != Z_OK; // the stream's end, or damage libpng meets too
        }
    }
    inflateEnd(&stream);
    return within;
}

struct png_source {
    const unsigned char *bytes;
    size_t size, at;
};

void read_from_memory(png_structp png, png_bytep to, png_size_t length)
{
    png_source *source = (png_source *)png_get_io_ptr(png);
    if (length > source->size - source->at)
        png_error(png, "the file ends inside a chunk");
    memcpy(to, source->bytes + source->at, length);
    source->at += length;
}

// The surface the image library made of this image, which the game's level code and its runs
// were written against: palette images (and grey ones, with a ramp of 256 greys) as 8 bits per pixel
// with their palette, colour as 24 bits, anything with translucency as 32 bits with alpha; a palette
// with a single fully transparent entry keeps its palette. The surface is handed out before the rows
// are read, so that it is freed when libpng gives up on them.
void decode_rows(png_structp png, png_infop info, SDL_Surface *volatile &surface)
{
    png_uint_32 w, h;
    int depth, colour, interlace;
    png_read_info(png, info);
    png_get_IHDR(png, info, &w, &h, &depth, &colour, &interlace, NULL, NULL);
    png_set_strip_16(png);
    png_set_packing(png);
    if (colour == PNG_COLOR_TYPE_GRAY)
        png_set_expand_gray_1_2_4_to_8(png); // a grey's transparency is not kept: its palette stays
    if (png_get_valid(png, info, PNG_INFO_tRNS) && colour == PNG_COLOR_TYPE_PALETTE) {
        png_bytep alpha;
        int count;
        png_color_16p grey;
        png_get_tRNS(png, info, &alpha, &count, &grey);
        int transparent = 0, translucent = 0;
        for (int i = 0; i < count; i++) {
            transparent += alpha[i] == 0;
            translucent += alpha[i] != 0 && alpha[i] != 255;
        }
        if (transparent > 1 || translucent)
            png_set_expand(png);
    }
    if (colour == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    int channels = png_get_channels(png, info);
    depth = png_get_bit_depth(png, info);
    Uint32 r = 0, g = 0, b = 0, a = 0;
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE) { // a grey one gets them too, beside its ramp
        r = SDL_BYTEORDER == SDL_LIL_ENDIAN ? 0x000000ff : channels == 4 ? 0xff000000 : 0xff0000;
        g = SDL_BYTEORDER == SDL_LIL_ENDIAN ? 0x0000ff00 : channels == 4 ? 0x00ff0000 : 0x00ff00;
        b = SDL_BYTEORDER == SDL_LIL_ENDIAN ? 0x00ff0000 : channels == 4 ? 0x0000ff00 : 0x0000ff;
        a = channels != 4 ? 0 : SDL_BYTEORDER == SDL_LIL_ENDIAN ? 0xff000000 : 0x000000ff;
    }
    surface = SDL_CreateRGBSurface(SDL_SWSURFACE, (int)w, (int)h, depth * channels, r, g, b, a);
    if (!surface)
        png_error(png, "no surface");
    // Row by row, each pass over all of them: nothing here may need a destructor, since libpng leaves
    // by a long jump.
    for (int pass = 0; pass < passes; pass++)
        for (png_uint_32 y = 0; y < h; y++)
            png_read_row(png, (png_bytep)surface->pixels + y * surface->pitch, NULL);
    if (SDL_Palette *colours = surface->format->palette) {
        png_colorp entries;
        int count = 0;
        if (colour == PNG_COLOR_TYPE_GRAY) {
            colours->ncolors = 256;
            for (int i = 0; i < 256; i++)
                colours->colors[i] = SDL_Color{(Uint8)i, (Uint8)i, (Uint8)i, 0};
        } else if (png_get_PLTE(png, info, &entries, &count) && count > 0) {
            colours->ncolors = std::min(count, 256);
            for (int i = 0; i < colours->ncolors; i++)
                colours->colors[i] = SDL_Color{entries[i].red, entries[i].green, entries[i].blue, 0};
        }
    }
}

} // namespace

SDL_Surface *decode_png(const unsigned char *bytes, size_t size, int max_w, int max_h, const char *path)
{
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size < 33 || memcmp(bytes, signature, 8) || memcmp(bytes + 12, "IHDR", 4))
        return NULL;
    Uint32 w = be32(bytes + 16), h = be32(bytes + 20);
    int depth = bytes[24], colour = bytes[25];
    int channels = colour == PNG_COLOR_TYPE_RGB ? 3 : colour == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                   : colour == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 1;
    if (!allowed_depth(colour, depth) || w < 1 || h < 1 || w > (Uint32)max_w || h > (Uint32)max_h)
        return NULL;
    std::vector<std::pair<const unsigned char *, Uint32>> idat;
    if (!image_data_chunks(bytes, size, idat))
        return NULL;
    if (!inflates_within(idat, rows_need(w, h, depth * channels, bytes[28] != 0))) {
        printf("%s: its image data inflates to more than its %ux%u pixels need\n", path, (unsigned)w, (unsigned)h);
        return NULL;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png ? png_create_info_struct(png) : NULL;
    SDL_Surface *volatile surface = NULL;
    if (!info || setjmp(png_jmpbuf(png))) {
        SDL_FreeSurface(surface);
        png_destroy_read_struct(&png, &info, NULL);
        return NULL;
    }
    png_set_user_limits(png, (png_uint_32)max_w, (png_uint_32)max_h);
    png_set_chunk_malloc_max(png, CHUNK_MALLOC_MAX);
    png_set_chunk_cache_max(png, CHUNK_CACHE_MAX);
    png_source source = {bytes, size, 0};
    png_set_read_fn(png, &source, read_from_memory);
    decode_rows(png, info, surface);
    png_destroy_read_struct(&png, &info, NULL);
    return surface;
}

bool read_whole_file(const char *path, size_t max_size, std::vector<unsigned char> &bytes)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return false;
    struct stat about;
    bool fits = fstat(fileno(file), &about) == 0 && S_ISREG(about.st_mode) && (size_t)about.st_size <= max_size;
    if (fits) {
        bytes.resize((size_t)about.st_size + 1); // one byte more tells a file that grew meanwhile
        bytes.resize(fread(bytes.data(), 1, bytes.size(), file));
        fits = bytes.size() <= (size_t)about.st_size;
    }
    fclose(file);
    return fits;
}

SDL_Surface *load_png_file(const char *path, int max_w, int max_h)
{
    std::vector<unsigned char> bytes;
    // No PNG of max_w x max_h pixels needs more than 4 bytes a pixel, its palette and headers.
    size_t max_size = (size_t)max_w * max_h * 4 + (64 << 10);
    if (!read_whole_file(path, max_size, bytes))
        return NULL;
    return decode_png(bytes.data(), bytes.size(), max_w, max_h, path);
}
