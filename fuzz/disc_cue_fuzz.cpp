// CUE sheet resolution over arbitrary sheet text, and over arbitrary paths.
#include "disc/disc.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One scratch folder per process, removed at exit.
    static const struct Scratch
    {
        std::string dir;
        Scratch()
        {
            char pattern[] = "/tmp/quillmere-cue-fuzz-XXXXXX";
            if (!mkdtemp(pattern)) abort();
            dir = std::string(pattern) + "/";
        }
        ~Scratch()
        {
            unlink((dir + "sheet.cue").c_str());
            rmdir(dir.c_str());
        }
    } s_scratch;
    const std::string& dir = s_scratch.dir;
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
