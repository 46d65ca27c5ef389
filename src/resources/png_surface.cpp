// Pictures handed to SDL. Apart from the PNG code so that programs which only
// read and write PNG files (the command-line tool) do not load SDL.
#include "resources/png_io.h"

#include <SDL3/SDL.h>

#include <cstring>

SDL_Surface* Png_ToSurface(const PngImage& image)
{
    SDL_Surface* surface = SDL_CreateSurface(image.width, image.height, SDL_PIXELFORMAT_RGBA32);
    if (!surface) return nullptr;
    for (int y = 0; y < image.height; ++y)
        memcpy((uint8_t*)surface->pixels + (size_t)y * surface->pitch,
               image.rgba.data() + (size_t)y * image.width * 4, (size_t)image.width * 4);
    return surface;
}
