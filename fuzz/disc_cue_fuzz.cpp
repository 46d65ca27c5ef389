// CUE sheet resolution over arbitrary sheet text, and over arbitrary paths.
#include "disc/disc.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string dir = []
    {
        char pattern[] = "/tmp/quillmere-cue-fuzz-XXXXXX";
        if (!mkdtemp(pattern)) abort();
        return std::string(pattern) + "/";
    }();
    const std::string sheet = dir + "sheet.cue";
    FILE* f = fopen(sheet.c_str(), "wb");
    if (!f || fwrite(data, 1, size, f) != size || fclose(f) != 0) abort();

    std::string bin = Launcher_DiscBinPath(sheet);
    if (!bin.empty() && (bin.size() <= dir.size() || bin.compare(0, dir.size(), dir) != 0)) abort();

    // As a path, the same bytes resolve to themselves unless they end in .cue.
    std::string path(reinterpret_cast<const char*>(data), size);
    std::string same = Launcher_DiscBinPath(path);
    bool cue = path.size() >= 4 && path.find('.', path.size() - 4) == path.size() - 4;
    if (!cue && same != path) abort();
    return 0;
}
