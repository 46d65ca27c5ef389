// The UDF walk over arbitrary image bytes (format: disc_fuzz_image.h).
#include "disc_fuzz_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzImage image(data, size);
    Disc disc(image.path);
    std::vector<IsoFile> files = listUdfFiles(disc);
    readSome(disc, files);
    return 0;
}
