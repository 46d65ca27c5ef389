/*
 * Png_Decode feeds libpng from a memory buffer through readFromMemory; a libpng error goes to
 * onError, which stores the message and long-jumps back to the setjmp in Png_Decode, where the
 * structs are freed. Png_Encode uses libpng's simplified API to write into memory, Png_Save writes
 * those bytes to a file, and Png_Shrink scales an RGBA picture down with a box filter.
 */
#include "resources/png_io.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

// Pictures larger than this are refused before any pixel memory is allocated.
static const uint32_t kMaxSide = 16384;

namespace
{
struct MemoryReader
{
    const uint8_t* data;
    size_t size, offset;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length)
{
    MemoryReader* r = (MemoryReader*)png_get_io_ptr(png);
    // offset never passes size, so size - offset cannot wrap; png_error does not return, so the
    // memcpy only runs on a full read.
    if (length > r->size - r->offset) png_error(png, "truncated picture");
    memcpy(out, r->data + r->offset, length);
    r->offset += length;
}

void onError(png_structp png, png_const_charp message)
{
    // The error pointer is the local message string Png_Decode registers; onError must not return
    // to libpng, hence the long jump.
    std::string* error = (std::string*)png_get_error_ptr(png);
    if (error) *error = message;
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}
} // namespace

// The progressive reader with explicit transformations is several times
// faster than the simplified API on the launcher's large banner.
bool Png_Decode(const void* data, size_t size, PngImage& out, std::string* error)
{
    if (size < 8 || png_sig_cmp((png_const_bytep)data, 0, 8) != 0)
    {
        if (error) *error = "not a PNG picture";
        return false;
    }
    std::string message;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info)
    {
        png_destroy_read_struct(&png, nullptr, nullptr);
        if (error) *error = "out of memory";
        return false;
    }
    MemoryReader reader = {(const uint8_t*)data, size, 0};
    std::vector<png_bytep> rows;
    // setjmp returns nonzero when onError jumps back here from any later libpng call, including
    // png_read_info when a side exceeds kMaxSide.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        if (error) *error = message.empty() ? "damaged picture" : message;
        return false;
    }
    png_set_read_fn(png, &reader, readFromMemory);
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    int depth = png_get_bit_depth(png, info), colour = png_get_color_type(png, info);
    // Together these steps give 8-bit RGBA for every colour type: a palette picture with tRNS
    // takes its alpha from tRNS, and grey without alpha becomes RGB plus a 0xff filler byte.
    if (depth == 16) png_set_strip_16(png);
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (!(colour & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    // Lets png_read_image run all interlace passes, so the rows come out complete.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    out.width = (int)width;
    out.height = (int)height;
    // At the kMaxSide limit this is 16384 × 16384 × 4 = 1 GiB; the product is taken in size_t so
    // it does not overflow int.
    out.rgba.assign((size_t)width * height * 4, 0);
    rows.resize(height);
    // Row pointers point straight into out.rgba, so libpng writes the final pixels with no extra
    // copy.
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = out.rgba.data() + (size_t)y * width * 4;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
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
    // This first pass only sizes the output; a row stride of 0 means rows of width × 4 bytes.
    if (!png_image_write_get_memory_size(image, size, 0, picture.rgba.data(), 0, nullptr)) return false;
    out.resize(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, picture.rgba.data(), 0, nullptr))
        return false;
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
    int error = errno; // the reason of a failed write, kept past a close that works
    if (fclose(f) != 0) return false;
    errno = error;
    return ok;
}

PngImage Png_Shrink(const PngImage& image, int width, int height)
{
    width = std::min(width, image.width);
    height = std::min(height, image.height);
    // Sides are capped first, so asking 4000×100 of a 1920×1080 picture gives 1920×100.
    if (width <= 0 || height <= 0 || (width == image.width && height == image.height)) return image;
    PngImage out;
    out.width = width;
    out.height = height;
    out.rgba.resize((size_t)width * height * 4);
    // Box filter with fractional edges, separable: rows first, then columns.
    auto spans = [](int from, int to)
    {
        // For each target index i, the source cells overlapping [i*scale, (i+1)*scale) with their
        // overlap divided by scale, so each list sums to 1: from 3 to 2 (scale 1.5) gives {0: 2/3,
        // 1: 1/3} and {1: 1/3, 2: 2/3}.
        std::vector<std::vector<std::pair<int, float>>> weights((size_t)to);
        double scale = (double)from / to;
        for (int i = 0; i < to; ++i)
        {
            double a = i * scale, b = (i + 1) * scale;
            for (int s = (int)a; s < from && s < b; ++s)
            {
                double w = std::min<double>(s + 1, b) - std::max<double>(s, a);
                if (w > 0) weights[(size_t)i].push_back({s, (float)(w / scale)});
            }
        }
        return weights;
    };
    auto xs = spans(image.width, width), ys = spans(image.height, height);
    // The horizontal pass is kept in float, width × source height, so pixels are rounded only
    // once.
    std::vector<float> rows((size_t)width * image.height * 4);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < width; ++x)
        {
            float acc[4] = {};
            for (auto [sx, w] : xs[(size_t)x])
            {
                const uint8_t* p = &image.rgba[((size_t)y * image.width + sx) * 4];
                for (int c = 0; c < 4; ++c) acc[c] += p[c] * w;
            }
            for (int c = 0; c < 4; ++c) rows[((size_t)y * width + x) * 4 + c] = acc[c];
        }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            float acc[4] = {};
            for (auto [sy, w] : ys[(size_t)y])
                for (int c = 0; c < 4; ++c) acc[c] += rows[((size_t)sy * width + x) * 4 + c] * w;
            for (int c = 0; c < 4; ++c)
                out.rgba[((size_t)y * width + x) * 4 + c] = (uint8_t)std::clamp((int)(acc[c] + 0.5f), 0, 255);
        }
    return out;
}
