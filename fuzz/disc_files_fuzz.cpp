// The by-path view over arbitrary image bytes (format: disc_fuzz_image.h):
// open, list every folder from the root down, read the files.
#include "disc/disc_files.h"
#include "disc_fuzz_image.h"

namespace
{

void visit(DiscFiles& files, const std::string& dir, int depth, size_t& budget)
{
    std::vector<std::pair<std::string, bool>> entries;
    if (!files.list(dir, entries)) abort(); // every listed folder must be known
    for (const auto& [name, isDir] : entries)
    {
        std::string path = dir.empty() ? name : dir + "/" + name;
        checkListedPath(path);
        if (isDir)
        {
            if (depth > 40) abort(); // deeper than any walk reads
            visit(files, path, depth + 1, budget);
        }
        else if (budget > 0)
        {
            std::vector<uint8_t> content;
            if (files.read(path, content)) budget -= std::min(budget, content.size() + 1);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzImage image(data, size);
    std::string error;
    std::unique_ptr<DiscFiles> files = DiscFiles::open(image.path, error);
    if (!files)
    {
        if (error.empty()) abort();
        return 0;
    }
    size_t budget = 16 << 20;
    visit(*files, std::string(), 0, budget);
    return 0;
}
