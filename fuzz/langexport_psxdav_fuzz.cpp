// PlayStation page files on arbitrary bytes: the converter refuses or writes
// a PC page file whose every picture the picture reader decodes.
#include "langexport/langexport.h"
#include "langexport/langexport_pictures.h"
#include "langexport/langexport_psxdav.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Export_SetLog([](const char*) {});
    // Most inputs would fail the tag check; put it in place so the fuzzer
    // works on the tables instead.
    std::vector<uint8_t> in(data, data + size);
    if (in.size() >= 68)
    {
        memcpy(in.data() + 4, "V2.6", 4);
        memcpy(in.data() + 48, "----Section material", 20);
    }
    size_t outSize = 1;
    std::unique_ptr<uint8_t[]> out = ExportPsxDav_ToVdx7(in.data(), in.size(), outSize);
    if (!out)
    {
        if (outSize != 0) __builtin_trap();
        return 0;
    }
    std::string pc(reinterpret_cast<const char*>(out.get()), outSize);
    std::vector<Picture> pictures;
    if (!ReadPictures(pc, pictures)) __builtin_trap();
    for (const Picture& p : pictures)
        if (p.width == 0 || p.width > 256 || p.height > 256) __builtin_trap();
    if (pc.size() % 4 != 0 || pc.compare(pc.size() - 4, 4, "END ") != 0) __builtin_trap();
    return 0;
}
