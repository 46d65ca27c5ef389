// Looking one path up in the ISO 9660 / Joliet tree over arbitrary image
// bytes (format: disc_fuzz_image.h): the paths the listing finds, one level
// deeper than any of them, and a few that cannot be there. A file found has
// exactly the path asked for.
#include "disc_fuzz_image.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzImage image(data, size);
    Disc disc(image.path);
    std::vector<IsoFile> files = listFiles(disc);
    std::vector<std::string> paths = {"", "A", "A/B", "..", "A//B", "/"};
    for (size_t i = 0; i < files.size() && i < 8; ++i)
    {
        paths.push_back(files[i].path);
        paths.push_back(files[i].path + "/X");
    }
    for (const std::string& path : paths)
    {
        IsoFile found;
        if (findIsoFile(disc, path, found) == DiscLookup::File)
        {
            if (found.path != path) abort();
            readSome(disc, {found});
        }
    }
    return 0;
}
