#include "resources/png_io.h"

#include <SDL3/SDL.h>
#include <png.h>

#include <cstdio>
#include <cstring>

// Pictures larger than this are refused before any pixel memory is allocated.
static const uint32_t kMaxSide = 16384;

bool Png_Decode(const void* data, size_t size, PngImage& out, std::string* error)
{
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size))
    {
        if (error) *error = image.message;
        return false;
    }
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide)
    {
        png_image_free(&image);
        if (error) *error = "picture size out of range";
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    out.width = (int)image.width;
    out.height = (int)image.height;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr))
    {
        if (error) *error = image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

bool Png_Encode(const PngImage& picture, std::vector<uint8_t>& out)
{
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)picture.width;
    image.height = (png_uint_32)picture.height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_get_memory_size(image, size, 0, picture.rgba.data(), 0, nullptr)) return false;
    out.resize(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, picture.rgba.data(), 0, nullptr)) return false;
    out.resize(size);
    return true;
}

bool Png_Save(const char* path, const PngImage& picture)
{
    std::vector<uint8_t> bytes;
    if (!Png_Encode(picture, bytes)) return false;
    FILE* f = fopen(path, "wb");
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

SDL_Surface* Png_LoadSurface(const void* data, size_t size)
{
    PngImage image;
    std::string error;
    if (!Png_Decode(data, size, image, &error))
    {
        SDL_SetError("PNG: %s", error.c_str());
        return nullptr;
    }
    SDL_Surface* surface = SDL_CreateSurface(image.width, image.height, SDL_PIXELFORMAT_RGBA32);
    if (!surface) return nullptr;
    for (int y = 0; y < image.height; ++y)
        memcpy((uint8_t*)surface->pixels + (size_t)y * surface->pitch, image.rgba.data() + (size_t)y * image.width * 4,
               (size_t)image.width * 4);
    return surface;
}
