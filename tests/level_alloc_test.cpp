// level_alloc_test.cpp -- a level load asks for memory by the size of its file, not a fixed buffer
#include "imagefile.h"
#include "level.h"
#include "support.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <new>

namespace {

bool watching;
size_t largest; // the largest single request made while watching

} // namespace

// Every allocation of this test program passes here; only those made during a load are measured.
void *operator new(size_t size)
{
    if (watching && size > largest)
        largest = size;
    if (void *p = malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void *p) noexcept
{
    free(p);
}

void operator delete(void *p, size_t) noexcept
{
    free(p);
}

namespace {

TEST(LevelAlloc, ATinyLevelCostsATinyBuffer)
{
    fs::path dir = scratch_dir();
    for (const char *name : {"a.png", "a.bmp"}) {
        SCOPED_TRACE(name);
        SDL_Surface *grid = grid_surface({"..o", "###"}, 8);
        fs::path path = dir / name;
        if (std::string(name) == "a.png")
            save_png(grid, path);
        else
            save_bmp(grid, path);
        SDL_FreeSurface(grid);
        size_t file_size = fs::file_size(path);
        largest = 0;
        watching = true;
        SDL_Surface *image = load_level_image(path.c_str());
        watching = false;
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->w, 3);
        SDL_FreeSurface(image);
        EXPECT_GE(largest, file_size) << "the file is read whole";
        EXPECT_LE(largest, file_size + 1) << "no more than the file and one byte to see it did not grow";
    }
}

} // namespace
