// PNG pictures through libpng: decoding to 8-bit RGBA and encoding from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SDL_Surface;

struct PngImage
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba; // width * height * 4 bytes, rows top to bottom
};

// False (with a message in `error` when given) on anything libpng refuses.
bool Png_Decode(const void* data, size_t size, PngImage& out, std::string* error = nullptr);
bool Png_Encode(const PngImage& image, std::vector<uint8_t>& out);
bool Png_Save(const char* path, const PngImage& image);
// A smaller copy: every pixel is the average of the source area it covers
// (no aliasing when shrinking by large factors). Never grows a side: a size
// not smaller than the source gives a plain copy.
PngImage Png_Shrink(const PngImage& image, int width, int height);
// An SDL surface (RGBA32) holding the picture; null with SDL's error on failure.
SDL_Surface* Png_ToSurface(const PngImage& image);
