// PC page files on arbitrary bytes: the picture reader either refuses or
// gives pictures that lie within their pages, and drawing and hashing them
// stays inside their own buffers.
#include "langexport/langexport.h"
#include "langexport/langexport_pictures.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Export_SetLog([](const char*) {});
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<Picture> pictures;
    if (!ReadPictures(bytes, pictures))
    {
        if (!pictures.empty()) __builtin_trap();
        return 0;
    }
    std::vector<uint8_t> rgba;
    for (const Picture& p : pictures)
    {
        if (p.pixels.size() != size_t(p.width) * p.height * 2) __builtin_trap();
        if ((p.width == 0) != (PictureHash(p) == 0 && p.pixels.empty())) __builtin_trap();
        rgba.assign(size_t(p.width) * p.height * 4, 0);
        PictureRgba(p, rgba.data(), p.width, 0, 0);
    }
    return 0;
}
