// levelfile.cpp -- atomic output files and the 8-bit paletted level PNG, for the level compiler and the editor
#include "levelfile.h"
#include "kinds.h"
#include <cerrno>
#include <cstring>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

static std::string write_error()
{
    return std::string("cannot write: ") + std::strerror(errno);
}

FILE *open_output(const char *path, std::string &temp, std::string &error)
{
    temp = std::string(path) + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = write_error();
        return nullptr;
    }
    // mkstemp makes the file private; a level is read by everyone.
    FILE *f = fchmod(fd, 0644) == 0 ? fdopen(fd, "wb") : nullptr;
    if (!f) {
        error = write_error();
        close(fd);
        unlink(temp.c_str());
    }
    return f;
}

void discard_output(FILE *f, const std::string &temp)
{
    std::fclose(f);
    unlink(temp.c_str());
}

bool commit_output(FILE *f, const std::string &temp, const char *path, std::string &error)
{
    // fsync before the rename, so that a crash leaves the old file or the whole new one.
    bool ok = std::fflush(f) == 0 && !std::ferror(f) && fsync(fileno(f)) == 0;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path) != 0) {
        error = write_error();
        unlink(temp.c_str());
        return false;
    }
    return true;
}

bool write_level_png(const char *path, const unsigned char *cells, int w, int h, std::string &error)
{
    std::vector<png_bytep> rows(h);
    for (int y = 0; y < h; y++)
        rows[y] = const_cast<png_bytep>(&cells[size_t(y) * w]);
    png_color palette[KIND_COUNT];
    for (int i = 0; i < KIND_COUNT; i++)
        palette[i] = {kinds[i].r, kinds[i].g, kinds[i].b};

    std::string temp;
    FILE *f = open_output(path, temp, error);
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng has already printed its reason when it jumps back here.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        discard_output(f, temp);
        error = "cannot write the PNG";
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette, KIND_COUNT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return commit_output(f, temp, path, error);
}
