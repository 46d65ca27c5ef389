// The page-file fields the export driver reads itself (the wheel's slots and
// the font's record) on arbitrary bytes: a picture or nothing, and no read
// outside the data.
#include "langexport/export_driver.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    std::string page(reinterpret_cast<const char*>(bytes), size);
    // Picture sizes as the picture reader might give them: a few fonts, some
    // pictures it could not decode, others.
    std::vector<PictureSize> pictures(size % 97);
    for (size_t i = 0; i < pictures.size(); ++i)
        pictures[i] = i % 3 == 0 ? PictureSize{256, 224} : PictureSize{static_cast<uint32_t>(i % 5) * 32, 16};
    int font = FontPicture(page, pictures);
    if (font >= static_cast<int>(pictures.size())) __builtin_trap();
    if (font >= 0 && (pictures[font].width != 256 || pictures[font].height != 224)) __builtin_trap();
    for (uint32_t slot = 0; slot < 70; ++slot)
    {
        int p = ResolveSlot(page, pictures, slot);
        if (p >= static_cast<int>(pictures.size()) || (p >= 0 && pictures[p].width == 0)) __builtin_trap();
    }
    return 0;
}
