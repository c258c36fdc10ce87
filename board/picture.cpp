// picture.cpp -- a level's picture for the board's pages: one pixel a tile in the game's fill colours, as
// PNG, kept by level key (a key names its tiles forever)
#include "board.h"
#include "kinds.h"
#include <png.h>
#include <mutex>

namespace {

// Pictures kept in memory, most of them a few hundred bytes (a level of 320x240 random tiles some 30 KiB).
// When full, the cache starts again.
const size_t CACHED_BYTES = 32 << 20;
std::mutex cache_lock;
std::map<std::string, std::string> cache;
size_t cached_bytes;

void append(png_structp png, png_bytep bytes, png_size_t size)
{
    static_cast<std::string *>(png_get_io_ptr(png))->append((const char *)bytes, size);
}

void no_flush(png_structp)
{
}

} // namespace

std::string tiles_png(const std::string &tiles, int width, int height)
{
    if (width < 1 || height < 1 || tiles.size() != (size_t)width * height)
        return "";
    // Palette entry k is kinds[k]'s fill colour; a tile of no kind is drawn as empty, as the game does.
    png_color palette[KIND_COUNT];
    for (int k = 0; k < KIND_COUNT; k++)
        palette[k] = {kinds[k].fr, kinds[k].fg, kinds[k].fb};
    std::vector<png_byte> rows(tiles.size());
    for (size_t i = 0; i < tiles.size(); i++)
        for (int k = 0; k < KIND_COUNT; k++)
            if (tiles[i] == kinds[k].symbol)
                rows[i] = (png_byte)k;
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png ? png_create_info_struct(png) : NULL;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return "";
    }
    png_set_write_fn(png, &out, append, no_flush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette, KIND_COUNT);
    png_write_info(png, info);
    for (int y = 0; y < height; y++)
        png_write_row(png, &rows[(size_t)y * width]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

bool cached_picture(const std::string &key, std::string *png)
{
    std::lock_guard<std::mutex> held(cache_lock);
    auto found = cache.find(key);
    if (found == cache.end())
        return false;
    *png = found->second;
    return true;
}

void keep_picture(const std::string &key, const std::string &png)
{
    std::lock_guard<std::mutex> held(cache_lock);
    if (cached_bytes + png.size() > CACHED_BYTES) {
        cache.clear();
        cached_bytes = 0;
    }
    if (cache.emplace(key, png).second)
        cached_bytes += png.size();
}
