// imagefile.h -- level images: checked before decoding, loaded in their own pixel format
#pragma once
#include <SDL.h>

// Loads a level image, decoded as PNG when path ends in .png and as BMP when it ends in .bmp, or
// returns NULL when it is missing, hostile, undecodable or of another format. An image
// larger than the screen has a tile size of 0 and ends the program with a message.
SDL_Surface *load_level_image(const char *path);
// The value a key colour has in an image's own pixel format.
Uint32 map_key_colour(const SDL_PixelFormat *format, Uint8 r, Uint8 g, Uint8 b);
// Checksum of the bytes of the image file last loaded.
unsigned long long loaded_image_checksum();
