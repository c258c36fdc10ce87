// pngfile.h -- PNG images decoded within the cost of their own pixels
#pragma once
#include <SDL.h>
#include <cstddef>
#include <vector>

// Decodes the PNG file held in bytes, of at most max_w x max_h pixels, or returns NULL. Its image data
// is inflated no further than its rows need: one that inflates to more is refused with a line naming
// path, before any of it is decoded. libpng's limits keep the other chunks as cheap.
SDL_Surface *decode_png(const unsigned char *bytes, size_t size, int max_w, int max_h, const char *path);
// Reads a regular file of at most max_size bytes whole; false when it cannot, or when it is larger.
bool read_whole_file(const char *path, size_t max_size, std::vector<unsigned char> &bytes);
// A PNG file of at most max_w x max_h pixels, read and decoded as above; NULL when it cannot be.
SDL_Surface *load_png_file(const char *path, int max_w, int max_h);
